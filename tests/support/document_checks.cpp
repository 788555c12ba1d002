// document_checks.cpp -- promtool and Python's json module on the documents
// of the tests; under Wine the documents are spooled for the suite's last
// test, as the XML documents are.
#include "support/document_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "support/sandbox.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tolvimark;

namespace fs = std::filesystem;

namespace tolvimark::testing_support {

namespace {

#ifdef _WIN32
// A Windows program under Wine cannot start the host's programs: the document
// goes into the spool folder, and check-document-spool.sh checks it at the end.
void Spool(const std::string& document, const std::string& extension) {
  static std::atomic<int> counter{0};
  const fs::path spool = TOLVIMARK_XML_SPOOL;
  fs::create_directories(spool);
  std::ofstream file(spool / ("document-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(counter++) + extension),
                     std::ios::binary);
  file.write(document.data(), static_cast<std::streamsize>(document.size()));
  EXPECT_TRUE(file.good()) << "cannot spool the document for its check";
}
#endif

}  // namespace

void ExpectPromtoolAccepts(const std::string& document) {
#ifdef _WIN32
  Spool(document, ".prom");
#else
  Sandbox scratch;
  scratch.Write("metrics.prom", document);
  const ProcessResult check = RunChild(
      "/bin/sh", {"-c", "exec promtool check metrics <\"$0\"", (scratch.Dir() / "metrics.prom").string()},
      scratch.DirText());
  EXPECT_EQ(check.exitCode, 0) << "promtool refuses:\n"
                               << document << "\npromtool: " << check.out << check.err;
#endif
}

void ExpectJsonObject(const std::string& document) {
#ifdef _WIN32
  Spool(document, ".json");
#else
  Sandbox scratch;
  scratch.Write("document.json", document);
  const ProcessResult check =
      RunChild("/usr/bin/python3", {TOLVIMARK_CHECK_JSON, (scratch.Dir() / "document.json").string()},
               scratch.DirText());
  EXPECT_EQ(check.exitCode, 0) << "not one JSON object:\n" << document << "\n" << check.out << check.err;
#endif
}

void ExpectParsedAsItsDialect(OutputDialect dialect, const std::string& document) {
  switch (dialect) {
    case OutputDialect::Xml:
      ExpectWellFormedXml(document);
      break;
    case OutputDialect::Prometheus:
      ExpectPromtoolAccepts(document);
      break;
    case OutputDialect::Json:
      ExpectJsonObject(document);
      break;
    case OutputDialect::MessageStatistic:
    case OutputDialect::ConText:
    case OutputDialect::Nagios:
      break;
  }
}

}  // namespace tolvimark::testing_support
