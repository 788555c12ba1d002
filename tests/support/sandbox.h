// sandbox.h -- what the tests share: a temporary directory of a test's own,
// file helpers, the paths of the built executables, and document checks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace tolvimark::testing_support {

/// A fresh temporary directory, removed with the object.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  /// The directory as a native path text.
  std::string DirText() const { return dir_.string(); }
  /// Writes `bytes` to the file `name` inside the sandbox.
  void Write(const std::string& name, std::string_view bytes) const;
  /// The bytes of the file `name` inside the sandbox.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::filesystem::path dir_;
};

/// The bytes of a file.
std::string ReadFileBytes(const std::filesystem::path& path);

/// The path of a built executable, which lives beside the test binary
/// (".exe" is added on Windows).
std::string ExecutablePath(std::string_view name);

/// Runs the sensor `name` with `arguments` in the sandbox's directory.
ProcessResult RunSensorIn(const Sandbox& sandbox, std::string_view name,
                          const std::vector<std::string>& arguments);

/// Lines joined with CR LF after each, as the sensor writes them.
std::string CrLf(const std::vector<std::string>& lines);
/// `text` with CR LF for each of its LF line ends: a document of CR LF lines
/// written as a raw string literal.
std::string CrLfText(std::string_view text);

/// Splits a text whose every line ends in CR LF; a line end of any other
/// form fails the current test.
std::vector<std::string> SplitCrLf(std::string_view text);

/// The messages of the trace file in the sandbox, their time stamps set
/// aside; every line must start with "hh:mm:ss ".
std::vector<std::string> TraceMessages(const Sandbox& sandbox);

/// Checks a document with a real XML parser (xmllint); fails the test when
/// it is not well-formed.
void ExpectWellFormedXml(const std::string& document);

}  // namespace tolvimark::testing_support
