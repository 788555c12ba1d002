// snap7_connection.h -- the PLC connection over Snap7: the one owner of a
// Snap7 client handle and of every Snap7 call the sensor makes.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "plc/connection.h"

namespace tolvimark {

/// One Snap7 client handle, made with the object and destroyed with it.
///
/// Once a call fails at the connection level (Snap7's TCP or ISO classes)
/// the client sends nothing more: every later read returns that failure at
/// once. Each further read would cost a receive timeout, and a late answer
/// to an earlier request would be taken for the answer to the next one.
class Snap7Connection final : public PlcConnection {
 public:
  Snap7Connection();
  ~Snap7Connection() override;
  Snap7Connection(const Snap7Connection&) = delete;
  Snap7Connection& operator=(const Snap7Connection&) = delete;

  /// Hands Snap7 what the options give: the connection type, the port, the
  /// timeout (both Snap7's TCP connect, 750 ms of its own, and each wait for
  /// a reply, 3000 ms).
  void Prepare(const ConnectOptions& options) override;
  /// An address that would not reach Snap7 whole (ConnectableAddress) is
  /// refused as Snap7 refuses a text that is no address, with its text
  /// "TCP : Invalid address".
  PlcResult ConnectByRackAndSlot(const std::string& address, int rack, int slot) override;
  PlcResult ConnectByTsaps(const std::string& address, std::uint16_t localTsap,
                           std::uint16_t remoteTsap) override;
  /// True only when Cli_GetConnected succeeds and reports a connection.
  bool Connected() override;
  PduLengths Pdu() override;
  /// A connection-level failure ends reading, as a failed read does.
  PlcResult SendPassword(const std::string& password) override;
  PlcResult ReadClock(ClockReading& clock) override;
  /// Counters by Snap7's counter read, everything else by its area read;
  /// Snap7 splits a value longer than one reply carries.
  PlcResult Read(const Location& location, std::span<std::uint8_t> data) override;
  /// Snap7 takes at most 20 items.
  PlcResult ReadCombined(std::span<CombinedItem> items) override;
  PlcResult ReadStatusList(int id, int index, SzlReply& reply) override;
  void Disconnect() override;
  bool ConnectionFailed() const override { return connectionFailure_ != 0; }

 private:
  /// Makes the request `send` unless the connection failed before; returns
  /// its code, or the earlier failure's, and remembers a new failure.
  template <typename Send>
  int SendUnlessFailed(Send send);
  void RememberConnectionFailure(int code);

  std::uintptr_t handle_;
  int connectionFailure_ = 0;
};

/// True when `code` says the connection itself failed: a positive code with
/// any of Snap7's TCP or ISO bits (the low 20) set.
bool IsConnectionFailure(int code);

/// The result of a Snap7 call that returned `code`: success for 0, else the
/// failure with its kind and ResultErrorText. `connecting`: the code came
/// from a connect, where a TCP failure means nothing answers and an ISO one
/// that the PLC refused the S7 connection.
PlcResult Snap7Result(int code, bool connecting = false);

/// The address Snap7 is given for the profile's `text`: the text without
/// the blanks and control characters at its end, which Snap7 passes over as
/// well. Nothing when what is left is no plain dotted-decimal IPv4 address
/// (DottedIpv4): Snap7 would connect to the part before a NUL or a blank, or
/// read "010" as octal, "0x0A" as hexadecimal, "127.1" as 127.0.0.1.
std::optional<std::string> ConnectableAddress(std::string_view text);

/// Snap7's text for a result code, or "LIB : Error getting text".
std::string LibraryErrorText(int code);

/// The text a failed operation reports for a non-zero code: "SPS " and
/// Snap7's text, or "SPS Library Error (-1)" for a negative code.
std::string ResultErrorText(int code);

/// The PLC clock record as a date and time; the zero date and time when it
/// is not a valid one.
DateTime PlcClockDateTime(const std::tm& record);

}  // namespace tolvimark
