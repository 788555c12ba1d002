// fake_snap7.cpp -- the scripted Snap7 client calls.
#include "fake_snap7.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "plc/snap7_calls.h"

namespace fake_snap7 {

namespace {
Script g_script;

int Next(std::deque<int>& results, int otherwise) {
  if (results.empty()) return otherwise;
  const int result = results.front();
  results.pop_front();
  return result;
}
}  // namespace

Script& Current() { return g_script; }

void Reset() { g_script = Script(); }

}  // namespace fake_snap7

using fake_snap7::g_script;

namespace {
constexpr S7Object kHandle = 0x5107;
void Log(const std::string& call) { g_script.calls.push_back(call); }
}  // namespace

extern "C" {

S7Object S7API Cli_Create() {
  Log("Cli_Create");
  ++g_script.liveHandles;
  return kHandle;
}

void S7API Cli_Destroy(S7Object& Client) {
  Log("Cli_Destroy");
  if (Client == kHandle) --g_script.liveHandles;
  Client = 0;
}

int S7API Cli_SetConnectionType(S7Object, std::uint16_t ConnectionType) {
  Log("Cli_SetConnectionType " + std::to_string(ConnectionType));
  return 0;
}

int S7API Cli_ConnectTo(S7Object, const char* Address, int Rack, int Slot) {
  Log("Cli_ConnectTo " + std::string(Address) + " " + std::to_string(Rack) + " " + std::to_string(Slot));
  return fake_snap7::Next(g_script.connectToResults, 0);
}

int S7API Cli_SetConnectionParams(S7Object, const char* Address, std::uint16_t LocalTSAP,
                                  std::uint16_t RemoteTSAP) {
  Log("Cli_SetConnectionParams " + std::string(Address) + " " + std::to_string(LocalTSAP) + " " +
      std::to_string(RemoteTSAP));
  return 0;
}

int S7API Cli_Connect(S7Object) {
  Log("Cli_Connect");
  return g_script.connectResult;
}

int S7API Cli_Disconnect(S7Object) {
  Log("Cli_Disconnect");
  return 0;
}

int S7API Cli_GetConnected(S7Object, int& Connected) {
  Log("Cli_GetConnected");
  Connected = fake_snap7::Next(g_script.connectedFlags, 1);
  return g_script.getConnectedResult;
}

int S7API Cli_GetPduLength(S7Object, int& Requested, int& Negotiated) {
  Requested = g_script.pduRequested;
  Negotiated = g_script.pduNegotiated;
  return 0;
}

int S7API Cli_GetPlcDateTime(S7Object, std::tm& DateTime) {
  Log("Cli_GetPlcDateTime");
  if (g_script.clockRaises) throw std::runtime_error("access violation");
  if (g_script.clockResult == 0) DateTime = g_script.clock;
  return g_script.clockResult;
}

int S7API Cli_GetPlcDateTimeMs(S7Object Client, std::tm& DateTime, int& Milliseconds) {
  const int code = Cli_GetPlcDateTime(Client, DateTime);
  if (code == 0) Milliseconds = 0;
  return code;
}

int S7API Cli_CTRead(S7Object, int Start, int Amount, void* pUsrData) {
  Log("Cli_CTRead " + std::to_string(Start) + " " + std::to_string(Amount));
  const fake_snap7::Counter counter = g_script.counters[Start];
  if (counter.code == 0) std::memcpy(pUsrData, counter.bytes.data(), 2);
  return counter.code;
}

int S7API Cli_ReadArea(S7Object, int Area, int DBNumber, int Start, int Amount, int WordLen, void* pUsrData) {
  Log("Cli_ReadArea " + std::to_string(Area) + " " + std::to_string(DBNumber) + " " + std::to_string(Start) +
      " " + std::to_string(Amount) + " " + std::to_string(WordLen));
  std::memset(pUsrData, 0, static_cast<std::size_t>(Amount));
  return g_script.readAreaResult;
}

int S7API Cli_ReadMultiVars(S7Object, PS7DataItem Item, int ItemsCount) {
  Log("Cli_ReadMultiVars " + std::to_string(ItemsCount));
  if (g_script.readMultiResult != 0) return g_script.readMultiResult;
  for (int i = 0; i < ItemsCount; ++i) {
    TS7DataItem& item = Item[i];
    item.Result = 0;
    for (int k = 0; k < item.Amount; ++k) {
      const fake_snap7::Counter counter = g_script.counters[item.Start + k];
      if (counter.code != 0) item.Result = counter.code;
      std::memcpy(static_cast<std::uint8_t*>(item.pdata) + 2 * k, counter.bytes.data(), 2);
    }
  }
  return 0;
}

int S7API Cli_SetParam(S7Object, int ParamNumber, void* pValue) {
  // The remote port is a 16-bit value, the timeouts are 32-bit ones.
  const long value = ParamNumber == kParamRemotePort ? *static_cast<std::uint16_t*>(pValue)
                                                     : *static_cast<std::int32_t*>(pValue);
  Log("Cli_SetParam " + std::to_string(ParamNumber) + " " + std::to_string(value));
  return 0;
}

// The password itself is never logged, so that no test output can show it.
int S7API Cli_SetSessionPassword(S7Object, char*) {
  Log("Cli_SetSessionPassword");
  return g_script.passwordResult;
}

int S7API Cli_ReadSZL(S7Object, int ID, int Index, TS7SZL* pUsrData, int& Size) {
  Log("Cli_ReadSZL " + std::to_string(ID) + " " + std::to_string(Index));
  const auto list = g_script.szl.find(ID);
  if (list == g_script.szl.end()) return 0x00C00000;
  if (list->second.code != 0) return list->second.code;
  pUsrData->Header.LENTHDR = static_cast<unsigned short>(list->second.recordLength);
  pUsrData->Header.N_DR = static_cast<unsigned short>(list->second.recordCount);
  std::memcpy(pUsrData->Data, list->second.bytes.data(), list->second.bytes.size());
  Size = static_cast<int>(4 + list->second.bytes.size());
  return 0;
}

int S7API Cli_ErrorText(int Error, char* Text, int TextLen) {
  if (g_script.errorTextResult != 0) return g_script.errorTextResult;
  std::snprintf(Text, static_cast<std::size_t>(TextLen), " fake text for %d ", Error);
  return 0;
}
}
