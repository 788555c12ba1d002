// whole_document.h -- the documents of the Nagios, Prometheus and JSON
// dialects, built whole from what a run collected. Pure functions: the
// operations in output.cpp collect the records and write the result.
#pragma once

#include <string>
#include <string_view>

#include "core/dialect.h"

/// A Nagios plugin's status; its number is the exit status.
enum class NagiosStatus {
  Ok = 0,        ///< no error record
  Warning = 1,   ///< error records, but the connection stood
  Critical = 2,  ///< the connection failed, or the run was aborted
  Unknown = 3,   ///< the run ended before its document began, or on the unhandled-failure path
};

/// The status of a collected document.
NagiosStatus StatusOf(const CollectedDocument& document);

/// The whole document of `dialect` (one of the WritesWholeDocument ones);
/// `profile` is the profile as the command line names it.
std::string WholeDocumentLines(OutputDialect dialect, const CollectedDocument& document,
                               std::string_view profile);

/// The exit status of a run that wrote `document` in `dialect`: the Nagios
/// status, 0 for the others.
int WholeDocumentExitStatus(OutputDialect dialect, const CollectedDocument& document);

/// The document of a run that ended before its document began: `message` as
/// its one error record.
CollectedDocument StartupErrorDocument(std::string_view message);

/// Nagios: the status line, with the performance data when there are
/// channels, then one line per channel and per error record; LF line ends.
std::string NagiosLines(const CollectedDocument& document);

/// Prometheus text exposition format 0.0.4: tolvimark_value per channel,
/// tolvimark_up, tolvimark_errors, tolvimark_error_info per error record and
/// tolvimark_description_info; every sample labelled with the profile.
std::string PrometheusLines(const CollectedDocument& document, std::string_view profile);

/// JSON: one object on one line, ended by CR LF.
std::string JsonLines(const CollectedDocument& document);

/* Texts of these documents */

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

/// A Prometheus label value between its quotes: UTF-8, with "\", '"' and LF
/// escaped.
std::string PrometheusLabelValue(std::string_view text);

/// A JSON string with its quotes: UTF-8, with '"', "\" and the control
/// characters escaped.
std::string JsonString(std::string_view text);
