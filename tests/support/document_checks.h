// document_checks.h -- the Prometheus and JSON documents checked by the real
// parsers: promtool and Python's json module; a document of any dialect by
// the parser of its own.
#pragma once

#include <string>

#include "core/dialect.h"

namespace tolvimark::testing_support {

/// Checks a Prometheus text document with `promtool check metrics`, lint
/// rules included; fails the test when promtool does not accept it.
void ExpectPromtoolAccepts(const std::string& document);

/// Checks that a document is one JSON object and nothing else, strictly:
/// valid UTF-8, no NaN or Infinity (support/check_json.py); fails the test
/// otherwise.
void ExpectJsonObject(const std::string& document);

/// Checks a document of `dialect` with the real parser of the monitor that
/// reads it: xmllint, promtool, Python's json module. The line dialects and
/// the Nagios plugin's output have none (e2e/dialects_test.cpp parses the
/// performance data).
void ExpectParsedAsItsDialect(OutputDialect dialect, const std::string& document);

}  // namespace tolvimark::testing_support
