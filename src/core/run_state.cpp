// run_state.cpp -- the run's record of this process.
#include "core/run_state.h"

RunState g_run;

void InitRunState() { g_run = RunState(); }
