// process.cpp -- what both branches of the process runner share.
#include "support/process.h"

using namespace tolvimark;

namespace tolvimark::testing_support {

ProcessResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory) {
  ChildProcess child(program, arguments, directory);
  return child.Wait();
}

std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace tolvimark::testing_support
