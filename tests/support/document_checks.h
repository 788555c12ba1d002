// document_checks.h -- the Prometheus and JSON documents checked by the real
// parsers: promtool and Python's json module.
#pragma once

#include <string>

namespace testing_support {

/// Checks a Prometheus text document with `promtool check metrics`, lint
/// rules included; fails the test when promtool does not accept it.
void ExpectPromtoolAccepts(const std::string& document);

/// Checks that a document is one JSON object and nothing else, strictly:
/// valid UTF-8, no NaN or Infinity (support/check_json.py); fails the test
/// otherwise.
void ExpectJsonObject(const std::string& document);

}  // namespace testing_support
