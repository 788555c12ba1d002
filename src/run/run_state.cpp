// run_state.cpp -- the run's record of this process.
#include "run/run_state.h"

#include "plc/client.h"

RunState g_run;

RunState::RunState() = default;
RunState::~RunState() = default;
RunState& RunState::operator=(RunState&&) noexcept = default;

void InitRunState() { g_run = RunState(); }
