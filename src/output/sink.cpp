// sink.cpp -- the process's standard output and standard error as sinks.
#include "output/sink.h"

#include <cstdio>

#include "platform/platform.h"

namespace tolvimark {

void StandardOutputSink::Write(std::string_view bytes) { platform::WriteStandardOutput(bytes); }

void StandardOutputSink::Flush() noexcept { std::fflush(stdout); }

void StandardErrorSink::Write(std::string_view bytes) { platform::WriteStandardError(bytes); }

}  // namespace tolvimark
