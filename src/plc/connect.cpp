// connect.cpp -- the two ways to connect: S7 by rack and slot with one
// retry, LOGO! by a pair of TSAPs.
#include "plc/connect.h"

#include "model/connection_type.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "plc/check_result.h"
#include "plc/connection.h"
#include "text/text.h"

namespace tolvimark {

namespace {

// How long the S7 way waits before its one retry.
constexpr int kRetryPauseMs = 2000;

constexpr std::string_view kConnectOperation = "Unit Connection";

// The S7 port (ISO on TCP); the trace shows the port only when it is another.
constexpr std::int32_t kIsoTcpPort = 102;

// The PLC's address as the trace shows it: with ":port" when not 102.
std::string AddressText(const ConnectionSettings& settings) {
  if (settings.port == kIsoTcpPort) return settings.address;
  return settings.address + ":" + std::to_string(settings.port);
}

// What Snap7 is handed before connecting: the profile's port and timeout,
// only when given (else Snap7 keeps its own and is not asked at all), and
// for an S7 the connection type.
ConnectOptions OptionsOf(const ConnectionSettings& settings) {
  ConnectOptions options;
  if (settings.port != kIsoTcpPort) options.port = static_cast<std::uint16_t>(settings.port);
  if (settings.timeoutMs != 0) options.timeoutMs = settings.timeoutMs;
  if (settings.kind != PlcKind::Logo) options.connectionType = settings.connectionTypeCode;
  return options;
}

// Sends the profile's password on the connection that now stands, before the
// first read. Its result is not reported: a wrong password shows in the
// reads the CPU refuses. The password itself goes nowhere else.
void SendPassword(PlcConnection& connection, const std::string& password, Trace& trace) {
  if (password.empty()) return;
  connection.SendPassword(password);
  trace.Write("SPS Password: set");
}

void TracePduLength(PlcConnection& connection, Trace& trace) {
  const PduLengths pdu = connection.Pdu();
  trace.Write("PDU Requested = " + std::to_string(pdu.requested));
  trace.Write("PDU Negotiated = " + std::to_string(pdu.negotiated));
}

bool ConnectByRackAndSlot(PlcConnection& connection, const ConnectionSettings& settings, const PlcReport& report) {
  report.trace.Write("SPS Connection-Type: " + ConnectionTypeLabel(settings.connectionTypeCode));
  PlcResult result = connection.ConnectByRackAndSlot(settings.address, settings.rack, settings.slot);
  if (!connection.Connected()) {
    platform::Pause(kRetryPauseMs);
    platform::DispatchPendingMessages();
    report.trace.Write("SPS Connection failed - Retry");
    result = connection.ConnectByRackAndSlot(settings.address, settings.rack, settings.slot);
  }
  if (!CheckResult(report, result, kConnectOperation)) return false;
  report.trace.Write("SPS Connected: " + AddressText(settings) + " Rack=" + std::to_string(settings.rack) +
                     ", Slot=" + std::to_string(settings.slot));
  TracePduLength(connection, report.trace);
  return true;
}

bool ConnectByTsaps(PlcConnection& connection, const ConnectionSettings& settings, const PlcReport& report) {
  const PlcResult result = connection.ConnectByTsaps(settings.address, TsapValue(settings.localTsap),
                                                     TsapValue(settings.remoteTsap));
  if (!CheckResult(report, result, kConnectOperation)) return false;
  report.trace.Write("SPS Connected: " + AddressText(settings) + ", LTsap=" + settings.localTsap +
                     ", RTsap=" + settings.remoteTsap);
  TracePduLength(connection, report.trace);
  return true;
}

}  // namespace

int ParseHexWord(std::string_view text) {
  if (text.starts_with("$")) text = Mid(text, 2, 4);
  if (text.size() != 4) return 0;
  constexpr std::string_view kDigits = "123456789ABCDEF";
  int result = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::size_t position = kDigits.find(c);
    result = result * 16 + (position == std::string_view::npos ? 0 : static_cast<int>(position) + 1);
  }
  return result;
}

std::uint16_t TsapValue(std::string_view text) {
  // "HH.LL": the third character (the dot) is skipped.
  return static_cast<std::uint16_t>(
      ParseHexWord(std::string(Mid(text, 1, 2)) + std::string(Mid(text, 4, 2))));
}

bool ConnectPlc(PlcConnection& connection, const ConnectionSettings& settings, const PlcReport& report) {
  connection.Prepare(OptionsOf(settings));
  const bool connected = settings.kind == PlcKind::Logo ? ConnectByTsaps(connection, settings, report)
                                                        : ConnectByRackAndSlot(connection, settings, report);
  if (connected) SendPassword(connection, settings.password, report.trace);
  return connected;
}

}  // namespace tolvimark
