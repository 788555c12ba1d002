// entry.h -- the process entry shared by the three sensor executables.
#pragma once

#include "core/dialect.h"

/// Runs the sensor for the command line and returns the exit status: 0 for
/// every run that ends on its own paths, 1 on the unhandled-failure path.
int RunProcess(int argc, char** argv, OutputDialect dialect);
