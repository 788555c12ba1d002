// entry.h -- the process entry shared by the sensor executables.
#pragma once

#include "core/dialect.h"

namespace tolvimark {

/// Runs the sensor once for the command line on standard output and
/// standard error, and returns the exit status (see Run).
int RunProcess(int argc, char** argv, OutputDialect dialect);

}  // namespace tolvimark
