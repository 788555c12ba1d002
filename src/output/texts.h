// texts.h -- the texts of the documents: a profile's names, units and
// messages made safe for each dialect. Pure functions; each is defined beside
// the writer of its dialect, the shared ones in texts.cpp.
#pragma once

#include <string>
#include <string_view>

namespace tolvimark {

/// True for a control character: C0 (U+0000 to U+001F, tab, CR and LF
/// among them), DEL (U+007F) and C1 (U+0080 to U+009F), Unicode's controls.
/// A text the PLC holds shows none of them in any dialect.
inline bool IsControlCharacter(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

/// `text` (UTF-8) with each control character (IsControlCharacter) written
/// as `replacement`; everything else, invalid UTF-8 too, as it is.
std::string ControlsReplaced(std::string_view text, char replacement);

/// The channel name with each of " /\[]*():" replaced by "_": the key of the
/// Message/Statistic and ConText lines.
std::string ChannelKey(std::string_view name);

/// `text` made safe as XML element content: "<" and ">" escaped, "&" escaped
/// unless it already starts a well-formed entity or character reference, and
/// the control characters XML forbids (codes below 32 other than tab, LF and
/// CR) written as "?". Other bytes, those above 127 too, unchanged.
std::string XmlText(std::string_view text);

/// A text the PLC holds (UTF-8) as XML element content on one line, escaped
/// strictly, as nothing the PLC holds is markup: every "&" as "&amp;" (no
/// reference passes through), "<" and ">" escaped, and every character XML
/// cannot hold (U+FFFE, U+FFFF, a byte of invalid UTF-8) and every control
/// character (IsControlCharacter: tab, CR, LF and DEL too) written as "?".
/// XmlText leaves the result as it is.
std::string XmlPlcText(std::string_view text);

/// A text the PLC holds (UTF-8) in a line of the Message/Statistic and
/// ConText dialects, which write the profile's bytes as they stand: in
/// Windows-1252, "?" for each character the code page lacks and for every
/// control character (IsControlCharacter: C0, DEL and C1, the five codes
/// Windows-1252 leaves undefined among them).
std::string LinePlcText(std::string_view text);

/// `text` as UTF-8: unchanged when it is valid UTF-8 already, otherwise every
/// byte from 0x80 up taken as Windows-1252 (what a profile written on a
/// Windows probe holds) and written as its UTF-8 form. The five codes
/// Windows-1252 leaves undefined (81 8D 8F 90 9D) become U+0081 and so on,
/// as Windows' own conversion makes them.
std::string Utf8Text(std::string_view text);

/// A text of the Nagios output: UTF-8, each "|" (which would start the
/// performance data) and each CR or LF (which would start a line) written
/// as "_".
std::string NagiosText(std::string_view text);

/// A Nagios performance-data label: the channel name as NagiosText, "="
/// written as "_", in single quotes, a quote inside doubled.
std::string NagiosLabel(std::string_view name);

/// A JSON string with its quotes: UTF-8, with '"', "\" and the control
/// characters escaped.
std::string JsonString(std::string_view text);

}  // namespace tolvimark
