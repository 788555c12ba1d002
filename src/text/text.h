// text.h -- the text helpers every part of the sensor shares: trimming,
// integer conversion and the fixed time and date formats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvimark {

/// A text that TextToInteger cannot convert. It ends the process on the
/// unhandled-failure path; a counter line that is no number at all keeps it
/// until the item's turn (a number beyond 32 bits is only out of range).
/// Its message holds the text byte for byte, a NUL written as "\0".
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
  /// The same failure, with `context` before its message and `hint` after it.
  ConversionError Within(std::string_view context, std::string_view hint) const;
  /// A failure whose whole message is `message`, as Within made it earlier.
  static ConversionError WithMessage(const std::string& message) {
    return ConversionError(WholeMessage{}, message);
  }

 private:
  struct WholeMessage {};
  ConversionError(WholeMessage, const std::string& message) : std::runtime_error(message) {}
};

/// `text` for a message: a NUL, which would end the message early where it
/// is read as a C string, written as "\0"; every other byte as it is.
std::string MessageText(std::string_view text);

/// True for the characters 0 to 9.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Removes every character with a code from 0 to 32 at both ends.
std::string TrimText(std::string_view text);

/// Converts to a 32-bit signed integer: optional blanks (code 32 only), at
/// most one sign, then decimal digits, or hexadecimal digits after "$", "x",
/// "X", "0x" or "0X" (up to 8 significant digits, taken as the 32-bit
/// pattern). Anything else, and a decimal value out of range, throws
/// ConversionError.
int TextToInteger(std::string_view text);

/// True when `text` has the form TextToInteger reads, whatever its value:
/// TextToInteger throws for such a text only because the number lies
/// outside 32 bits (a decimal value out of range, a ninth significant
/// hexadecimal digit).
bool IsIntegerText(std::string_view text);

/// The longest piece of a profile line the sensor keeps: a header value, an
/// item line, a unit, a selection.
inline constexpr std::size_t kMaxValueLength = 99;

/// The characters from 1-based position `from` on, at most `count` of them;
/// empty when `from` lies past the end.
std::string_view Mid(std::string_view text, std::size_t from, std::size_t count);

/// Length of the well-formed UTF-8 sequence that starts at text[at], or 0
/// when there is none there: no overlong forms, no surrogates, nothing past
/// U+10FFFF, nothing cut short by the end of `text`.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

/// True when `text` is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

/// Mid(text, from, count), except that a cut that falls inside a UTF-8
/// character of a text that is UTF-8 up to there drops the part of the
/// character before the cut, rather than leave a broken sequence at the end.
std::string_view MidWholeCharacters(std::string_view text, std::size_t from, std::size_t count);

/// MidWholeCharacters when `wholeCharacters` (the UTF-8 documents), else Mid.
inline std::string_view CutText(std::string_view text, std::size_t from, std::size_t count, bool wholeCharacters) {
  return wholeCharacters ? MidWholeCharacters(text, from, count) : Mid(text, from, count);
}

/// The part of `text` before the first `separator`; the whole text when it
/// holds none.
std::string_view Before(std::string_view text, std::string_view separator);

/// True when `text` contains `part` (byte for byte). An empty part is
/// contained in no text, as the selection of profile items needs.
bool Contains(std::string_view text, std::string_view part);

/// The four bytes of an IPv4 address written in plain dotted decimal: four
/// parts of one to three decimal digits, each at most 255 and without a
/// leading zero ("0" alone is a part); nothing else, no blank either. The
/// socket layer under Snap7 (inet_addr, inet_aton) also takes "010" as octal
/// 8, "0x0A" as hexadecimal and "127.1" or "2130706433" as 127.0.0.1: such a
/// form is no address here, so that no address is ever read in two ways and
/// none reaches another host than the one it seems to name. The one check of
/// an IPv4 address, wherever one is read.
std::optional<std::array<std::uint8_t, 4>> DottedIpv4(std::string_view text);

/// A broken-down local date and time, as the trace and the PLC clock use it.
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

/// The zero date and time, 30.12.1899 00:00:00.
constexpr DateTime kZeroDateTime{};

/// "hh:mm:ss", 24-hour clock.
std::string FormatTime(const DateTime& time);

/// "DD.MM.YY".
std::string FormatDate(const DateTime& date);

}  // namespace tolvimark
