// run.h -- one run of the sensor as a function: a request in, its document
// written to a sink, its exit status and summary out. Nothing a run reads or
// writes is shared with another run; runs may go on side by side in one
// process.
#pragma once

#include "core/run_request.h"
#include "core/run_summary.h"
#include "plc/connection.h"
#include "plc/ua_connection.h"

namespace tolvimark {

class Sink;

/// Runs the sensor once and returns the exit status and what the run came
/// to. The exit status is 0 for every run that ends on its own paths (the
/// Nagios dialect: its status, 0 to 3). The document goes to `out`. On the
/// unhandled-failure path the message goes to `errors` with exit status 1,
/// unless the Nagios, Prometheus and JSON dialects write it into their
/// document (exit status 3 for Nagios, 0 for the others). --help and
/// --version as argument 1 write their text to `out`. The run's only other
/// effects are its trace file and its connection, which Snap7 makes.
RunResult Run(const RunRequest& request, Sink& out, Sink& errors);

/// The same on the connection `connector` makes (a scripted PLC, in tests).
RunResult Run(const RunRequest& request, Sink& out, Sink& errors, const PlcConnector& connector);

/// The same on the connections `connectors` make, an S7 one or an OPC UA one
/// as the profile says (scripted, in tests).
RunResult Run(const RunRequest& request, Sink& out, Sink& errors, const Connectors& connectors);

}  // namespace tolvimark
