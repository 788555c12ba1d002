// output.h -- the result document on standard output, in the run's dialect.
// Every operation writes its whole lines at once; nothing is kept back.
#pragma once

#include <string>
#include <string_view>

/// An error found before the document began; writes a complete document
/// (Xml) or the one message line (other dialects).
void ReportStartupError(std::string_view message);

/// Opens the document.
void WriteDocumentHeader();

/// A PLC operation failed; the document goes on. Sets errorReported.
void ReportOperationError(std::string_view message);

/// One counter value as a channel; counts it in channelCount.
void WriteChannel(std::string_view name, std::string_view value, std::string_view unit);

/// The run's closing description.
void WriteDescription(std::string_view text);

/// The last record of an aborted run; in Xml it closes the document itself.
void WriteAbortRecord(std::string_view message);

/// Closes the document.
void WriteDocumentFooter();

/// Writes one line and CR LF to standard output at once.
void WriteOutputLine(std::string_view line);

/// The channel name with each of " /\[]*():" replaced by "_".
std::string ChannelKey(std::string_view name);

/// `text` made safe as XML element content: "<" and ">" escaped, "&" escaped
/// unless it already starts a well-formed entity or character reference, and
/// the control characters XML forbids (codes below 32 other than tab, LF and
/// CR) written as "?". Other bytes, those above 127 too, unchanged.
std::string XmlText(std::string_view text);

/// Sends all output lines to `buffer` instead of standard output; nullptr
/// restores standard output. For tests.
void CaptureOutput(std::string* buffer);
