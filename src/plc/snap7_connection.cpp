// snap7_connection.cpp -- the PLC connection over Snap7: its calls, the rule
// that a failed connection is asked nothing more, the kinds and texts of its
// result codes and the clock's calendar.
#include "plc/snap7_connection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "model/calendar.h"
#include "platform/platform.h"
#include "plc/snap7_calls.h"
#include "text/text.h"

namespace tolvimark {

namespace {

// Snap7's code for a text that is no address: its TCP error "Invalid
// address" (WSAEINVALIDADDRESS, 12001, on every system), as Cli_ConnectTo
// returns it.
constexpr int kInvalidAddressCode = 12001;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// Snap7's result code in three classes: its client's (the high 12 bits),
// its ISO transport's (4 bits) and the socket's (the low 16).
constexpr int kClientBits = static_cast<int>(0xFFF00000);
constexpr int kIsoBits = 0x000F0000;
constexpr int kTcpBits = 0x0000FFFF;
constexpr int kIsoMalformedReply = 0x000C0000;  // ours, patched in

// The client codes of a known cause.
struct ClientCodeKind {
  int code;
  ErrorKind kind;
};
constexpr std::array<ClientCodeKind, 7> kClientCodeKinds{{
    {0x00800000, ErrorKind::InvalidAnswer},     // invalid CPU answer
    {0x00900000, ErrorKind::AddressOutOfRange}, // CPU : Address out of range
    {0x00C00000, ErrorKind::ItemNotAvailable},  // CPU : Item not available
    {0x01600000, ErrorKind::InvalidDataSize},   // Invalid data size received
    {0x02000000, ErrorKind::Timeout},           // Job timeout
    {0x02100000, ErrorKind::PartialData},       // Partial data read
    {0x02300000, ErrorKind::AccessDenied},      // function refused by CPU
}};

// The kind of a non-zero code, by the class Snap7's text names first (its
// client's, then the ISO transport's, then the socket's); a malformed reply
// is that whatever else the code says.
ErrorKind KindOf(int code, bool connecting) {
  if (code < 0) return ErrorKind::PlcError;
  if ((code & kIsoBits) == kIsoMalformedReply) return ErrorKind::MalformedReply;
  if ((code & kClientBits) != 0) {
    for (const ClientCodeKind& known : kClientCodeKinds) {
      if ((code & kClientBits) == known.code) return known.kind;
    }
    return ErrorKind::PlcError;
  }
  if ((code & kIsoBits) != 0) return connecting ? ErrorKind::ConnectionRefused : ErrorKind::ConnectionLost;
  if (connecting) return ErrorKind::Unreachable;
  return (code & kTcpBits) == platform::SocketTimedOutCode() ? ErrorKind::Timeout : ErrorKind::ConnectionLost;
}

}  // namespace

PlcResult Snap7Result(int code, bool connecting) {
  if (code == 0) return {};
  return PlcResult::Failure(KindOf(code, connecting), ResultErrorText(code), IsConnectionFailure(code));
}

std::optional<std::string> ConnectableAddress(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  // Snap7 reads the address with inet_addr, which takes forms our dotted
  // decimal does not ("010" as octal 8): only plain dotted decimal is handed on.
  if (!DottedIpv4(text)) return std::nullopt;
  return std::string(text);
}

Snap7Connection::Snap7Connection() : handle_(Cli_Create()) {}

Snap7Connection::~Snap7Connection() { Cli_Destroy(handle_); }

void Snap7Connection::Prepare(const ConnectOptions& options) {
  if (options.port) {
    std::uint16_t port = *options.port;
    Cli_SetParam(handle_, kParamRemotePort, &port);
  }
  if (options.timeoutMs) {
    std::int32_t milliseconds = *options.timeoutMs;
    if (Cli_SetParam(handle_, kParamPingTimeout, &milliseconds) == 0) {
      Cli_SetParam(handle_, kParamRecvTimeout, &milliseconds);
    }
  }
  if (options.connectionType) Cli_SetConnectionType(handle_, *options.connectionType);
}

PlcResult Snap7Connection::SendPassword(const std::string& password) {
  // Snap7 takes the password as a writable C string; it copies it at once.
  std::string copy = password;
  const int code = Cli_SetSessionPassword(handle_, copy.data());
  RememberConnectionFailure(code);
  return Snap7Result(code);
}

PlcResult Snap7Connection::ConnectByRackAndSlot(const std::string& address, int rack, int slot) {
  const std::optional<std::string> connectable = ConnectableAddress(address);
  if (!connectable) return Snap7Result(kInvalidAddressCode, true);
  return Snap7Result(Cli_ConnectTo(handle_, connectable->c_str(), rack, slot), true);
}

PlcResult Snap7Connection::ConnectByTsaps(const std::string& address, std::uint16_t localTsap,
                                          std::uint16_t remoteTsap) {
  const std::optional<std::string> connectable = ConnectableAddress(address);
  if (!connectable) return Snap7Result(kInvalidAddressCode, true);
  Cli_SetConnectionParams(handle_, connectable->c_str(), localTsap, remoteTsap);
  return Snap7Result(Cli_Connect(handle_), true);
}

void Snap7Connection::Disconnect() { Cli_Disconnect(handle_); }

bool Snap7Connection::Connected() {
  int connected = 0;
  return Cli_GetConnected(handle_, connected) == 0 && connected != 0;
}

PduLengths Snap7Connection::Pdu() {
  PduLengths lengths;
  Cli_GetPduLength(handle_, lengths.requested, lengths.negotiated);
  return lengths;
}

template <typename Send>
int Snap7Connection::SendUnlessFailed(Send send) {
  if (connectionFailure_ != 0) return connectionFailure_;
  const int code = send();
  RememberConnectionFailure(code);
  return code;
}

PlcResult Snap7Connection::ReadClock(ClockReading& clock) {
  std::tm record{};
  int ms = 0;
  const int code = SendUnlessFailed([&] { return Cli_GetPlcDateTimeMs(handle_, record, ms); });
  if (code == 0) {
    // -1: a BCD digit beyond 9 in some field, which the std::tm hides (2A as
    // 30): no clock, as a month 13 is none.
    clock.time = ms < 0 ? kZeroDateTime : PlcClockDateTime(record);
    clock.milliseconds = clock.time == kZeroDateTime || ms < 0 || ms > 999 ? 0 : ms;
  }
  return Snap7Result(code);
}

namespace {

struct Snap7Address {
  int area;
  int wordLength;
};

Snap7Address Snap7AddressOf(PlcArea area) {
  switch (area) {
    case PlcArea::Counters:
      return {kAreaCounters, kWordLengthCounter};
    case PlcArea::Timers:
      return {kAreaTimers, kWordLengthTimer};
    case PlcArea::DataBlock:
      return {kAreaDataBlock, kWordLengthByte};
    case PlcArea::Merkers:
      return {kAreaMerkers, kWordLengthByte};
    case PlcArea::Inputs:
      return {kAreaInputs, kWordLengthByte};
    case PlcArea::Outputs:
      break;
  }
  return {kAreaOutputs, kWordLengthByte};
}

}  // namespace

PlcResult Snap7Connection::Read(const Location& location, std::span<std::uint8_t> data) {
  if (location.area == PlcArea::Counters) {
    return Snap7Result(
        SendUnlessFailed([&] { return Cli_CTRead(handle_, location.start, location.amount, data.data()); }));
  }
  const Snap7Address at = Snap7AddressOf(location.area);
  return Snap7Result(SendUnlessFailed([&] {
    return Cli_ReadArea(handle_, at.area, location.block, location.start, location.amount, at.wordLength,
                        data.data());
  }));
}

PlcResult Snap7Connection::ReadStatusList(int id, int index, SzlReply& reply) {
  // Snap7 takes the buffer's size and gives back the bytes it filled: the
  // list header (record length and count, in the host's order), then the
  // records as the CPU sent them.
  auto list = std::make_unique<TS7SZL>();
  int size = static_cast<int>(sizeof(TS7SZL));
  const int code = SendUnlessFailed([&] { return Cli_ReadSZL(handle_, id, index, list.get(), size); });
  reply = {};
  if (code != 0) return Snap7Result(code);
  reply.recordLength = list->Header.LENTHDR;
  reply.recordCount = list->Header.N_DR;
  const std::size_t header = sizeof(list->Header);
  const std::size_t filled = size > static_cast<int>(header) ? static_cast<std::size_t>(size) - header : 0;
  const std::size_t listed = static_cast<std::size_t>(reply.recordLength) * static_cast<std::size_t>(reply.recordCount);
  reply.records.assign(list->Data, list->Data + std::min({filled, listed, sizeof(list->Data)}));
  return {};
}

PlcResult Snap7Connection::ReadCombined(std::span<CombinedItem> items) {
  std::vector<TS7DataItem> request(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Location& at = items[i].location;
    const Snap7Address address = Snap7AddressOf(at.area);
    request[i] = {address.area, address.wordLength, 0, at.block, at.start, at.amount, items[i].data.data()};
  }
  const int code = SendUnlessFailed(
      [&] { return Cli_ReadMultiVars(handle_, request.data(), static_cast<int>(request.size())); });
  // A failed request, or one not sent, gives every item its code.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].result = Snap7Result(code == 0 ? request[i].Result : code);
  return Snap7Result(code);
}

void Snap7Connection::RememberConnectionFailure(int code) {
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
  std::array<char, 1024> buffer{};
  if (Cli_ErrorText(code, buffer.data(), static_cast<int>(buffer.size())) != 0) return "LIB : Error getting text";
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::string ResultErrorText(int code) {
  if (code < 0) return "SPS Library Error (-1)";
  return "SPS " + TrimText(LibraryErrorText(code));
}

}  // namespace tolvimark
