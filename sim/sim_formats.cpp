// The simulator's text formats: value and failure entries, byte addresses, the
// typed values (texts, numbers, durations, points in time, bits, and arrays of them) and the
// counters/values file.
#include "sim_formats.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

#include "model/calendar.h"
#include "status_lists.h"
#include "text/text.h"
#include "text/unicode.h"

using namespace tolvimark;

namespace tolvimark::sim {

namespace {

// Returns the value 0 to 15 of a hex digit in either case, or -1 for other characters. The parsers
// first test a whole text with `HexDigit(c) >= 0` and then combine the values, so -1 doesn't get
// into the arithmetic.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result is a view into the caller's text, so it lives no longer than that text. The cast to
// unsigned char is needed because std::isspace is undefined for negative values, which bytes of
// UTF-8 text can be where char is signed.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

namespace {

// A whole decimal number, no sign, no spaces, of any length (leading zeros are fine); a value
// above kTooLarge reads as kTooLarge, so callers check the range they allow.
constexpr int kTooLarge = 0x7FFFFFFF;
bool ParseDecimal(std::string_view text, int &value) {
  // An empty text must be refused here, since all_of is true for an empty range and the result
  // would otherwise be 0. On failure `value` keeps what it held.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::int64_t v = 0;
  // Clamping in each round keeps v at or below 0x7FFFFFFF, so v * 10 + 9 always fits in 64 bits.
  // "99999999999" thus ends as kTooLarge instead of wrapping to a small number that could pass a
  // caller's range check.
  for (const char c : text) v = std::min<std::int64_t>(v * 10 + (c - '0'), kTooLarge);
  value = static_cast<int>(v);
  return true;
}

// "0 to 16777215", the numbers counters and timers go to.
const std::string kNumberRange = "0 to " + std::to_string(kMaxCounterNumber);

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// True when `text` begins with `prefix`, letters compared without case.
bool StartsWith(std::string_view text, std::string_view prefix) {
  // Only `text` is raised to upper case, so `prefix` must be given in capitals: "db10" matches
  // "DB", but a prefix "db" would match nothing. The size test comes first because std::equal
  // reads prefix.size() characters of `text`.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) { return p == Upper(t); });
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "N=HHHH" in `body`, a counter's or a timer's number and bytes; messages quote the whole `entry`.
std::optional<std::string> ParseNumbered(std::string_view entry, std::string_view body, const char *kind,
                                         const char *example, int &number, CounterBytes &bytes) {
  // Builds the one message form the failures share. Like the other parsers here, this one returns
  // a message on failure and nullopt on success, so `if (auto err = ...)` is the error branch.
  const auto bad = [&](const char *why) {
    return std::optional<std::string>(std::string("bad ") + kind + " value " + Quote(entry) + ": " + why +
                                      " (expected N=HHHH, e.g. " + example + ")");
  };
  // The entry is cut at the first '='. A second one would land in the hex part and fail the check
  // for four hex digits.
  const std::size_t eq = body.find('=');
  if (eq == std::string_view::npos) return bad("no '='");
  const std::string_view hex = body.substr(eq + 1);
  int n = 0;
  // For "Z12=012C" the caller passes a body without the letter. If the letter is still there, this
  // check refuses it, as a letter is no decimal digit.
  if (!ParseDecimal(body.substr(0, eq), n))
    return bad((std::string("the ") + kind + " number must be decimal digits").c_str());
  if (n > kMaxCounterNumber)
    return bad((std::string("the ") + kind + " number must be " + kNumberRange).c_str());
  if (hex.size() != 4 || !std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; }))
    return bad("the value must be four hex digits");
  // The outputs are written only after every check has passed, so a caller's number and bytes are
  // unchanged by a bad entry.
  number = n;
  // The first two digits become the first byte: 012C gives 01 2C. The text order is kept whatever
  // the byte order of the host.
  bytes[0] = static_cast<std::uint8_t>(HexDigit(hex[0]) * 16 + HexDigit(hex[1]));
  bytes[1] = static_cast<std::uint8_t>(HexDigit(hex[2]) * 16 + HexDigit(hex[3]));
  return std::nullopt;
}

// "DBn" without an offset: the block number, 1..kMaxBlockNumber.
bool ParseBlockName(std::string_view text, int &block) {
  // ParseDecimal writes `block` before the range is tested, so `block` may hold a number out of
  // range when the result is false. "DB0" is refused, and so is "DB" alone, whose number part is
  // empty.
  return StartsWith(text, "DB") && ParseDecimal(text.substr(2), block) && block >= 1 &&
         block <= kMaxBlockNumber;
}

// A counter ("N", "ZN", "CN") or a timer ("TN") named by its letter; `body` is what follows it.
enum class Numbered { kNone, kCounter, kTimer };
// Only looks at the first one or two characters; the digits and the '=' are left for the caller to
// check. "12=012C" and "Z12=012C" both lead to a counter with body "12=012C". `body` can be set
// although the result is kNone, as for "M10", so it has a meaning only with the other two results.
Numbered NumberedKind(std::string_view text, std::string_view &body) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    body = text;
    return Numbered::kCounter;
  }
  // The digit after the letter is what tells a timer "T5" from a word such as "TIME", and a
  // counter "C5" from "CHAR".
  if (text.size() >= 2 && text[1] >= '0' && text[1] <= '9') {
    body = text.substr(1);
    if (Upper(text[0]) == 'Z' || Upper(text[0]) == 'C') return Numbered::kCounter;
    if (Upper(text[0]) == 'T') return Numbered::kTimer;
  }
  return Numbered::kNone;
}

// The bytes an area holds, and how many; a data block may grow to kMaxBlockBytes.
std::size_t AreaSize(const ByteAddress &a) {
  // The switch has no default, and the data block case breaks to the return below it. The limit
  // for a data block is the longest it may become, not the length it has now, because Store grows
  // it on demand.
  switch (a.area) {
    case Area::kMerkers:
      return kMerkerBytes;
    case Area::kInputs:
      return kInputBytes;
    case Area::kOutputs:
      return kOutputBytes;
    case Area::kDataBlock:
      break;
  }
  return kMaxBlockBytes;
}

using Bytes = std::vector<std::uint8_t>;

// True when `count` bytes from `at` on stay within their area (a data block within its longest).
bool Fits(const ByteAddress &at, std::size_t count) { return at.offset + count <= AreaSize(at); }

// Writes `bytes` from `at` on, a data block grown to hold them; the caller has checked Fits.
void Store(const ByteAddress &at, const Bytes &bytes, Options &options) {
  // Unlike the three fixed areas, a data block can move in memory when it is resized, so its
  // pointer is taken after the resize.
  std::uint8_t *target = nullptr;
  switch (at.area) {
    case Area::kDataBlock: {
      // operator[] creates a block that isn't there yet, so writing a value is enough to make a
      // block exist.
      auto &block = options.dataBlocks[at.block];
      // The max keeps a longer block from being cut when a value is written near its start. A new
      // 4-byte value at offset 10 makes an empty block 14 bytes long, and the ten bytes before it
      // are zero.
      block.resize(std::max(block.size(), at.offset + bytes.size()));
      target = block.data();
      break;
    }
    case Area::kMerkers:
      target = options.merkers.data();
      break;
    case Area::kInputs:
      target = options.inputs.data();
      break;
    case Area::kOutputs:
      target = options.outputs.data();
      break;
  }
  std::copy(bytes.begin(), bytes.end(), target + at.offset);
}

}  // namespace

// The entry is also the body, so a letter in front of the number is refused here: "12=012C" is
// read, "Z12=012C" is not. ApplyValue is the one that takes the lettered form.
std::optional<std::string> ParseCounter(std::string_view entry, int &number, CounterBytes &bytes) {
  return ParseNumbered(entry, entry, "counter", "12=012C", number, bytes);
}

// Takes the bare number, "5=2127", not "T5=2127". A timer that was given before is overwritten,
// and a bad entry changes nothing.
std::optional<std::string> ApplyTimer(std::string_view entry, Options &options) {
  int number = 0;
  CounterBytes bytes{};
  if (auto err = ParseNumbered(entry, entry, "timer", "5=2127", number, bytes)) return err;
  options.timers[number] = bytes;
  return std::nullopt;
}

