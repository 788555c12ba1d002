// connect.cpp -- the two ways to connect: S7 by rack and slot with one
// retry, LOGO! by a pair of TSAPs.
#include "plc/connect.h"

#include "platform/platform.h"
#include "plc/client.h"
#include "run/run_state.h"
#include "run/trace.h"
#include "text/text.h"

namespace {

// How long the S7 way waits before its one retry.
constexpr int kRetryPauseMs = 2000;

constexpr std::string_view kConnectOperation = "Unit Connection";

void TracePduLength() {
  int requested = 0;
  int negotiated = 0;
  Cli_GetPduLength(g_run.client->Handle(), requested, negotiated);
  WriteTrace("PDU Requested = " + std::to_string(requested));
  WriteTrace("PDU Negotiated = " + std::to_string(negotiated));
}

bool ConnectByRackAndSlot() {
  TS7Client& client = *g_run.client;
  Cli_SetConnectionType(client.Handle(), g_run.connectionTypeCode);
  WriteTrace("SPS Connection-Type: " + ConnectionTypeLabel(g_run.connectionTypeCode));
  int code = Cli_ConnectTo(client.Handle(), g_run.ipAddress.c_str(), g_run.rack, g_run.slot);
  if (!client.IsConnected()) {
    platform::Pause(kRetryPauseMs);
    platform::DispatchPendingMessages();
    WriteTrace("SPS Connection failed - Retry");
    code = Cli_ConnectTo(client.Handle(), g_run.ipAddress.c_str(), g_run.rack, g_run.slot);
  }
  if (!CheckResult(code, kConnectOperation)) return false;
  WriteTrace("SPS Connected: " + g_run.ipAddress + " Rack=" + std::to_string(g_run.rack) +
             ", Slot=" + std::to_string(g_run.slot));
  TracePduLength();
  return true;
}

bool ConnectByTsaps() {
  TS7Client& client = *g_run.client;
  Cli_SetConnectionParams(client.Handle(), g_run.ipAddress.c_str(), TsapValue(g_run.localTsapText),
                          TsapValue(g_run.remoteTsapText));
  const int code = Cli_Connect(client.Handle());
  if (!CheckResult(code, kConnectOperation)) return false;
  WriteTrace("SPS Connected: " + g_run.ipAddress + ", LTsap=" + g_run.localTsapText +
             ", RTsap=" + g_run.remoteTsapText);
  TracePduLength();
  return true;
}

}  // namespace

std::string ConnectionTypeLabel(std::uint16_t code) {
  switch (code) {
    case 1:
      return "PG";
    case 2:
      return "OP";
    case 3:
      return "S7 Basic";
    default:
      return "unknown (" + std::to_string(code) + ")";
  }
}

std::uint16_t TsapValue(std::string_view text) {
  // "HH.LL": the third character (the dot) is skipped.
  return static_cast<std::uint16_t>(
      ParseHexWord(std::string(Mid(text, 1, 2)) + std::string(Mid(text, 4, 2))));
}

bool ConnectPlc() { return g_run.plcType == "LOGO!" ? ConnectByTsaps() : ConnectByRackAndSlot(); }
