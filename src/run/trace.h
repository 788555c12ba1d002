// trace.h -- the trace file Profiler.Trc: one time-stamped line per event of
// a run, written only when the argument text asks for it.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

/// Creates (or empties) Profiler.Trc in the base directory. When it cannot,
/// writes "* Trace-File failed...", waits a second and returns false: the
/// run is over.
bool OpenTrace();

/// Writes "hh:mm:ss message" while the trace is open; nothing otherwise.
void WriteTrace(std::string_view message);

/// Closes the trace file when it is open.
void CloseTrace();

/// One trace line, without its line end: the time, one blank, the message.
std::string TraceLine(const DateTime& time, std::string_view message);