// Reads the area first, then the byte offset, and checks the offset against the size of that area.
// `address` is assigned only at the end, so it is untouched when an error is returned.
std::optional<std::string> ParseValueAddress(std::string_view text, ByteAddress &address) {
  const auto bad = [&](const std::string &why) {
    return std::optional<std::string>("bad address " + Quote(text) + ": " + why +
                                      " (expected DBn.N, VN, MN, EN, IN, AN or QN, e.g. DB10.4)");
  };
  // `a.area` is not set for "DB" and "V" addresses; they rely on the default of ByteAddress, while
  // the other letters replace it.
  ByteAddress a;
  std::string_view offset;
  if (StartsWith(text, "DB")) {
    // The split is at the first '.', so in "DB10.4.0" the offset would be "4.0" and fail the digit
    // check. ApplyBool therefore takes the bit off before it calls this function.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return bad("a data block address needs a byte offset");
    if (!ParseBlockName(text.substr(0, dot), a.block)) return bad("the block number must be 1 to 65535");
    offset = text.substr(dot + 1);
  } else {
    if (text.empty()) return bad("empty");
    switch (Upper(text[0])) {
      case 'V':
        // "V" is a short way to write data block 1: V4 and DB1.4 are the same byte.
        a.block = 1;
        break;
      case 'M':
        a.area = Area::kMerkers;
        break;
      case 'E':
      case 'I':
        a.area = Area::kInputs;
        break;
      case 'A':
      case 'Q':
        a.area = Area::kOutputs;
        break;
      default:
        return bad("unknown area");
    }
    // An optional B after the area letter is skipped, so MB4 and M4 name the same byte. Other size
    // letters stay in the offset and fail as non-digits.
    offset = text.substr(StartsWith(text.substr(1), "B") ? 2 : 1);
  }
  if (!ParseDecimal(offset, a.offset)) return bad("the byte offset must be decimal digits");
  // A huge offset has been clamped to kTooLarge by ParseDecimal and is refused here. The
  // conversion to size_t is exact, as a parsed offset has no sign.
  if (static_cast<std::size_t>(a.offset) >= AreaSize(a))
    return bad("the byte offset must be below " + std::to_string(AreaSize(a)));
  address = a;
  return std::nullopt;
}

// Writes raw bytes in the order they are typed: DB10.4=41AC0000 puts 41 at byte 4, AC at 5 and 00
// at 6 and 7. Every check comes before Store, so a bad entry leaves `options` alone.
std::optional<std::string> ApplyData(std::string_view entry, Options &options) {
  const auto bad = [&](const std::string &why) {
    return std::optional<std::string>("bad data " + Quote(entry) + ": " + why +
                                      " (expected ADDR=HEX, e.g. DB10.4=41AC0000)");
  };
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return bad("no '='");
  ByteAddress at;
  // The address error is nested in this message, so the user sees both the whole entry and the
  // exact reason.
  if (auto err = ParseValueAddress(entry.substr(0, eq), at)) return bad(*err);
  const std::string_view hex = entry.substr(eq + 1);
  if (hex.empty() || hex.size() % 2 != 0 ||
      !std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; }))
    return bad("the bytes must be pairs of hex digits");
  Bytes bytes(hex.size() / 2);
  // Store doesn't check bounds, so this test has to come before it. The message names the area's
  // last valid byte, which is its size less one.
  if (!Fits(at, bytes.size())) return bad("the bytes run past byte " + std::to_string(AreaSize(at) - 1));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
  Store(at, bytes, options);
  return std::nullopt;
}

