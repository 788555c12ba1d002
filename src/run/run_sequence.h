// run_sequence.h -- a run from the accepted profile to its end: announce,
// connect, read the clock and the items, describe, close.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class DocumentWriter;

/// Carries the run from the accepted profile to its end, writing its
/// document with `writer`.
void RunSensor(DocumentWriter& writer);

/// The trace's summary of the argument text.
std::string ParameterSummary(std::string_view argumentText, std::string_view profileName);

/// The label that ends the closing description: the first word after the
/// profile name, cut to 99 characters (with `wholeCharacters`, never inside
/// a UTF-8 character).
std::string DescriptionLabel(std::string_view argumentText, bool wholeCharacters = false);
