// output.h -- the result document on standard output, in the run's dialect.
//
// Each operation's lines are built by a pure function of the dialect and the
// operation's arguments; the operation itself keeps the run's counts and
// writes those lines to standard output at once. Nothing is kept back.
#pragma once

#include <string>
#include <string_view>

#include "core/dialect.h"

/* The lines of each operation, every one ended by CR LF */

std::string StartupErrorLines(OutputDialect dialect, std::string_view message);
std::string DocumentHeaderLines(OutputDialect dialect);
std::string OperationErrorLines(OutputDialect dialect, std::string_view message);
/// `channelNumber` counts from 1: the line dialects limit how many they show.
/// A `decimal` value may have decimals; PRTG is told so.
std::string ChannelLines(OutputDialect dialect, int channelNumber, std::string_view name,
                         std::string_view value, std::string_view unit, bool decimal = false);
std::string DescriptionLines(OutputDialect dialect, std::string_view text);
std::string AbortRecordLines(OutputDialect dialect, std::string_view message);
std::string DocumentFooterLines(OutputDialect dialect);

/* The operations of a run */

/// An error found before the document began; writes a complete document
/// (Xml) or the one message line (other dialects).
void ReportStartupError(std::string_view message);

/// Opens the document.
void WriteDocumentHeader();

/// A PLC operation failed; the document goes on. Sets errorReported.
void ReportOperationError(std::string_view message);

/// One value as a channel; counts it in channelCount.
void WriteChannel(std::string_view name, std::string_view value, std::string_view unit, bool decimal = false);

/// The run's closing description.
void WriteDescription(std::string_view text);

/// The last record of an aborted run; in Xml it closes the document itself.
void WriteAbortRecord(std::string_view message);

/// Closes the document.
void WriteDocumentFooter();

/// Writes one line and CR LF to standard output at once.
void WriteOutputLine(std::string_view line);

/* Texts of the documents */

/// The channel name with each of " /\[]*():" replaced by "_".
std::string ChannelKey(std::string_view name);

/// `text` made safe as XML element content: "<" and ">" escaped, "&" escaped
/// unless it already starts a well-formed entity or character reference, and
/// the control characters XML forbids (codes below 32 other than tab, LF and
/// CR) written as "?". Other bytes, those above 127 too, unchanged.
std::string XmlText(std::string_view text);
