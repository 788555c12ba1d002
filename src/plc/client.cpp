// client.cpp -- the PLC client over Snap7: its calls, the rule that a failed
// connection is asked nothing more, the result texts and the clock's calendar.
#include "plc/client.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/calendar.h"
#include "plc/health.h"
#include "plc/snap7_calls.h"

namespace {

// Snap7's code for a text that is no address: its TCP error "Invalid
// address" (WSAEINVALIDADDRESS, 12001, on every system), as Cli_ConnectTo
// returns it.
constexpr int kInvalidAddressCode = 12001;

// Snap7 keeps the address in 16 bytes, its terminating NUL among them.
constexpr std::size_t kLongestAddress = 15;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::optional<std::string> ConnectableAddress(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  if (text.size() > kLongestAddress || std::any_of(text.begin(), text.end(), IsBlankOrControl)) {
    return std::nullopt;
  }
  return std::string(text);
}

TS7Client::TS7Client() : handle_(Cli_Create()) {}

TS7Client::~TS7Client() { Cli_Destroy(handle_); }

int TS7Client::SetConnectionType(std::uint16_t code) { return Cli_SetConnectionType(handle_, code); }

int TS7Client::SetRemotePort(std::uint16_t port) { return Cli_SetParam(handle_, kParamRemotePort, &port); }

int TS7Client::SetTimeout(std::int32_t milliseconds) {
  const int code = Cli_SetParam(handle_, kParamPingTimeout, &milliseconds);
  return code != 0 ? code : Cli_SetParam(handle_, kParamRecvTimeout, &milliseconds);
}

int TS7Client::SetSessionPassword(const std::string& password) {
  // Snap7 takes the password as a writable C string; it copies it at once.
  std::string copy = password;
  const int code = Cli_SetSessionPassword(handle_, copy.data());
  RememberConnectionFailure(code);
  return code;
}

int TS7Client::ConnectTo(const std::string& address, int rack, int slot) {
  const std::optional<std::string> connectable = ConnectableAddress(address);
  if (!connectable) return kInvalidAddressCode;
  return Cli_ConnectTo(handle_, connectable->c_str(), rack, slot);
}

int TS7Client::ConnectByTsaps(const std::string& address, std::uint16_t localTsap, std::uint16_t remoteTsap) {
  const std::optional<std::string> connectable = ConnectableAddress(address);
  if (!connectable) return kInvalidAddressCode;
  Cli_SetConnectionParams(handle_, connectable->c_str(), localTsap, remoteTsap);
  return Cli_Connect(handle_);
}

int TS7Client::Disconnect() { return Cli_Disconnect(handle_); }

bool TS7Client::IsConnected() {
  int connected = 0;
  return Cli_GetConnected(handle_, connected) == 0 && connected != 0;
}

void TS7Client::PduLength(int& requested, int& negotiated) {
  Cli_GetPduLength(handle_, requested, negotiated);
}

template <typename Send>
int TS7Client::SendUnlessFailed(Send send) {
  if (connectionFailure_ != 0) return connectionFailure_;
  const int code = send();
  RememberConnectionFailure(code);
  return code;
}

int TS7Client::ReadPlcClock(DateTime& dateTime) {
  int milliseconds = 0;
  return ReadPlcClock(dateTime, milliseconds);
}

int TS7Client::ReadPlcClock(DateTime& dateTime, int& milliseconds) {
  std::tm record{};
  int ms = 0;
  const int code = SendUnlessFailed([&] { return Cli_GetPlcDateTimeMs(handle_, record, ms); });
  if (code == 0) {
    dateTime = PlcClockDateTime(record);
    milliseconds = dateTime == kZeroDateTime || ms < 0 || ms > 999 ? 0 : ms;
  }
  return code;
}

int TS7Client::ReadCounters(int start, int amount, void* buffer) {
  return SendUnlessFailed([&] { return Cli_CTRead(handle_, start, amount, buffer); });
}

int TS7Client::ReadArea(int area, int block, int start, int amount, int wordLength, void* buffer) {
  return SendUnlessFailed(
      [&] { return Cli_ReadArea(handle_, area, block, start, amount, wordLength, buffer); });
}

int TS7Client::ReadSzl(int id, int index, SzlReply& reply) {
  // Snap7 takes the buffer's size and gives back the bytes it filled: the
  // list header (record length and count, in the host's order), then the
  // records as the CPU sent them.
  auto list = std::make_unique<TS7SZL>();
  int size = static_cast<int>(sizeof(TS7SZL));
  const int code = SendUnlessFailed([&] { return Cli_ReadSZL(handle_, id, index, list.get(), size); });
  reply = {};
  if (code != 0) return code;
  reply.recordLength = list->Header.LENTHDR;
  reply.recordCount = list->Header.N_DR;
  const std::size_t header = sizeof(list->Header);
  const std::size_t filled = size > static_cast<int>(header) ? static_cast<std::size_t>(size) - header : 0;
  const std::size_t listed = static_cast<std::size_t>(reply.recordLength) * static_cast<std::size_t>(reply.recordCount);
  reply.records.assign(list->Data, list->Data + std::min({filled, listed, sizeof(list->Data)}));
  return code;
}

int TS7Client::ReadMultiple(std::span<ReadRequestItem> items) {
  std::vector<TS7DataItem> request(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    request[i] = {items[i].area,   items[i].wordLength, 0, items[i].block, items[i].start,
                  items[i].amount, items[i].data};
  }
  const int code = SendUnlessFailed(
      [&] { return Cli_ReadMultiVars(handle_, request.data(), static_cast<int>(request.size())); });
  // A failed request, or one not sent, gives every item its code.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].result = code == 0 ? request[i].Result : code;
  return code;
}

bool TS7Client::ErrorText(int code, std::string& text) {
  std::array<char, 1024> buffer{};
  if (Cli_ErrorText(code, buffer.data(), static_cast<int>(buffer.size())) != 0) return false;
  text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

void TS7Client::RememberConnectionFailure(int code) {
  if (IsConnectionFailure(code)) connectionFailure_ = code;
}

bool IsConnectionFailure(int code) { return code > 0 && (code & 0x000FFFFF) != 0; }

DateTime PlcClockDateTime(const std::tm& record) {
  const DateTime value{record.tm_year + 1900, record.tm_mon + 1, record.tm_mday,
                       record.tm_hour,        record.tm_min,     record.tm_sec};
  const bool dateValid =
      value.year >= 1 && value.year <= 9999 && IsDayOfMonth(value.year, value.month, value.day);
  const bool timeValid = value.hour >= 0 && value.hour <= 23 && value.minute >= 0 && value.minute <= 59 &&
                         value.second >= 0 && value.second <= 59;
  return dateValid && timeValid ? value : kZeroDateTime;
}

std::string LibraryErrorText(int code) {
  std::string text;
  if (!TS7Client::ErrorText(code, text)) return "LIB : Error getting text";
  return text;
}

std::string ResultErrorText(int code) {
  if (code < 0) return "SPS Library Error (-1)";
  return "SPS " + TrimText(LibraryErrorText(code));
}
