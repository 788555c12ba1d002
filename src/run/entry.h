// entry.h -- the process entry shared by the sensor executables.
#pragma once

#include "core/dialect.h"

/// Runs the sensor for the command line and returns the exit status: 0 for
/// every run that ends on its own paths (the Nagios dialect: its status, 0
/// to 3), 1 on the unhandled-failure path (Nagios: 3).
int RunProcess(int argc, char** argv, OutputDialect dialect);
