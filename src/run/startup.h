// startup.h -- the start of a run: text formats, the argument text, the base
// directory, the profile path, the selection and the trace switch.
#pragma once

#include <string>
#include <string_view>
#include <vector>


class DocumentWriter;

/// Runs the whole of one run for the command-line `arguments` (argument 1
/// first, the program name left out), writing its document with `writer`.
/// Returns when the run is over; failures it does not handle are thrown.
void StartRun(const std::vector<std::string>& arguments, DocumentWriter& writer);

/// Arguments 1 to 5 joined by blanks, skipping empty ones and trimming as it goes.
std::string JoinArguments(const std::vector<std::string>& arguments);

/// The selection that "Slct=" names in the argument text; empty without one.
std::string TakeSelection(std::string_view argumentText);