// Makes a data block of at least the given length, with new bytes zero. The lengths 0 and above
// kMaxBlockBytes are refused.
std::optional<std::string> ApplyBlock(std::string_view entry, Options &options) {
  const auto bad = [&](const char *why) {
    return std::optional<std::string>("bad data block " + Quote(entry) + ": " + why +
                                      " (expected DBn=LENGTH, e.g. DB10=64)");
  };
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return bad("no '='");
  int block = 0, length = 0;
  if (!ParseBlockName(entry.substr(0, eq), block)) return bad("the block must be DB1 to DB65535");
  if (!ParseDecimal(entry.substr(eq + 1), length) || length < 1 || length > kMaxBlockBytes)
    return bad("the length must be 1 to 65535 bytes");
  auto &content = options.dataBlocks[block];
  // A block only grows here. With DB10=64 after a value at DB10.100, the block keeps its greater
  // length and its content, so the order of length and value entries doesn't matter.
  content.resize(std::max(content.size(), static_cast<std::size_t>(length)));
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Typed values: texts and points in time

namespace {

// "U+03A9": how a message names a character.
std::string CodePointName(char32_t code) {
  char name[16];
  // %04X pads to four digits but doesn't cut longer codes: U+03A9 and U+1F600 both come out whole,
  // and either fits easily in the 16 characters.
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

// Calls `each` with every character of the UTF-8 `text`; the reason it cannot (a byte that is
// no UTF-8, or what `each` says) or nothing.
template <typename Each>
std::optional<std::string> ForEachCharacter(std::string_view text, Each each) {
  // The loop has no step of its own; `at` moves by the length of the character just read. An empty
  // text makes no call of `each` and succeeds.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    // A length of 0 means no valid sequence starts here. Returning at once is also what stops the
    // loop, as adding 0 would never move on. The position is counted from 1 for the reader.
    if (length == 0) return "the text is not UTF-8 at its byte " + std::to_string(at + 1);
    // `each` gets a view of the character's own bytes, and the first reason it returns ends the
    // walk.
    if (auto why = each(text.substr(at, length))) return why;
    at += length;
  }
  return std::nullopt;
}

// Writes the low 16 bits of `value`, high byte first. The caller must have sized `bytes` to at
// least at + 2.
void PutWord(Bytes &bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// STRING[max]: maximum and actual length bytes, the Windows-1252 characters, 00 to max + 2 bytes.
std::optional<std::string> EncodeString(std::string_view text, int max, Bytes &bytes) {
  std::string characters;
  auto why = ForEachCharacter(text, [&](std::string_view character) -> std::optional<std::string> {
    // '?' is what stands in for a character with no Windows-1252 code, so a '?' in the result is
    // ambiguous. It is an error only if the source character wasn't a '?' itself.
    const std::string byte = Utf8ToWindows1252(character, '?');
    if (byte == "?" && character != "?")
      return "Windows-1252 has no " + Quote(character) + " (" + CodePointName(Utf8CodePoint(character)) + ")";
    characters += byte;
    return std::nullopt;
  });
  if (why) return why;
  // The length is compared after the conversion, where one character is one byte. A two-byte UTF-8
  // character such as "ä" therefore counts once.
  if (characters.size() > static_cast<std::size_t>(max))
    return "the text has " + std::to_string(characters.size()) + " characters, more than its maximum " +
           std::to_string(max);
  // The size depends on `max` alone, not on the text, so the elements of an array are equally
  // long. With max 32, "Batch 4711" takes 34 bytes: 20, 0A, ten characters and 22 zeros.
  bytes.assign(static_cast<std::size_t>(max) + 2, 0x00);
  // The cast loses nothing, because kString limits the maximum to 254 and the actual length has
  // just been checked against it.
  bytes[0] = static_cast<std::uint8_t>(max);
  bytes[1] = static_cast<std::uint8_t>(characters.size());
  std::copy(characters.begin(), characters.end(), bytes.begin() + 2);
  return std::nullopt;
}

// WSTRING[max]: maximum and actual length words, the UTF-16BE units, 00 to 2 * max + 4 bytes.
std::optional<std::string> EncodeWString(std::string_view text, int max, Bytes &bytes) {
  std::vector<unsigned> units;
  auto why = ForEachCharacter(text, [&](std::string_view character) -> std::optional<std::string> {
    const char32_t code = Utf8CodePoint(character);
    if (code < 0x10000) {
      units.push_back(code);
    } else {  // a surrogate pair: the high ten bits, then the low ten, of code - 0x10000
      // For U+1F600, code - 0x10000 is F600: its high part 3D gives D83D and its low ten bits 200
      // give DE00.
      units.push_back(0xD800 + ((code - 0x10000) >> 10));
      units.push_back(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    return std::nullopt;
  });
  if (why) return why;
  // The limit counts UTF-16 units, not characters, so a character above U+FFFF uses up two of the
  // maximum.
  if (units.size() > static_cast<std::size_t>(max))
    return "the text takes " + std::to_string(units.size()) + " UTF-16 units, more than its maximum " +
           std::to_string(max);
  // As with STRING, the size follows from `max` only. The largest maximum allowed, 16382, gives 2
  // * 16382 + 4 = 32768 bytes.
  bytes.assign(2 * static_cast<std::size_t>(max) + 4, 0x00);
  PutWord(bytes, 0, static_cast<unsigned>(max));
  PutWord(bytes, 2, static_cast<unsigned>(units.size()));
  for (std::size_t i = 0; i < units.size(); ++i) PutWord(bytes, 4 + 2 * i, units[i]);
  return std::nullopt;
}

// A date and time to the nanosecond.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long nanosecond = 0;
};

// "YYYY-MM-DDTHH:MM:SS" (a "t" or a blank for the T is fine too), then optionally '.' and 1 to
// `decimals` digits of the second, a year from `firstYear` to `lastYear`: the reason it is none,
// or nothing.
std::optional<std::string> ParseStamp(std::string_view text, int firstYear, int lastYear, int decimals,
                                      Stamp &stamp) {
  // The field texts have a fixed width, so the short substr calls yield exactly the digits asked
  // for, and ParseDecimal refuses signs and blanks inside them.
  const auto field = [&](std::size_t at, std::size_t digits, int &value) {
    return ParseDecimal(text.substr(at, digits), value);
  };
  Stamp s;
  // The digits after the '.' at index 19. The view stays empty for a text of 20 characters or
  // fewer, as substr would throw for a start past the end.
  const std::string_view fraction = text.size() > 20 ? text.substr(20) : std::string_view();
  // The size tests must come first: || stops at the first true operand, so the fixed indexes up to
  // 16 are read only if there are at least 19 characters. A size of 20 would be a '.' with no
  // digit after it.
  if (text.size() < 19 || text.size() == 20 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':' ||
      (text.size() > 19 && text[19] != '.') || !field(0, 4, s.year) || !field(5, 2, s.month) ||
      !field(8, 2, s.day) || !field(11, 2, s.hour) || !field(14, 2, s.minute) || !field(17, 2, s.second) ||
      !std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string("not a date and time");
  if (fraction.size() > static_cast<std::size_t>(decimals))
    return "the second has at most " + std::to_string(decimals) + " decimals";
  if (s.year < firstYear || s.year > lastYear)
    return "the year must be " + std::to_string(firstYear) + " to " + std::to_string(lastYear);
  // Comes after the year check, so a year out of the type's range gets the clearer message.
  // IsDayOfMonth decides whether the month and day exist in that year.
  if (!IsDayOfMonth(s.year, s.month, s.day)) return std::string(text.substr(0, 10)) + " does not exist";
  if (s.hour > 23 || s.minute > 59 || s.second > 59)
    return std::string(text.substr(11, 8)) + " is no time of day";
  // The first decimal is worth 100,000,000 ns. ".25" gives 2 * 100000000 + 5 * 10000000 =
  // 250000000, so missing decimals need no padding.
  long scale = 100000000;
  for (const char c : fraction) {
    s.nanosecond += (c - '0') * scale;
    scale /= 10;
  }
  stamp = s;
  return std::nullopt;
}

// DTL: year word, month, day, weekday, hour, minute, second, nanoseconds double word.
std::optional<std::string> EncodeDtl(std::string_view text, int, Bytes &bytes) {
  Stamp s;
  // Nine decimals keep the full nanosecond. The upper year is 2262, and the result is always 12
  // bytes.
  if (auto why = ParseStamp(text, 1970, 2262, 9, s)) return why;
  const auto byte = [](long v) { return static_cast<std::uint8_t>(v & 0xFF); };
  // Taking one byte at a time makes the layout independent of the host. 2024 is 07E8 and gives 07
  // E8; .250 is 250000000 ns and gives 0E E6 B2 80.
  bytes = {byte(s.year >> 8),
           byte(s.year),
           byte(s.month),
           byte(s.day),
           byte(Weekday(s.year, s.month, s.day)),
           byte(s.hour),
           byte(s.minute),
           byte(s.second),
           byte(s.nanosecond >> 24),
           byte(s.nanosecond >> 16),
           byte(s.nanosecond >> 8),
           byte(s.nanosecond)};
  return std::nullopt;
}

// DATE_AND_TIME: the eight BCD bytes the diagnostic buffer's times have too.
std::optional<std::string> EncodeDateAndTime(std::string_view text, int, Bytes &bytes) {
  Stamp s;
  // The years 1990 to 2089 span one century, which lets a two-digit BCD year be read back without
  // doubt. Decimals beyond the millisecond are refused rather than dropped.
  if (auto why = ParseStamp(text, 1990, 2089, 3, s)) return why;
  const auto dt = DateAndTime({s.year, s.month, s.day, s.hour, s.minute, s.second,
                               static_cast<int>(s.nanosecond / 1000000)});
  bytes.assign(dt.begin(), dt.end());
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Numbers, durations, times of day, dates and characters

// A whole number as "[+-]DIGITS": its sign and magnitude, or why it is none. A magnitude past
// 2^64 - 1 sets `tooLarge` instead.
std::optional<std::string> ParseWhole(std::string_view text, bool &negative, std::uint64_t &magnitude,
                                      bool &tooLarge) {
  std::string_view digits = text;
  // The sign is kept apart from the magnitude so that the whole unsigned 64-bit range can be
  // parsed. -2^63, whose magnitude has no positive signed counterpart, needs no special case
  // either.
  negative = StartsWith(digits, "-");
  if (negative || StartsWith(digits, "+")) digits.remove_prefix(1);
  // from_chars stops quietly at the first non-digit, so the text is checked in full before the
  // call. After that, the only way the call can fail is by range.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Quote(text) + " is no whole number";
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // An overflow is no syntax error, so the function still returns nullopt. `magnitude` isn't set
  // in that case, and callers must look at `tooLarge` before they use it.
  tooLarge = ec == std::errc::result_out_of_range;
  return std::nullopt;
}

// The range of a whole number: the magnitude of its lowest value (0: none below 0) and its
// highest, and the message of a number out of it.
struct WholeRange {
  // Holding the lowest value as a magnitude lets it be compared with the parsed one directly. For
  // a word the pair is 32768 and 32767.
  std::uint64_t lowestMagnitude;
  std::uint64_t highest;
};

constexpr std::uint64_t kLowest64 = std::uint64_t{1} << 63;  // the magnitude of -2^63

// The big-endian bytes of `count` from the low end of `value`.
Bytes BigEndian(std::uint64_t value, std::size_t count) {
  Bytes bytes(count);
  // The test i-- > 0 counts down to index 0 without the unsigned index wrapping. The bytes are
  // filled from the last one, and any bits of `value` above `count` bytes are dropped.
  for (std::size_t i = count; i-- > 0; value >>= 8) bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
  return bytes;
}

// A whole number in `range` as `count` bytes of two's complement; `outOfRange` is the reason of
// any other.
std::optional<std::string> EncodeWhole(std::string_view text, const WholeRange &range, std::size_t count,
                                       const std::string &outOfRange, Bytes &bytes) {
  bool negative = false, tooLarge = false;
  std::uint64_t magnitude = 0;
  if (auto why = ParseWhole(text, negative, magnitude, tooLarge)) return why;
  // The sign picks the bound. For an unsigned type the lowest magnitude is 0, so -1 is out of
  // range while "-0" is accepted as 0.
  if (tooLarge || magnitude > (negative ? range.lowestMagnitude : range.highest)) return outOfRange;
  // Two's complement is formed in 64 bits and then cut to `count` bytes. For a word, -1200 becomes
  // FB50. The range check before it ensures that the cut loses no information.
  bytes = BigEndian(negative ? ~magnitude + 1 : magnitude, count);
  return std::nullopt;
}

// "of a byte", "of a word", "of a double word": the size of an Int or a Bcd.
std::string OfSize(int size) {
  return size == 1 ? "of a byte" : size == 2 ? "of a word" : "of a double word";
}

std::optional<std::string> EncodeInt(std::string_view text, int size, Bytes &bytes) {
  // Eight bits per byte less the sign bit: size 2 gives 2^15 - 1 = 32767. `size` is 1, 2 or 4, as
  // ApplyTyped passes it.
  const std::uint64_t highest = (std::uint64_t{1} << (8 * size - 1)) - 1;
  return EncodeWhole(
      text, {highest + 1, highest}, static_cast<std::size_t>(size),
      "Int " + OfSize(size) + " runs from -" + std::to_string(highest + 1) + " to " + std::to_string(highest),
      bytes);
}

// Two BCD digits per byte, the high half first.
std::optional<std::string> EncodeBcd(std::string_view text, int size, Bytes &bytes) {
  // Two digits per byte, so the bound is 10^(2 * size) - 1: 99 for a byte, 9999 for a word and
  // 99999999 for a double word.
  std::uint64_t highest = 1;
  for (int i = 0; i < 2 * size; ++i) highest *= 10;
  --highest;
  Bytes binary;
  // EncodeWhole is used here for its parsing and range check; its eight binary bytes are put back
  // together into a number below.
  if (auto why = EncodeWhole(text, {0, highest}, 8,
                             "Bcd " + OfSize(size) + " runs from 0 to " + std::to_string(highest), binary))
    return why;
  std::uint64_t value = 0;
  for (const std::uint8_t b : binary) value = value << 8 | b;
  bytes.assign(static_cast<std::size_t>(size), 0x00);
  // Takes two decimal digits per byte from the low end. For 1234 in a word, the last byte becomes
  // 34, value falls to 12, and the first byte becomes 12.
  for (std::size_t i = bytes.size(); i-- > 0; value /= 100)
    bytes[i] = static_cast<std::uint8_t>((value % 100 / 10) << 4 | value % 10);
  return std::nullopt;
}

std::optional<std::string> EncodeLInt(std::string_view text, int, Bytes &bytes) {
  return EncodeWhole(text, {kLowest64, kLowest64 - 1}, 8,
                     "LINT runs from -9223372036854775808 to 9223372036854775807", bytes);
}

std::optional<std::string> EncodeULInt(std::string_view text, int, Bytes &bytes) {
  return EncodeWhole(text, {0, ~std::uint64_t{0}}, 8, "ULINT runs from 0 to 18446744073709551615", bytes);
}

std::optional<std::string> EncodeTime(std::string_view text, int, Bytes &bytes) {
  return EncodeWhole(text, {std::uint64_t{1} << 31, (std::uint64_t{1} << 31) - 1}, 4,
                     "TIME runs from -2147483648 to 2147483647 ms", bytes);
}

// Milliseconds with up to six decimals, stored as nanoseconds: exact, never through a double.
std::optional<std::string> EncodeLTime(std::string_view text, int, Bytes &bytes) {
  // The point is handled here because ParseWhole knows only whole numbers. A text without a point
  // has empty `decimals` and is taken as whole milliseconds.
  const std::size_t point = text.find('.');
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (point != std::string_view::npos &&
      (decimals.empty() ||
       !std::all_of(decimals.begin(), decimals.end(), [](char c) { return c >= '0' && c <= '9'; })))
    return Quote(text) + " is no number of milliseconds";
  if (decimals.size() > 6) return "LTIME has at most 6 decimals of a millisecond";
  bool negative = false, tooLarge = false;
  std::uint64_t ms = 0;
  // ParseWhole's own message speaks of a whole number and would mislead here, so it is replaced.
  // An empty part before the point, as in ".5", is refused.
  if (ParseWhole(text.substr(0, point), negative, ms, tooLarge))
    return Quote(text) + " is no number of milliseconds";
  std::uint64_t ns = 0;
  // The first decimal of a millisecond is 100000 ns. For 1500.00025 the digits 2 and 5 count 100
  // and 10 each, giving 250, and the total is 1500000250 ns.
  for (std::size_t i = 0, scale = 100000; i < decimals.size(); ++i, scale /= 10)
    ns += static_cast<std::uint64_t>(decimals[i] - '0') * scale;
  constexpr std::uint64_t kNsPerMs = 1000000;
  const std::uint64_t limit = negative ? kLowest64 : kLowest64 - 1;
  // Both tests are arranged so that nothing wraps: the division shows that ms * kNsPerMs stays
  // within `limit`, and only then is the product formed. `ns` is below 1000000, so limit - ns
  // can't go below zero.
  if (tooLarge || ms > limit / kNsPerMs || ms * kNsPerMs > limit - ns)
    return std::string("LTIME runs from -9223372036854.775808 to 9223372036854.775807 ms");
  ns += ms * kNsPerMs;
  bytes = BigEndian(negative ? ~ns + 1 : ns, 8);
  return std::nullopt;
}

// Milliseconds as three BCD digits times the smallest time base that holds them exactly.
std::optional<std::string> EncodeS5Time(std::string_view text, int, Bytes &bytes) {
  Bytes binary;
  // 9990000 ms is 999 times the largest base of 10000 ms. The range check alone isn't enough, as
  // many values below it can't be held exactly.
  if (auto why = EncodeWhole(text, {0, 9990000}, 4, "S5TIME runs from 0 to 9990000 ms", binary)) return why;
  const std::uint64_t ms = std::uint64_t{binary[0]} << 24 | binary[1] << 16 | binary[2] << 8 | binary[3];
  constexpr std::uint64_t kBaseMs[] = {10, 100, 1000, 10000};
  // The first base that fits is the finest one. 127000 ms would need 12700 or 1270 steps at 10 and
  // 100 ms, more than three digits, but 127 at 1000 ms, so base 2 is used.
  for (unsigned base = 0; base < 4; ++base) {
    if (ms % kBaseMs[base] != 0 || ms / kBaseMs[base] > 999) continue;
    const auto digits = static_cast<unsigned>(ms / kBaseMs[base]);
    // The first byte holds the base number and the hundreds, the second the tens and units. 127000
    // ms gives 21 27.
    bytes = {static_cast<std::uint8_t>(base << 4 | digits / 100),
             static_cast<std::uint8_t>((digits / 10 % 10) << 4 | digits % 10)};
    return std::nullopt;
  }
  // Reached when no base divides the value into at most 999 steps. 1001 ms, for example, is a
  // multiple of none of them; it isn't rounded.
  return "S5TIME holds no " + std::string(text) + " ms: three digits times 10 ms, 100 ms, 1 s or 10 s";
}

// "HH:MM:SS" and optionally '.' and 1 to 3 decimals: the milliseconds since midnight.
std::optional<std::string> EncodeTod(std::string_view text, int, Bytes &bytes) {
  const auto field = [&](std::size_t at, std::size_t digits, int &value) {
    return ParseDecimal(text.substr(at, digits), value);
  };
  int hour = 0, minute = 0, second = 0, ms = 0;
  const std::string_view fraction = text.size() > 9 ? text.substr(9) : std::string_view();
  // A size of 9 means a '.' with nothing after it. As in ParseStamp, the size tests guard the
  // character indexes that follow.
  if (text.size() < 8 || text.size() == 9 || text[2] != ':' || text[5] != ':' ||
      (text.size() > 8 && text[8] != '.') || !field(0, 2, hour) || !field(3, 2, minute) ||
      !field(6, 2, second) || (!fraction.empty() && !ParseDecimal(fraction, ms)))
    return std::string("not a time of day");
  if (fraction.size() > 3) return std::string("the second has at most 3 decimals");
  if (hour > 23 || minute > 59 || second > 59) return std::string(text.substr(0, 8)) + " is no time of day";
  // The decimals were read as a plain number, so short ones are scaled up: ".25" reads as 25 and
  // becomes 250, ".5" becomes 500.
  for (std::size_t i = fraction.size(); i < 3; ++i) ms *= 10;
  // The largest value, 23:59:59.999, is 86399999 and fits in an int, so the sum can't overflow
  // before it is widened.
  bytes = BigEndian(static_cast<std::uint64_t>(((hour * 60 + minute) * 60 + second) * 1000 + ms), 4);
  return std::nullopt;
}

// "YYYY-MM-DD": the days since 1990-01-01 as a word, 0 to 65535 (2169-06-06).
std::optional<std::string> EncodeDate(std::string_view text, int, Bytes &bytes) {
  int year = 0, month = 0, day = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseDecimal(text.substr(0, 4), year) ||
      !ParseDecimal(text.substr(5, 2), month) || !ParseDecimal(text.substr(8, 2), day))
    return std::string("not a date");
  if (!IsDayOfMonth(year, month, day)) return std::string(text) + " does not exist";
  // Both dates are counted from the same origin and subtracted, so that origin cancels out.
  // 2024-05-17 is day 12555.
  const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1990, 1, 1);
  // Dates before 1990 give a negative count, which has to be refused before the conversion to
  // unsigned turns it into a large number.
  if (days < 0 || days > 0xFFFF) return std::string("DATE runs from 1990-01-01 to 2169-06-06");
  bytes = BigEndian(static_cast<std::uint64_t>(days), 2);
  return std::nullopt;
}

// A number as "[+-]DIGITS[.DIGITS][e[+-]DIGITS]" (digits before or after the point), rounded to
// the nearest `Real`; `name` and `highest` name the type and its bound in messages.
template <typename Real>
std::optional<std::string> ParseReal(std::string_view text, const char *name, const char *highest,
                                     const char *smallest, Real &value) {
  std::string_view rest = text;
  if (StartsWith(rest, "-") || StartsWith(rest, "+")) rest.remove_prefix(1);
  // Removes the leading digits from `rest` and returns how many there were. The grammar check
  // below only walks over the text; the value comes from from_chars.
  const auto digits = [&]() {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n;
  };
  std::size_t mantissa = digits();
  if (StartsWith(rest, ".")) {
    rest.remove_prefix(1);
    mantissa += digits();
  }
  // At least one digit is needed on either side of the point, so "5." and ".5" are numbers but "."
  // isn't.
  bool good = mantissa > 0;
  if (good && (StartsWith(rest, "E"))) {
    rest.remove_prefix(1);
    if (StartsWith(rest, "-") || StartsWith(rest, "+")) rest.remove_prefix(1);
    good = digits() > 0;
  }
  // Anything left over makes the text invalid. This also keeps out forms such as "inf" and "nan",
  // which from_chars would accept.
  if (!good || !rest.empty()) return Quote(text) + " is no number";
  // from_chars takes a leading '-' but no '+', so a '+' is skipped here.
  const char *first = text.data() + (StartsWith(text, "+") ? 1 : 0);
  // Parses straight into `Real`, so a float is rounded once. Going through a double first could
  // round twice and give a neighbouring value.
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large, or too small for any value but zero: the number's magnitude says which, or,
    // past even a long double's range, its exponent's sign.
    long double wide = 0;
    // The same text is read again with the wider type. If that succeeds, a magnitude below 1 means
    // the number was too small; 1e-60 as REAL is such a case, and 1e60 is too large.
    const bool tiny =
        std::from_chars(first, text.data() + text.size(), wide).ec == std::errc()
            ? std::fabs(wide) < 1
            : text.find_first_of("eE") != std::string_view::npos && text[text.find_first_of("eE") + 1] == '-';
    if (tiny) return std::string(name) + " holds no magnitude between 0 and " + smallest;
    return std::string(name) + " runs from -" + highest + " to " + highest;
  }
  if (ec != std::errc()) return Quote(text) + " is no number";
  return std::nullopt;
}

std::optional<std::string> EncodeReal(std::string_view text, int, Bytes &bytes) {
  float value = 0;
  if (auto why = ParseReal(text, "REAL", "3.4028235e38", "1.4e-45", value)) return why;
  // The bit pattern of the float is taken as an integer and written high byte first: 21.5 gives 41
  // AC 00 00.
  bytes = BigEndian(std::bit_cast<std::uint32_t>(value), 4);
  return std::nullopt;
}

std::optional<std::string> EncodeLReal(std::string_view text, int, Bytes &bytes) {
  double value = 0;
  if (auto why = ParseReal(text, "LREAL", "1.7976931348623157e308", "4.9e-324", value)) return why;
  bytes = BigEndian(std::bit_cast<std::uint64_t>(value), 8);
  return std::nullopt;
}

// The one character of `text`, or why it is not one.
std::optional<std::string> OneCharacter(std::string_view text, const char *name,
                                        std::string_view &character) {
  std::size_t count = 0;
  if (auto why = ForEachCharacter(text, [&](std::string_view c) -> std::optional<std::string> {
        // `character` is overwritten on each call and so ends as the last character; it is
        // meaningful only when the count turns out to be 1. It refers to the caller's text, which
        // must outlive it.
        character = c;
        ++count;
        return std::nullopt;
      }))
    return why;
  // Counts characters, not bytes, so "€" passes. An empty value is refused with a count of 0.
  if (count != 1) return std::string(name) + " is one character, not " + std::to_string(count);
  return std::nullopt;
}

std::optional<std::string> EncodeChar(std::string_view text, int, Bytes &bytes) {
  std::string_view character;
  if (auto why = OneCharacter(text, "a CHAR", character)) return why;
  const std::string byte = Utf8ToWindows1252(character, '?');
  // The same test as in EncodeString: a '?' in the result is an error unless the text itself was a
  // '?'.
  if (byte == "?" && character != "?")
    return "Windows-1252 has no " + Quote(character) + " (" + CodePointName(Utf8CodePoint(character)) + ")";
  bytes = {static_cast<std::uint8_t>(byte[0])};
  return std::nullopt;
}

std::optional<std::string> EncodeWChar(std::string_view text, int, Bytes &bytes) {
  std::string_view character;
  if (auto why = OneCharacter(text, "a WCHAR", character)) return why;
  const char32_t code = Utf8CodePoint(character);
  // A character above U+FFFF needs a surrogate pair, and a WCHAR has room for one unit only.
  if (code > 0xFFFF)
    return "a WCHAR is one UTF-16 unit; " + Quote(character) + " (" + CodePointName(code) + ") takes two";
  bytes = BigEndian(code, 2);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The entries of typed values, and their arrays

// What follows ADDR before the '=': nothing, a text's maximum length ":N", or the size of an Int
// or a Bcd ":B", ":W" or ":D", which it must have.
enum class Suffix { kNone, kLength, kSize };

// What one typed value is called in messages, the form its entry takes, and its encoding.
struct TypedValue {
  const char *name;
  const char *form;
  Suffix suffix;
  int maxLength;      // the largest ":N" of a text
  int defaultLength;  // the maximum length without ":N"
  bool text;          // its values are texts: "\," is a comma in one, "\\" a backslash
  // `parameter` is the maximum length of a text, the size in bytes of an Int or Bcd, and 0 for the
  // rest. An encoder must return the same number of bytes for every value with the same parameter,
  // because ApplyTyped measures only the first element.
  std::optional<std::string> (*encode)(std::string_view value, int parameter, Bytes &bytes);
};

// clang-format off
constexpr TypedValue kString{"STRING", "ADDR[:N]=TEXT[,TEXT...], e.g. DB10.20:32=Batch 4711",
                             Suffix::kLength, 254, 254, true, EncodeString};
constexpr TypedValue kWString{"WSTRING", "ADDR[:N]=TEXT[,TEXT...], e.g. DB10.100:32=Batch 4711",
                              Suffix::kLength, 16382, 254, true, EncodeWString};
constexpr TypedValue kDtl{"DTL", "ADDR=YYYY-MM-DDTHH:MM:SS[.fffffffff][,...], e.g. DB10.60=2024-05-17T08:30:00.250",
                          Suffix::kNone, 0, 0, false, EncodeDtl};
constexpr TypedValue kDateAndTime{"DATE_AND_TIME",
                                  "ADDR=YYYY-MM-DDTHH:MM:SS[.mmm][,...], e.g. DB10.80=2024-05-17T08:30:00.250",
                                  Suffix::kNone, 0, 0, false, EncodeDateAndTime};
constexpr TypedValue kInt{"Int", "ADDR:B|W|D=N[,N...], e.g. DB10.4:W=-1200",
                          Suffix::kSize, 0, 0, false, EncodeInt};
constexpr TypedValue kBcd{"Bcd", "ADDR:B|W|D=N[,N...], e.g. DB10.4:W=1234",
                          Suffix::kSize, 0, 0, false, EncodeBcd};
constexpr TypedValue kReal{"REAL", "ADDR=X[,X...], e.g. DB10.0=21.5",
                           Suffix::kNone, 0, 0, false, EncodeReal};
constexpr TypedValue kLReal{"LREAL", "ADDR=X[,X...], e.g. DB10.0=1234.5678",
                            Suffix::kNone, 0, 0, false, EncodeLReal};
constexpr TypedValue kLInt{"LINT", "ADDR=N[,N...], e.g. DB10.8=-9000000000",
                           Suffix::kNone, 0, 0, false, EncodeLInt};
constexpr TypedValue kULInt{"ULINT", "ADDR=N[,N...], e.g. DB10.16=18446744073709551615",
                            Suffix::kNone, 0, 0, false, EncodeULInt};
constexpr TypedValue kTime{"TIME", "ADDR=MS[,MS...], e.g. DB10.24=-1500",
                           Suffix::kNone, 0, 0, false, EncodeTime};
constexpr TypedValue kLTime{"LTIME", "ADDR=MS[.ffffff][,...], e.g. DB10.28=1500.00025",
                            Suffix::kNone, 0, 0, false, EncodeLTime};
constexpr TypedValue kS5Time{"S5TIME", "ADDR=MS[,MS...], e.g. DB10.36=127000",
                             Suffix::kNone, 0, 0, false, EncodeS5Time};
constexpr TypedValue kTod{"TIME_OF_DAY", "ADDR=HH:MM:SS[.mmm][,...], e.g. DB10.38=08:30:00.250",
                          Suffix::kNone, 0, 0, false, EncodeTod};
constexpr TypedValue kDate{"DATE", "ADDR=YYYY-MM-DD[,...], e.g. DB10.42=2024-05-17",
                           Suffix::kNone, 0, 0, false, EncodeDate};
constexpr TypedValue kChar{"CHAR", "ADDR=C[,C...], e.g. DB10.64=€",
                           Suffix::kNone, 0, 0, true, EncodeChar};
constexpr TypedValue kWChar{"WCHAR", "ADDR=C[,C...], e.g. DB10.66=ä",
                            Suffix::kNone, 0, 0, true, EncodeWChar};
// clang-format on

// The values of a list: split at each ',', in a text list not at "\," (a comma of the text); there
// "\\" is a backslash, and any other backslash stays as it is. Numbers and times lose the blanks
// around them.
std::vector<std::string> ListValues(std::string_view list, bool text) {
  // Starts with one empty value, so an empty list still yields one. That is a valid empty STRING,
  // while number types report it as an error.
  std::vector<std::string> values(1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == ',') {
      values.emplace_back();
    } else if (text && list[i] == '\\' && i + 1 < list.size() &&
               (list[i + 1] == ',' || list[i + 1] == '\\')) {
      // Only the escaped character is kept and the loop steps over it, so a comma after a
      // backslash isn't seen as a separator. "a\,b" is the single text "a,b".
      values.back() += list[++i];
    } else {
      values.back() += list[i];
    }
  }
  if (!text)
    for (std::string &v : values) v = std::string(Trim(v));
  return values;
}

// Where the elements of an array lie: a value of one byte right after the one before, every longer
// one at an even distance, as in a data block.
std::size_t ElementStride(std::size_t size) { return size == 1 ? 1 : size + size % 2; }

// Stores the typed values of "ADDR[:SUFFIX]=VALUE[,VALUE...]" from ADDR on, one element after the
// other; an error quotes the entry, and `options` is then unchanged.
std::optional<std::string> ApplyTyped(const TypedValue &type, std::string_view entry, Options &options) {
  const auto bad = [&](const std::string &why) {
    return std::optional<std::string>(std::string("bad ") + type.name + " value " + Quote(entry) + ": " +
                                      why + " (expected " + type.form + ")");
  };
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return bad("no '='");
  std::string_view address = entry.substr(0, eq);
  int parameter = type.defaultLength;
  const std::size_t colon = address.find(':');
  // For types without a suffix a ':' isn't cut off. It stays in the address and ParseValueAddress
  // refuses it.
  if (type.suffix == Suffix::kLength && colon != std::string_view::npos) {
    if (!ParseDecimal(address.substr(colon + 1), parameter) || parameter < 1 || parameter > type.maxLength)
      return bad("the maximum length must be 1 to " + std::to_string(type.maxLength));
    address = address.substr(0, colon);
  } else if (type.suffix == Suffix::kSize) {
    const std::string_view size =
        colon == std::string_view::npos ? std::string_view() : address.substr(colon + 1);
    // 0 stands for a missing, too long or unknown size letter, so these cases share one message.
    // When the parameter isn't 0, a colon was found and the cut below is valid.
    parameter = size.size() != 1        ? 0
                : Upper(size[0]) == 'B' ? 1
                : Upper(size[0]) == 'W' ? 2
                : Upper(size[0]) == 'D' ? 4
                                        : 0;
    if (parameter == 0)
      return bad(std::string(type.name) + " needs its size after the address: ADDR:B, ADDR:W or ADDR:D");
    address = address.substr(0, colon);
  }
  ByteAddress at;
  if (auto err = ParseValueAddress(address, at)) return bad(*err);
  const std::vector<std::string> values = ListValues(entry.substr(eq + 1), type.text);
  std::vector<Bytes> elements(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto why = type.encode(values[i], parameter, elements[i]))
      return bad(values.size() == 1 ? *why
                                    : "element " + std::to_string(i + 1) + " of " +
                                          std::to_string(values.size()) + ": " + *why);
  const std::size_t size = elements.front().size();
  // The last element has no gap after it. Two texts of 7 bytes span 8 + 7 = 15 bytes, so an array
  // may end on the last byte of its area.
  const std::size_t span = ElementStride(size) * (elements.size() - 1) + size;
  if (!Fits(at, span))
    return bad("its " + std::to_string(span) + " bytes run past byte " + std::to_string(AreaSize(at) - 1));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    ByteAddress element = at;
    // All elements lie within the span checked above, so no further Fits is needed. The gap bytes
    // between odd-sized elements aren't written and keep what they held.
    element.offset += static_cast<int>(ElementStride(size) * i);
    Store(element, elements[i], options);
  }
  return std::nullopt;
}

}  // namespace

// Bits share bytes with their neighbours, so this reads the bytes, changes the listed bits and
// writes the bytes back. It has its own function because ApplyTyped can only write whole bytes.
std::optional<std::string> ApplyBool(std::string_view entry, Options &options) {
  const auto bad = [&](const std::string &why) {
    return std::optional<std::string>("bad BOOL value " + Quote(entry) + ": " + why +
                                      " (expected ADDR.BIT=0|1[,0|1...], e.g. DB10.4.0=1,0,1)");
  };
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return bad("no '='");
  const std::string_view address = entry.substr(0, eq);
  // The bit is what follows the last '.', as a data block address has one before the byte offset
  // too.
  const std::size_t dot = address.rfind('.');
  // In "DB10.4" the only '.' belongs to the byte offset. Without this test, 4 would be taken as a
  // bit and "DB10" as the address.
  const bool dbByteOnly = StartsWith(address, "DB") && address.find('.') == dot;
  if (dot == std::string_view::npos || dbByteOnly || address.size() != dot + 2 || address[dot + 1] < '0' ||
      address[dot + 1] > '7')
    return bad("a bit address ends in its bit, .0 to .7");
  ByteAddress at;
  if (auto err = ParseValueAddress(address.substr(0, dot), at)) return bad(*err);
  const std::vector<std::string> values = ListValues(entry.substr(eq + 1), false);
  const int first = address[dot + 1] - '0';
  // Every value is checked before anything is written, so the later loop may treat whatever isn't
  // "1" as "0".
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] != "0" && values[i] != "1")
      return bad((values.size() == 1
                      ? std::string()
                      : "element " + std::to_string(i + 1) + " of " + std::to_string(values.size()) + ": ") +
                 "a bit is 0 or 1, not " + Quote(values[i]));
  // Rounds up to whole bytes, counted from bit 0 of the first byte. Four values from bit 6 on give
  // (6 + 4 + 7) / 8 = 2 bytes.
  const std::size_t span = (first + values.size() + 7) / 8;
  if (!Fits(at, span))
    return bad("its " + std::to_string(span) + " bytes run past byte " + std::to_string(AreaSize(at) - 1));
  // The bytes as they are, each bit set or cleared: bits the list does not reach keep theirs.
  Bytes bytes(span, 0x00);
  const std::uint8_t *held = nullptr;
  switch (at.area) {
    case Area::kDataBlock: {
      // find is used instead of operator[] so that reading doesn't create the block. Bytes past
      // the present end of the block count as zero and come into being in Store.
      const auto block = options.dataBlocks.find(at.block);
      if (block != options.dataBlocks.end()) {
        for (std::size_t i = 0; i < span && at.offset + i < block->second.size(); ++i)
          bytes[i] = block->second[at.offset + i];
      }
      break;
    }
    case Area::kMerkers:
      held = options.merkers.data();
      break;
    case Area::kInputs:
      held = options.inputs.data();
      break;
    case Area::kOutputs:
      held = options.outputs.data();
      break;
  }
  // `held` stays null for a data block, whose bytes were copied in the switch. The fixed areas
  // need no length test here because Fits has passed.
  if (held != nullptr) std::copy(held + at.offset, held + at.offset + span, bytes.begin());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t bit = first + i;
    // Bit 0 is the lowest bit of its byte, and the count runs on into the next byte. 1,0,1 from
    // bit 0 sets bits 0 and 2 and clears bit 1, so a zero byte becomes 05.
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    bytes[bit / 8] =
        static_cast<std::uint8_t>(values[i] == "1" ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
  }
  Store(at, bytes, options);
  return std::nullopt;
}

