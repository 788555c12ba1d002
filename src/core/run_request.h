// run_request.h -- what one run of the sensor is asked to do: the record a
// process entry, a test or the exporter fills in and hands to Run()
// (run/run.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dialect.h"

namespace tolvimark {

/// The PLC a run reaches in place of the one its profile names.
struct PlcTarget {
  std::string address;               ///< in place of IP-Addr
  std::optional<std::int32_t> port;  ///< in place of SPS-Port; none: the profile's
};

/// What a run is asked to do.
struct RunRequest {
  OutputDialect dialect = OutputDialect::Xml;
  /// The command-line arguments, argument 1 (the profile) first, the program
  /// name left out.
  std::vector<std::string> arguments;
  /// Where the profile and the trace file live; empty: the working directory.
  std::string baseDirectory;
  /// The profile's bytes, read already; empty: the file argument 1 names is
  /// read.
  std::optional<std::string> profileText;
  /// Another PLC than the profile's, for this run only.
  std::optional<PlcTarget> target = std::nullopt;
  /// The connection waits in milliseconds, as SPS-Timeout sets them, in
  /// place of the profile's.
  std::optional<std::int32_t> timeoutMs = std::nullopt;
  /// The CPU's protection password in place of SPS-Password's, checked as
  /// that line is; never shown.
  std::optional<std::string> password = std::nullopt;
  /// The OPC UA user and its password in place of UA-User's and
  /// UA-Password's, checked as those lines are; the password never shown.
  std::optional<std::string> uaUser = std::nullopt;
  std::optional<std::string> uaPassword = std::nullopt;
  /// Null: the trace as the arguments ask (Profiler.Prf: the trace file).
  /// Otherwise the run's trace lines end up here, whatever the arguments
  /// say, and no trace file is made.
  std::string* traceText = nullptr;
  /// True, with no `traceText`: no trace at all, whatever the arguments say:
  /// no file, and no line is made (the exporter's probes that answer none).
  bool noTrace = false;
  /// False: the Prometheus samples carry no profile label (the exporter's).
  bool profileLabel = true;
};

}  // namespace tolvimark
