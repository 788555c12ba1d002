// server.h -- the exporter as a process: its flags, web configuration,
// profiles, HTTP servers and signals.
#pragma once

#include <string>
#include <vector>

#include "exporter/prober.h"

namespace tolvimark {

namespace exporter {

/// Runs the exporter until SIGTERM or SIGINT, each probe a run of the sensor
/// by `run`; returns the exit status (0; 1 when an address cannot be bound;
/// 2 for a bad flag or web configuration).
int RunExporter(const std::vector<std::string>& arguments, SensorRun run);

}  // namespace exporter

}  // namespace tolvimark
