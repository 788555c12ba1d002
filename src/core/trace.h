// trace.h -- the trace file Profiler.Trc: one time-stamped line per event of
// a run, written only when the argument text asks for it.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

/// The argument that switches the trace on; it is found anywhere in the
/// argument text.
inline constexpr std::string_view kTraceSwitch = "Profiler.Prf";

/// Creates (or empties) Profiler.Trc in the base directory and sets
/// traceEnabled. False when it cannot.
bool OpenTrace();

/// Writes "hh:mm:ss message" while the trace is open; nothing otherwise.
void WriteTrace(std::string_view message);

/// Closes the trace file when it is open.
void CloseTrace();

/// One trace line, without its line end: the time, one blank, the message.
std::string TraceLine(const DateTime& time, std::string_view message);