// This and the functions up to ApplyWChar only bind a type's record to ApplyTyped. Their common
// signature is what lets ApplyValue keep them in one table next to ApplyBool.
std::optional<std::string> ApplyString(std::string_view entry, Options &options) {
  return ApplyTyped(kString, entry, options);
}

std::optional<std::string> ApplyWString(std::string_view entry, Options &options) {
  return ApplyTyped(kWString, entry, options);
}

std::optional<std::string> ApplyDtl(std::string_view entry, Options &options) {
  return ApplyTyped(kDtl, entry, options);
}

std::optional<std::string> ApplyDateAndTime(std::string_view entry, Options &options) {
  return ApplyTyped(kDateAndTime, entry, options);
}

std::optional<std::string> ApplyInt(std::string_view entry, Options &options) {
  return ApplyTyped(kInt, entry, options);
}

std::optional<std::string> ApplyBcd(std::string_view entry, Options &options) {
  return ApplyTyped(kBcd, entry, options);
}

std::optional<std::string> ApplyReal(std::string_view entry, Options &options) {
  return ApplyTyped(kReal, entry, options);
}

std::optional<std::string> ApplyLReal(std::string_view entry, Options &options) {
  return ApplyTyped(kLReal, entry, options);
}

std::optional<std::string> ApplyLInt(std::string_view entry, Options &options) {
  return ApplyTyped(kLInt, entry, options);
}

