// sandbox.cpp -- temporary directories, files, executable paths and the
// XML check shared by the test suites.
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace tolvimark;

namespace fs = std::filesystem;

namespace tolvimark::testing_support {

namespace {

fs::path OwnDirectory() {
#ifdef _WIN32
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return fs::path(std::string(path, length)).parent_path();
#else
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

int ProcessId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace

Sandbox::Sandbox() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  dir_ = fs::temp_directory_path() / ("tolvimark-test-" + std::to_string(ProcessId()) + "-" +
                                      std::to_string(counter++) + "-" + std::to_string(stamp % 1000000));
  fs::create_directories(dir_);
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void Sandbox::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream file(dir_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << "cannot write " << (dir_ / name).string();
}

std::string Sandbox::Read(const std::string& name) const { return ReadFileBytes(dir_ / name); }

bool Sandbox::Exists(const std::string& name) const { return fs::exists(dir_ / name); }

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string ExecutablePath(std::string_view name) {
#ifdef _WIN32
  return (OwnDirectory() / (std::string(name) + ".exe")).string();
#else
  return (OwnDirectory() / std::string(name)).string();
#endif
}

ProcessResult RunSensorIn(const Sandbox& sandbox, std::string_view name,
                          const std::vector<std::string>& arguments) {
  return RunChild(ExecutablePath(name), arguments, sandbox.DirText());
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string CrLfText(std::string_view text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::vector<std::string> SplitCrLf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "text does not end in CR LF: " << text;
      break;
    }
    const std::string_view line = text.substr(0, end);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "stray CR or LF in line: " << line;
    lines.emplace_back(line);
    text.remove_prefix(end + 2);
  }
  return lines;
}

std::vector<std::string> TraceMessages(const Sandbox& sandbox) {
  // The stamp alone is matched: the regex engine recurses once per character,
  // and a dump of a long value is a line of 100 000 characters.
  static const std::regex stamp("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ");
  std::vector<std::string> messages;
  for (const std::string& line : SplitCrLf(sandbox.Read("Profiler.Trc"))) {
    EXPECT_TRUE(std::regex_match(line.substr(0, 9), stamp)) << line;
    messages.push_back(line.substr(9));
  }
  return messages;
}

void ExpectWellFormedXml(const std::string& document) {
#ifdef _WIN32
  // Under Wine a Windows program cannot run the host's parser. The document
  // goes into a spool folder, and the suite's last test runs xmllint over it.
  static std::atomic<int> counter{0};
  const fs::path spool = TOLVIMARK_XML_SPOOL;
  fs::create_directories(spool);
  std::ofstream file(
      spool / ("document-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++) + ".xml"),
      std::ios::binary);
  file.write(document.data(), static_cast<std::streamsize>(document.size()));
  EXPECT_TRUE(file.good()) << "cannot spool the document for the XML check";
#else
  Sandbox scratch;
  scratch.Write("document.xml", document);
  const ProcessResult check =
      RunChild("/usr/bin/xmllint", {"--noout", (scratch.Dir() / "document.xml").string()}, scratch.DirText());
  EXPECT_EQ(check.exitCode, 0) << "not well-formed XML:\n" << document << "\nxmllint: " << check.err;
#endif
}

}  // namespace tolvimark::testing_support
