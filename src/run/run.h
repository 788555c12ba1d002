// run.h -- one run of the sensor as a function: a request in, its document
// written to a sink, its exit status out. Nothing a run reads or writes is
// shared with another run; runs may go on side by side in one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dialect.h"

class Sink;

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
  /// Null: the trace as the arguments ask (Profiler.Prf: the trace file).
  /// Otherwise the run's trace lines end up here, whatever the arguments
  /// say, and no trace file is made.
  std::string* traceText = nullptr;
  /// False: the Prometheus samples carry no profile label (the exporter's).
  bool profileLabel = true;
};

/// Runs the sensor once and returns the exit status: 0 for every run that
/// ends on its own paths (the Nagios dialect: its status, 0 to 3). The
/// document goes to `out`. On the unhandled-failure path the message goes to
/// `errors` with exit status 1, unless the Nagios, Prometheus and JSON
/// dialects write it into their document (exit status 3 for Nagios, 0 for
/// the others). --help and --version as argument 1 write their text to `out`.
/// The run's only other effects are its trace file and its connection.
int Run(const RunRequest& request, Sink& out, Sink& errors);