std::optional<std::string> ApplyULInt(std::string_view entry, Options &options) {
  return ApplyTyped(kULInt, entry, options);
}

std::optional<std::string> ApplyTime(std::string_view entry, Options &options) {
  return ApplyTyped(kTime, entry, options);
}

std::optional<std::string> ApplyLTime(std::string_view entry, Options &options) {
  return ApplyTyped(kLTime, entry, options);
}

std::optional<std::string> ApplyS5Time(std::string_view entry, Options &options) {
  return ApplyTyped(kS5Time, entry, options);
}

std::optional<std::string> ApplyTod(std::string_view entry, Options &options) {
  return ApplyTyped(kTod, entry, options);
}

std::optional<std::string> ApplyDate(std::string_view entry, Options &options) {
  return ApplyTyped(kDate, entry, options);
}

std::optional<std::string> ApplyChar(std::string_view entry, Options &options) {
  return ApplyTyped(kChar, entry, options);
}

std::optional<std::string> ApplyWChar(std::string_view entry, Options &options) {
  return ApplyTyped(kWChar, entry, options);
}

// Decides by the shape of the entry: first a type word, then a counter or timer number, then a
// data block length, and finally raw bytes. The order matters, as ApplyData takes whatever is left
// and gives the message for entries that fit nothing.
std::optional<std::string> ApplyValue(std::string_view entry, Options &options) {
  const struct {
    const char *word;
    std::optional<std::string> (*apply)(std::string_view, Options &);
  } kTypedLines[] = {{"STRING", ApplyString},  {"WSTRING", ApplyWString}, {"DTL", ApplyDtl},
                     {"DT", ApplyDateAndTime}, {"BOOL", ApplyBool},       {"INT", ApplyInt},
                     {"BCD", ApplyBcd},        {"REAL", ApplyReal},       {"LREAL", ApplyLReal},
                     {"LINT", ApplyLInt},      {"ULINT", ApplyULInt},     {"TIME", ApplyTime},
                     {"LTIME", ApplyLTime},    {"S5TIME", ApplyS5Time},   {"TOD", ApplyTod},
                     {"DATE", ApplyDate},      {"CHAR", ApplyChar},       {"WCHAR", ApplyWChar}};
  const std::size_t blank = entry.find_first_of(" \t");
  const std::string_view word = entry.substr(0, blank);
  for (const auto &typed : kTypedLines)
    if (word.size() == std::string_view(typed.word).size() && StartsWith(word, typed.word))
      return typed.apply(blank == std::string_view::npos ? std::string_view() : Trim(entry.substr(blank)),
                         options);

  std::string_view body;
  int number = 0;
  CounterBytes bytes{};
  switch (NumberedKind(entry, body)) {
    case Numbered::kCounter:
      // The body goes without its letter, but the message quotes the whole entry as the user wrote
      // it.
      if (auto err = ParseNumbered(entry, body, "counter", "12=012C", number, bytes)) return err;
      options.counters[number] = bytes;
      return std::nullopt;
    case Numbered::kTimer:
      if (auto err = ParseNumbered(entry, body, "timer", "T5=2127", number, bytes)) return err;
      options.timers[number] = bytes;
      return std::nullopt;
    case Numbered::kNone:
      break;
  }
  // Cut at the '=' so that a '.' in the value has no say. "DB10=64" sets a length and
  // "DB10.4=41AC" writes bytes.
  const std::string_view name = entry.substr(0, entry.find('='));
  if (StartsWith(name, "DB") && name.find('.') == std::string_view::npos) return ApplyBlock(entry, options);
  return ApplyData(entry, options);
}

