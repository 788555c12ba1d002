// client.h -- TS7Client, the run's PLC client over one Snap7 client handle,
// and the one rule that turns a Snap7 result code into a report.
#pragma once

#include <string>
#include <string_view>

#include "plc/snap7_calls.h"
#include "text/text.h"

/// One Snap7 client handle, made with the object and destroyed with it.
class TS7Client {
 public:
  TS7Client();
  ~TS7Client();
  TS7Client(const TS7Client&) = delete;
  TS7Client& operator=(const TS7Client&) = delete;

  /// The Snap7 handle, for the calls this class does not wrap.
  S7Object Handle() const { return handle_; }

  /// True only when Cli_GetConnected succeeds and reports a connection.
  bool IsConnected();

  /// Reads the PLC's clock; on result 0 `dateTime` takes it (the zero date
  /// and time when the PLC's date or time is not valid). Returns the code.
  int ReadPlcClock(DateTime& dateTime);

 private:
  S7Object handle_;
};

/// Snap7's text for a result code, or "LIB : Error getting text".
std::string LibraryErrorText(int code);

/// True for code 0. Otherwise writes the trace line and the error record
/// for `operation` and returns false.
bool CheckResult(int code, std::string_view operation);

/// Remembers `code` in connectionFailure when it is of Snap7's TCP or ISO
/// classes (its low 20 bits): the connection itself failed, not the PLC's
/// answer, and no later read of the run is sent over it.
void RememberConnectionFailure(int code);

/// The text CheckResult reports for a non-zero code.
std::string ResultErrorText(int code);

/// Four hexadecimal characters to 0..65535. After a leading "$" the next four
/// characters count; without one, a text of another length than four gives
/// 0, as do fewer than four after the "$". A character that is no hex digit
/// counts as 0.
int ParseHexWord(std::string_view text);

/// The PLC clock record as a date and time; the zero date and time when it
/// is not a valid one.
DateTime PlcClockDateTime(const std::tm& record);
