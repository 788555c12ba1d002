// run_summary.h -- what a run came to, beside its document and exit status:
// for a caller that runs the sensor as a function and decides by the
// outcome (the exporter's probe result), never by reading the document.
#pragma once

#include <vector>

#include "model/error_kind.h"

namespace tolvimark {

struct RunSummary {
  /// The connection to the PLC stood and did not fail during the run.
  bool connected = false;
  /// The run ended through its abort record (its PLC clock read failed badly).
  bool aborted = false;
  /// The run ended before its document began (1006, 1007, a trace file that
  /// cannot be made).
  bool startupError = false;
  /// The run ended on the unhandled-failure path.
  bool failed = false;
  /// The kind of each error record the run reported, in order.
  std::vector<ErrorKind> errors;

  /// True when the PLC was read and nothing failed.
  bool Clean() const { return connected && !aborted && !startupError && !failed && errors.empty(); }
};

/// A run's exit status and its summary.
struct RunResult {
  int exitStatus = 0;
  RunSummary summary;
};

}  // namespace tolvimark
