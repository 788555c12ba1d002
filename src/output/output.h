// output.h -- the result document on standard output, in the run's dialect.
//
// In the Xml, Message/Statistic and ConText dialects each operation's lines
// are built by a pure function of the dialect and the operation's arguments;
// the operation itself keeps the run's counts and writes those lines to
// standard output at once. Nothing is kept back. The Nagios, Prometheus and
// JSON dialects collect the records in g_run.document instead and write the
// whole document (whole_document.h) at the footer, the abort record or the
// start-up error.
#pragma once

#include <string>
#include <string_view>

#include "core/dialect.h"
#include "core/item.h"
#include "core/readings.h"
#include "core/thresholds.h"

/// One value as a channel; the views need to live only for the call.
struct Channel {
  std::string_view name;
  std::string_view value;
  std::string_view unit;              ///< empty for none
  ItemArea area = ItemArea::Counter;  ///< the PLC memory it was read from
  bool decimal = false;               ///< the value may have decimals; PRTG is told so
  const Thresholds* thresholds = nullptr;  ///< the item's ranges, if any
  std::string_view valueLookup = {};       ///< PRTG's value lookup for the channel, if any
  AlertState state = AlertState::Ok;       ///< where the value lies in the ranges
};

/* The lines of each operation in the dialects that write as they go, every
   one ended by CR LF */

std::string StartupErrorLines(OutputDialect dialect, std::string_view message);
std::string DocumentHeaderLines(OutputDialect dialect);
std::string OperationErrorLines(OutputDialect dialect, std::string_view message);
/// `channelNumber` counts from 1: the line dialects limit how many they show.
/// A `decimal` value may have decimals; PRTG is told so.
std::string ChannelLines(OutputDialect dialect, int channelNumber, std::string_view name,
                         std::string_view value, std::string_view unit, bool decimal = false,
                         const Thresholds* thresholds = nullptr, std::string_view valueLookup = {},
                         AlertState state = AlertState::Ok);

/// PRTG's lines for a channel's ranges: limits for the bounds of the
/// ranges that alert outside, with LimitMode 1 and messages naming them,
/// and Warning 1 when a range that alerts inside ("@") has its value in a
/// warning or critical state.
std::string XmlLimitLines(const Thresholds& thresholds, AlertState state);
std::string DescriptionLines(OutputDialect dialect, std::string_view text);
std::string AbortRecordLines(OutputDialect dialect, std::string_view message);
std::string DocumentFooterLines(OutputDialect dialect);

/* The operations of a run */

/// An error found before the document began; writes a complete document
/// (Xml and the whole-document dialects) or the one message line (the other
/// two).
void ReportStartupError(std::string_view message);

/// The trace file could not be created: the bare message line, or in the
/// whole-document dialects a start-up error's document.
void ReportTraceFileFailure(std::string_view message);

/// Opens the document.
void WriteDocumentHeader();

/// A PLC operation failed; the document goes on. Sets errorReported.
/// `channel` names the item's channel when the error is an item's; the
/// whole-document dialects show it, the others write the message alone.
void ReportOperationError(std::string_view message, std::string_view channel = {});

/// One value as a channel; counts it in channelCount.
void WriteChannel(const Channel& channel);

/// The run's closing description; in the PRTG document followed by the
/// CPU's identity when the run read it.
void WriteDescription(std::string_view text);

/// The CPU's identity, text rather than a channel: a comment line in the
/// two line dialects, kept for the description in PRTG's, a record of its
/// own in the whole-document dialects.
void WriteIdentity(std::string_view name, std::string_view orderNumber, std::string_view firmware);

/// The identity's comment line in the two line dialects; nothing in Xml.
std::string IdentityLines(OutputDialect dialect, std::string_view name, std::string_view orderNumber,
                          std::string_view firmware);

/// The last record of an aborted run; in Xml it closes the document itself.
void WriteAbortRecord(std::string_view message);

/// Closes the document.
void WriteDocumentFooter();

/// Writes one line and CR LF to standard output at once.
void WriteOutputLine(std::string_view line);

/// How a run on the unhandled-failure path ends.
struct UnhandledFailureEnd {
  int exitStatus = 1;
  /// The message reached no document, so it goes to standard error.
  bool toStandardError = true;
};

/// The run ends on the unhandled-failure path with `message`. The
/// whole-document dialects write a start-up error's document with it unless
/// their document is out already; a document written so is the run's only
/// output: nothing goes to standard error, and the exit status is 3 for
/// Nagios (UNKNOWN) and 0 for Prometheus and JSON, whose document carries
/// the failure. Otherwise (the other dialects, a document out already, or
/// standard output failing) the message goes to standard error and the exit
/// status is 1 (Nagios: 3). Never throws.
UnhandledFailureEnd ReportUnhandledFailure(OutputDialect dialect, std::string_view message) noexcept;

/// The run's readings, handed to the operations above.
class OutputReadings : public ReadingSink {
 public:
  void Channel(const ChannelReading& reading) override;
  void Text(const TextReading& reading) override;
  void Error(const ErrorRecord& record) override;
  void Abort(std::string_view message) override;
};

/* Texts of the documents */

/// The channel name with each of " /\[]*():" replaced by "_".
std::string ChannelKey(std::string_view name);

/// `text` made safe as XML element content: "<" and ">" escaped, "&" escaped
/// unless it already starts a well-formed entity or character reference, and
/// the control characters XML forbids (codes below 32 other than tab, LF and
/// CR) written as "?". Other bytes, those above 127 too, unchanged.
std::string XmlText(std::string_view text);