// Marks something as failing instead of giving it a value, using the same names as ApplyValue. The
// four kinds go to separate sets, and naming one twice has no further effect.
std::optional<std::string> ApplyFailure(std::string_view what, Options &options) {
  std::string_view body;
  int number = 0;
  const Numbered kind = NumberedKind(what, body);
  if (kind != Numbered::kNone) {
    if (!ParseDecimal(body, number) || number > kMaxCounterNumber)
      return "bad failure " + Quote(what) + ": the number must be " + kNumberRange;
    (kind == Numbered::kCounter ? options.failing : options.failingTimers).insert(number);
    return std::nullopt;
  }
  // Without a '.', the whole block is meant. "DB10.4" goes on to the address parser and marks a
  // single byte.
  if (StartsWith(what, "DB") && what.find('.') == std::string_view::npos) {
    if (!ParseBlockName(what, number))
      return "bad failure " + Quote(what) + ": the block must be DB1 to DB65535";
    options.failingBlocks.insert(number);
    return std::nullopt;
  }
  ByteAddress at;
  if (auto err = ParseValueAddress(what, at))
    return "bad failure " + Quote(what) + ": expected a counter (N, ZN), a timer (TN), a block (DBn) or " +
           *err;
  options.failingBytes.insert(at);
  return std::nullopt;
}

