// client.h -- TS7Client, the run's PLC client: the one owner of a Snap7
// client handle and of every Snap7 call the sensor makes.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/text.h"

struct SzlReply;

/// One value of a request that reads several: where it is, and after the
/// read its own result code.
struct ReadRequestItem {
  int area = 0;        ///< Snap7's area code
  int wordLength = 0;  ///< Snap7's word length of the elements
  int block = 0;       ///< data block number, for a data block
  int start = 0;       ///< first byte, counter or timer
  int amount = 0;      ///< elements to read
  std::uint8_t* data = nullptr;
  int result = 0;  ///< the item's own result code
};

/// One Snap7 client handle, made with the object and destroyed with it.
///
/// Once a read fails at the connection level (see RememberConnectionFailure)
/// the client sends nothing more: every later read returns that code at once.
/// Each further read would cost a receive timeout, and a late answer to an
/// earlier request would be taken for the answer to the next one.
class TS7Client {
 public:
  TS7Client();
  ~TS7Client();
  TS7Client(const TS7Client&) = delete;
  TS7Client& operator=(const TS7Client&) = delete;

  /// Sets the S7 connection type (1 PG, 2 OP, 3 S7 Basic) for ConnectTo.
  int SetConnectionType(std::uint16_t code);
  /// Sets the PLC's TCP port (Snap7's own: 102) for the next connection.
  int SetRemotePort(std::uint16_t port);
  /// Bounds both the TCP connect (Snap7's own: 750 ms) and each wait for a
  /// reply (Snap7's own: 3000 ms) by `milliseconds`.
  int SetTimeout(std::int32_t milliseconds);
  /// Sends the CPU's protection password (1 to 8 characters) on the
  /// connection that stands. A connection-level failure ends reading, as a
  /// failed read does.
  int SetSessionPassword(const std::string& password);
  /// Connects the S7 way, by rack and slot. An address that would not reach
  /// Snap7 whole (ConnectableAddress) is refused as Snap7 refuses a text that
  /// is no address, with its code for "TCP : Invalid address".
  int ConnectTo(const std::string& address, int rack, int slot);
  /// Connects the LOGO! way, by a pair of TSAPs; the address as for ConnectTo.
  int ConnectByTsaps(const std::string& address, std::uint16_t localTsap, std::uint16_t remoteTsap);
  int Disconnect();

  /// True only when Cli_GetConnected succeeds and reports a connection.
  bool IsConnected();

  /// The PDU lengths the client asked for and the PLC granted.
  void PduLength(int& requested, int& negotiated);

  /// Reads the PLC's clock; on result 0 `dateTime` takes it (the zero date
  /// and time when the PLC's date or time is not valid). Returns the code.
  int ReadPlcClock(DateTime& dateTime);
  /// The same, and on result 0 `milliseconds` takes the milliseconds of the
  /// clock's second (0 to 999; 0 with the zero date and time).
  int ReadPlcClock(DateTime& dateTime, int& milliseconds);

  /// Reads `amount` counters from `start` into `buffer` (2 bytes each).
  int ReadCounters(int start, int amount, void* buffer);

  /// Reads `amount` elements of Snap7's word length `wordLength` from the
  /// memory `area` (Snap7's area code; `block` for a data block) at `start`.
  int ReadArea(int area, int block, int start, int amount, int wordLength, void* buffer);

  /// Reads the system status list `id` with `index`; on result 0 `reply`
  /// holds its records as the CPU sent them.
  int ReadSzl(int id, int index, SzlReply& reply);

  /// Reads several values in one request (Snap7 takes at most 20). Returns
  /// the code of the request as a whole; when it is 0, each item's own result
  /// is in its `result`.
  int ReadMultiple(std::span<ReadRequestItem> items);

  /// The code of the connection failure that ended reading, or 0.
  int ConnectionFailure() const { return connectionFailure_; }

  /// Snap7's text for a result code; false when it has none.
  static bool ErrorText(int code, std::string& text);

 private:
  /// Remembers `code` when it is of Snap7's TCP or ISO classes (its low 20
  /// bits): the connection itself failed, not the PLC's answer.
  void RememberConnectionFailure(int code);

  /// Makes the request `send` unless the connection failed before; returns
  /// its code, or the earlier failure's, and remembers a new failure.
  template <typename Send>
  int SendUnlessFailed(Send send);

  std::uintptr_t handle_;
  int connectionFailure_ = 0;
};

/// True when `code` says the connection itself failed: a positive code with
/// any of Snap7's TCP or ISO bits (the low 20) set.
bool IsConnectionFailure(int code);

/// The address Snap7 is given for the profile's `text`: the text without
/// the blanks and control characters at its end, which Snap7 passes over as
/// well. Nothing when what is left would not reach Snap7 whole, since Snap7
/// would connect to the part before: longer than the 15 characters it keeps,
/// or with a NUL, a blank or a control character inside (it reads the
/// address as a C string, and its address parser stops at a blank).
std::optional<std::string> ConnectableAddress(std::string_view text);

/// Snap7's text for a result code, or "LIB : Error getting text".
std::string LibraryErrorText(int code);

/// The text a failed operation reports for a non-zero code: "SPS " and
/// Snap7's text, or "SPS Library Error (-1)" for a negative code.
std::string ResultErrorText(int code);

/// The PLC clock record as a date and time; the zero date and time when it
/// is not a valid one.
DateTime PlcClockDateTime(const std::tm& record);
