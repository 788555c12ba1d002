// startup.h -- the start of a run: text formats, the argument text, the base
// directory, the profile path, the selection and the trace switch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace tolvimark {

class DocumentWriter;

/// Runs the whole of the run `request` asks for, writing its document with
/// `writer`, on the connections `connectors` make. Returns the run's summary
/// when the run is over; failures it does not handle are thrown.
RunSummary StartRun(const RunRequest& request, DocumentWriter& writer, const Connectors& connectors);

/// Arguments 1 to 5 joined by blanks, skipping empty ones and trimming as it goes.
std::string JoinArguments(const std::vector<std::string>& arguments);

/// The selection that "Slct=" names in the argument text; empty without one.
std::string TakeSelection(std::string_view argumentText);

}  // namespace tolvimark