namespace {

// Calls `apply` with every entry of the file ('#' and blank lines skipped); errors name file:line.
template <typename Apply>
std::optional<std::string> ForEachLine(const std::string &path, const char *what, Apply apply) {
  // Binary mode leaves a carriage return at the end of lines written on Windows; Trim removes it
  // with the other white space.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot open ") + what + " " + path;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    // `entry` refers to `line`, which the next getline overwrites, so `apply` must not keep the
    // view.
    const std::string_view entry = Trim(line);
    // '#' starts a comment only as the first character of the trimmed line. Later in a line it is
    // part of the entry, as a text may contain one.
    if (entry.empty() || entry.front() == '#') continue;
    // Stops at the first error. Entries applied before it stay applied, so callers that want all
    // or nothing must collect into something of their own.
    if (auto err = apply(entry)) return path + ":" + std::to_string(lineNo) + ": " + *err;
  }
  // getline ends the loop both at the end of the file and on a read error; bad() tells a failed
  // read from a normal end.
  if (in.bad()) return std::string("cannot read ") + what + " " + path;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> LoadCounterFile(const std::string &path, std::map<int, CounterBytes> &counters) {
  // The entries are gathered here first, so `counters` is unchanged if any line fails.
  std::map<int, CounterBytes> read;
  auto err = ForEachLine(path, "counter file", [&](std::string_view entry) -> std::optional<std::string> {
    int number = 0;
    CounterBytes bytes{};
    if (auto bad = ParseCounter(entry, number, bytes)) return bad;
    // emplace doesn't replace an entry that is there, and its false result reveals the repeated
    // number. Only repeats within the file are errors.
    if (!read.emplace(number, bytes).second) return "counter " + std::to_string(number) + " is given twice";
    return std::nullopt;
  });
  if (err) return err;
  // A counter that was known before the file was read is replaced by the file's value; the others
  // are kept.
  for (const auto &[number, bytes] : read) counters[number] = bytes;
  return std::nullopt;
}

std::optional<std::string> LoadValueFile(const std::string &path, Options &options) {
  // Lines are applied to a full copy, which replaces `options` only once the whole file has been
  // read. Starting from the present options lets BOOL entries and block lengths build on what is
  // already there.
  Options loaded = options;
  std::set<int> counters, timers;  // given in this file
  auto err = ForEachLine(path, "counter file", [&](std::string_view entry) -> std::optional<std::string> {
    std::string_view body;
    const Numbered kind = NumberedKind(entry, body);
    int number = 0;
    CounterBytes bytes{};
    // ParseNumbered returns nullopt on success, hence the '!'. If it fails, its message is dropped
    // on purpose, because ApplyValue parses the entry again and reports the error with the right
    // kind.
    if (kind != Numbered::kNone && !ParseNumbered(entry, body, "value", "12=012C", number, bytes)) {
      const bool counter = kind == Numbered::kCounter;
      // The number without its letter is the key, so "12=..." and "Z12=..." count as the same
      // counter. Byte, block and typed entries aren't checked for repeats: a later line writes
      // over an earlier one.
      if (!(counter ? counters : timers).insert(number).second)
        return std::string(counter ? "counter " : "timer ") + std::to_string(number) + " is given twice";
    }
    return ApplyValue(entry, loaded);
  });
  if (err) return err;
  options = std::move(loaded);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The CPU's health

namespace {

// Splits `text` at each `sep`.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  // There is always at least one part, and empty parts are kept: "1,,2" gives three. Callers thus
  // notice a missing value instead of losing it. The parts refer to `text` and aren't trimmed.
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(sep, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// 1 to 4 hex digits as a word: "4302", "0x0132" or "W#16#0132" when `prefixed`.
bool ParseHexWord(std::string_view text, bool prefixed, int &value) {
  if (prefixed && (StartsWith(text, "0X") || StartsWith(text, "W#16#")))
    text.remove_prefix(StartsWith(text, "0X") ? 2 : 5);
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; }))
    return false;
  // Four hex digits give FFFF at most, so the value always fits in a word. It isn't touched when
  // the text is refused.
  value = 0;
  for (const char c : text) value = value * 16 + HexDigit(c);
  return true;
}

// "YYYY-MM-DDTHH:MM:SS" with an optional ".mmm" (a blank for the T is fine too).
bool ParseTimeStamp(std::string_view text, DateTime &t) {
  // 19 characters without milliseconds, 23 with exactly three decimals; ".5" is refused here,
  // unlike in ParseStamp. The size test also makes the fixed indexes below valid.
  if (text.size() != 19 && text.size() != 23) return false;
  const auto field = [&](std::size_t at, std::size_t digits, int &value) {
    return ParseDecimal(text.substr(at, digits), value);
  };
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':' || (text.size() == 23 && text[19] != '.'))
    return false;
  DateTime parsed;
  if (!field(0, 4, parsed.year) || !field(5, 2, parsed.month) || !field(8, 2, parsed.day) ||
      !field(11, 2, parsed.hour) || !field(14, 2, parsed.minute) || !field(17, 2, parsed.second) ||
      (text.size() == 23 && !field(20, 3, parsed.millisecond)) || !ValidDateTime(parsed))
    return false;
  t = parsed;
  return true;
}

