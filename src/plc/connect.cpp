// connect.cpp -- the two ways to connect: S7 by rack and slot with one
// retry, LOGO! by a pair of TSAPs.
#include "plc/connect.h"

#include "core/connection_type.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "plc/check_result.h"
#include "plc/client.h"
#include "text/text.h"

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

// Hands the profile's port and timeout to Snap7 before connecting; without
// them Snap7 keeps its own values and is not asked at all.
void ApplyConnectionSettings(TS7Client& client, const ConnectionSettings& settings) {
  if (settings.port != kIsoTcpPort) client.SetRemotePort(static_cast<std::uint16_t>(settings.port));
  if (settings.timeoutMs != 0) client.SetTimeout(settings.timeoutMs);
}

// Sends the profile's password on the connection that now stands, before the
// first read. Its result is not reported: a wrong password shows in the
// reads the CPU refuses. The password itself goes nowhere else.
void SendPassword(TS7Client& client, const std::string& password, Trace& trace) {
  if (password.empty()) return;
  client.SetSessionPassword(password);
  trace.Write("SPS Password: set");
}

void TracePduLength(TS7Client& client, Trace& trace) {
  int requested = 0;
  int negotiated = 0;
  client.PduLength(requested, negotiated);
  trace.Write("PDU Requested = " + std::to_string(requested));
  trace.Write("PDU Negotiated = " + std::to_string(negotiated));
}

bool ConnectByRackAndSlot(TS7Client& client, const ConnectionSettings& settings, const PlcReport& report) {
  client.SetConnectionType(settings.connectionTypeCode);
  report.trace.Write("SPS Connection-Type: " + ConnectionTypeLabel(settings.connectionTypeCode));
  int code = client.ConnectTo(settings.address, settings.rack, settings.slot);
  if (!client.IsConnected()) {
    platform::Pause(kRetryPauseMs);
    platform::DispatchPendingMessages();
    report.trace.Write("SPS Connection failed - Retry");
    code = client.ConnectTo(settings.address, settings.rack, settings.slot);
  }
  if (!CheckResult(report, code, kConnectOperation)) return false;
  report.trace.Write("SPS Connected: " + AddressText(settings) + " Rack=" + std::to_string(settings.rack) +
                     ", Slot=" + std::to_string(settings.slot));
  TracePduLength(client, report.trace);
  return true;
}

bool ConnectByTsaps(TS7Client& client, const ConnectionSettings& settings, const PlcReport& report) {
  const int code =
      client.ConnectByTsaps(settings.address, TsapValue(settings.localTsap), TsapValue(settings.remoteTsap));
  if (!CheckResult(report, code, kConnectOperation)) return false;
  report.trace.Write("SPS Connected: " + AddressText(settings) + ", LTsap=" + settings.localTsap +
                     ", RTsap=" + settings.remoteTsap);
  TracePduLength(client, report.trace);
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

bool ConnectPlc(TS7Client& client, const ConnectionSettings& settings, const PlcReport& report) {
  ApplyConnectionSettings(client, settings);
  const bool connected = settings.kind == PlcKind::Logo ? ConnectByTsaps(client, settings, report)
                                                        : ConnectByRackAndSlot(client, settings, report);
  if (connected) SendPassword(client, settings.password, report.trace);
  return connected;
}
