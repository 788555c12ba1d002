// texts.h -- the texts of the documents: a profile's names, units and
// messages made safe for each dialect. Pure functions; each is defined beside
// the writer of its dialect, the shared ones in texts.cpp.
#pragma once

#include <string>
#include <string_view>

namespace tolvimark {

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
/// cannot hold (the controls other than tab, U+FFFE, U+FFFF, a byte of
/// invalid UTF-8) written as "?", CR and LF too. XmlText leaves the result as
/// it is.
std::string XmlPlcText(std::string_view text);

/// A text the PLC holds (UTF-8) in a line of the Message/Statistic and
/// ConText dialects, which write the profile's bytes as they stand: in
/// Windows-1252, "?" for each character the code page lacks and for every
/// control character (codes below 32, and 127).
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