// Shared by the two kinds of list faults, which differ in the target set, the word in the message
// and whether the list must be one the CPU serves. An ID given twice is stored once.
std::optional<std::string> ApplyListId(std::string_view text, const char *what, std::set<int> &ids,
                                       bool servedOnly) {
  int id = 0;
  if (!ParseHexWord(text, true, id))
    return std::string("bad ") + what + " " + Quote(text) +
           ": expected a list ID in hex, e.g. 0132 or 0x0132";
  if (servedOnly && !ServesStatusList(id))
    return std::string("bad ") + what + " " + Quote(text) +
           ": only the lists the CPU serves itself can be cut short (0011, 0111, 0132, 0222, 0424, 00A0, "
           "01A0)";
  ids.insert(id);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseCpuState(std::string_view text, CpuState &state) {
  const struct {
    const char *name;
    CpuState state;
  } kStates[] = {{"RUN", CpuState::kRun}, {"STOP", CpuState::kStop}, {"STARTUP", CpuState::kStartup}};
  for (const auto &s : kStates)
    if (text.size() == std::string_view(s.name).size() && StartsWith(text, s.name)) {
      state = s.state;
      return std::nullopt;
    }
  return "bad operating state " + Quote(text) + ": expected run, stop or startup";
}

std::optional<std::string> ApplyState(std::string_view text, Options &options) {
  // The setting can be passed directly as the output, because ParseCpuState leaves it alone when
  // the text is bad.
  return ParseCpuState(text, options.cpu.state);
}

std::optional<std::string> ApplyCycle(std::string_view entry, Options &options) {
  const std::vector<std::string_view> parts = Split(entry, ',');
  int shortest = 0, longest = 0;
  // The count of parts is tested first, so parts[1] is read only if it exists. Equal times are
  // allowed, and checking `longest` against 65535 bounds `shortest` as well. Blanks around the
  // comma are refused.
  if (parts.size() != 2 || !ParseDecimal(parts[0], shortest) || !ParseDecimal(parts[1], longest) ||
      longest > 0xFFFF || shortest > longest)
    return "bad cycle times " + Quote(entry) +
           ": expected MIN,MAX in ms, 0 to 65535, the shortest first (e.g. 2,12)";
  options.cpu.cycleMinMs = shortest;
  options.cpu.cycleMaxMs = longest;
  return std::nullopt;
}

std::optional<std::string> ApplyConnections(std::string_view entry, Options &options) {
  // Works on a copy, so kinds not named keep their counts and a bad part leaves all counts as they
  // were. If a kind is named twice, the last number holds.
  Connections c = options.cpu.connections;
  const struct {
    const char *kind;
    // A pointer to a member ties each word to its field, so one loop can serve all kinds. The
    // maximum goes with it because BASIC is limited to 255.
    int Connections::*count;
    int max;
  } kKinds[] = {{"PG", &Connections::pg, 0xFFFF},
                {"OP", &Connections::op, 0xFFFF},
                {"S7", &Connections::s7, 0xFFFF},
                {"BASIC", &Connections::basic, 0xFF},
                {"FREE", &Connections::free, 0xFFFF}};
  for (const std::string_view part : Split(entry, ',')) {
    const std::size_t eq = part.find('=');
    const std::string_view kind = part.substr(0, eq);
    const auto *k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto &r) {
      return kind.size() == std::string_view(r.kind).size() && StartsWith(kind, r.kind);
    });
    int n = 0;
    // The order of the tests matters: `k` may point past the table, and k->max is read only after
    // that has been ruled out.
    if (eq == std::string_view::npos || k == std::end(kKinds) || !ParseDecimal(part.substr(eq + 1), n) ||
        n > k->max)
      return "bad connections " + Quote(entry) +
             ": expected KIND=N, ... with KIND pg, op, s7 (0 to 65535), basic (0 to 255) or free (0 to "
             "65535), "
             "e.g. pg=1,s7=2,free=12";
    c.*(k->count) = n;
  }
  options.cpu.connections = c;
  return std::nullopt;
}

std::optional<std::string> ApplyDiagnostic(std::string_view entry, Options &options) {
  const std::size_t eq = entry.find('=');
  DiagnosticEntry e;
  int id = 0;
  // Only plain hex digits are taken for the event ID here, without "0x" or "W#16#", as the
  // prefixed flag is false.
  if (eq == std::string_view::npos || !ParseHexWord(entry.substr(0, eq), false, id) ||
      !ParseTimeStamp(entry.substr(eq + 1), e.time))
    return "bad diagnostic entry " + Quote(entry) +
           ": expected ID=YYYY-MM-DDTHH:MM:SS[.mmm], the event ID in hex, a time from 1990 to 2089 "
           "(e.g. 4302=2024-05-17T08:30:00.250)";
  // Checked before the push, so the buffer can't grow past kMaxDiagnostics; the entry that would
  // exceed it is refused and the earlier ones stay.
  if (options.cpu.diagnostics.size() >= static_cast<std::size_t>(kMaxDiagnostics))
    return "bad diagnostic entry " + Quote(entry) + ": the buffer holds at most " +
           std::to_string(kMaxDiagnostics) + " entries";
  // ParseHexWord reads at most four digits, so the cast to 16 bits loses nothing. Entries are
  // appended in the order they are given and aren't sorted by time.
  e.eventId = static_cast<std::uint16_t>(id);
  options.cpu.diagnostics.push_back(e);
  return std::nullopt;
}

std::optional<std::string> ApplyOrderNumber(std::string_view text, Options &options) {
  // The range 20 to 7E is compared directly, so the result doesn't depend on a locale. Blanks are
  // allowed, and bytes of other UTF-8 characters fall outside the range.
  if (text.empty() || text.size() > static_cast<std::size_t>(kOrderNumberChars) ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return "bad order number " + Quote(text) + ": expected 1 to 20 printable ASCII characters";
  options.cpu.orderNumber = text;
  return std::nullopt;
}

std::optional<std::string> ApplyFirmware(std::string_view text, Options &options) {
  // The V is optional and may be small: "V3.2.6", "v3.2.6" and "3.2.6" give the same version.
  const std::vector<std::string_view> parts = Split(StartsWith(text, "V") ? text.substr(1) : text, '.');
  std::array<std::uint8_t, 3> version{};
  bool good = parts.size() == 3;
  for (std::size_t i = 0; good && i < 3; ++i) {
    int n = 0;
    // An empty part, as in "V3..6", fails in ParseDecimal. The array may already be partly filled
    // then, but it is a local one and is copied to the options only when all three parts are good.
    good = ParseDecimal(parts[i], n) && n <= 0xFF;
    version[i] = static_cast<std::uint8_t>(n);
  }
  if (!good)
    return "bad firmware version " + Quote(text) + ": expected V and three numbers 0 to 255, e.g. V3.2.6";
  options.cpu.firmware = version;
  return std::nullopt;
}

std::optional<std::string> ApplyClockOffset(std::string_view text, Options &options) {
  // A sign, whole seconds, then up to three decimals: read digit by digit into milliseconds,
  // stopping as soon as the value passes the bound, so that no number of digits overflows.
  std::string_view rest = text;
  const bool negative = StartsWith(rest, "-");
  if (negative || StartsWith(rest, "+")) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  const auto digits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // all_of is true for an empty text, so the whole part and the decimals after a point are tested
  // for emptiness separately. "5" and "5.0" pass, "5." and ".5" don't.
  bool good = !whole.empty() && digits(whole) && digits(decimals) && decimals.size() <= 3 &&
              (point == std::string_view::npos || !decimals.empty());
  long long ms = 0;
  for (std::size_t i = 0; good && i < whole.size(); ++i) {
    // Each digit counts in thousandths of a second at once: for "12", ms is 1000 and then 1000 *
    // 10 + 2000 = 12000.
    ms = ms * 10 + (whole[i] - '0') * 1000;
    good = ms <= kMaxClockOffsetMs;
  }
  // The first decimal is worth 100 ms, so "1.5" gives 1000 + 500 = 1500. At most three rounds are
  // run, as longer decimals were refused above.
  for (std::size_t i = 0, scale = 100; good && i < decimals.size(); ++i, scale /= 10)
    ms += (decimals[i] - '0') * static_cast<long long>(scale);
  // The bound is tested again because the decimals may have carried a value just at the limit over
  // it.
  if (!good || ms > kMaxClockOffsetMs)
    return "bad clock offset " + Quote(text) + ": expected seconds, at most " +
           std::to_string(kMaxClockOffsetMs / 1000) +
           " either way, with up to three decimals (e.g. 3600, -1.5)";
  // The sign is applied last, so the same limit holds in both directions: "-1.5" is stored as
  // -1500.
  options.clockOffsetMs = negative ? -ms : ms;
  return std::nullopt;
}

std::optional<std::string> ApplyRefusedList(std::string_view text, Options &options) {
  // Refusing is possible for any list ID, whether or not the CPU serves that list.
  return ApplyListId(text, "list to refuse", options.cpu.refusedLists, false);
}

std::optional<std::string> ApplyShortList(std::string_view text, Options &options) {
  // Cutting a list short needs a list that is actually produced, so IDs that ServesStatusList
  // rejects are turned down.
  return ApplyListId(text, "list to cut short", options.cpu.shortLists, true);
}

}  // namespace tolvimark::sim
