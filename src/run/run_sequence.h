// run_sequence.h -- a run from the accepted profile to its end: announce,
// connect, read the clock and the items, describe, close.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/run_summary.h"
#include "plc/connection.h"
#include "plc/ua_connection.h"

namespace tolvimark {

class DocumentWriter;
class Trace;
struct ConnectionSettings;
struct Profile;
struct RunOptions;

/// Carries the run from the accepted `profile` and its connection `settings`
/// to its end: the trace's announcement, the connection, the clock, the
/// items, the description, the document's end, the trace closed. The
/// document goes to `writer`; `connector` makes the connection.
RunSummary RunSensor(const Profile& profile, const ConnectionSettings& settings, const RunOptions& options,
                     Trace& trace, DocumentWriter& writer, const PlcConnector& connector);

/// The same for either protocol: an OPC UA profile's run on the connection
/// `connectors.ua` makes, any other on `connectors.plc`'s.
RunSummary RunSensor(const Profile& profile, const ConnectionSettings& settings, const RunOptions& options,
                     Trace& trace, DocumentWriter& writer, const Connectors& connectors);

/// The trace's summary of the argument text.
std::string ParameterSummary(std::string_view argumentText, std::string_view profileName);

/// The label that ends the closing description: the first word after the
/// profile name, cut to 99 characters (with `wholeCharacters`, never inside
/// a UTF-8 character).
std::string DescriptionLabel(std::string_view argumentText, bool wholeCharacters = false);

}  // namespace tolvimark
