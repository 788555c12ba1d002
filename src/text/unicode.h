// unicode.h -- the character sets a PLC's texts come in (Windows-1252 for
// CHAR and STRING, UTF-16 for WCHAR and WSTRING) and UTF-8, which the
// documents write. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvimark {

/// The character of a Windows-1252 byte. The five codes the code page leaves
/// undefined (81 8D 8F 90 9D) keep their own value, as Windows converts them.
char32_t Windows1252Character(std::uint8_t byte);

/// The character of one well-formed UTF-8 sequence, as Utf8SequenceLength
/// (text/text.h) measures it.
char32_t Utf8CodePoint(std::string_view sequence);

/// Appends the UTF-8 form of `code` (at most U+10FFFF) to `text`.
void AppendUtf8(std::string& text, char32_t code);

/// Every byte of `text` taken as Windows-1252, in UTF-8.
std::string Windows1252ToUtf8(std::string_view text);

/// UTF-16 code units in UTF-8: a surrogate pair as its one character, an
/// unpaired surrogate as U+FFFD.
std::string Utf16ToUtf8(std::span<const std::uint16_t> units);

/// UTF-8 text in Windows-1252: each character the code page has as its
/// byte, every other one (and each byte of invalid UTF-8) as `replacement`.
std::string Utf8ToWindows1252(std::string_view text, char replacement = '?');

}  // namespace tolvimark
