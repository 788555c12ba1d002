// information.cpp -- the executables' --help and --version.
#include "run/information.h"

#include "core/version.h"
#include "output/sink.h"

namespace tolvimark {

namespace {

// The row of `dialect` in the table of dialects.
const DialectRow& RowOf(OutputDialect dialect) {
  for (const DialectRow& row : kDialects) {
    if (row.dialect == dialect) return row;
  }
  return kDialects.front();  // every dialect has its row
}

std::string_view ExitStatusText(ExitStatusRule rule) {
  switch (rule) {
    case ExitStatusRule::Writes:
      return "Exit status: 0 for every document it writes, errors included; 1 when the run\n"
             "could not go on at all (a malformed number, an unreadable profile), with the\n"
             "message on standard error.\n";
    case ExitStatusRule::Document:
      return "Exit status: 0 whenever it wrote its document, also for a failure, which the\n"
             "document carries; 1 only when standard output fails. Nothing goes to\n"
             "standard error.\n";
    case ExitStatusRule::Plugin:
      break;
  }
  return "Exit status: the plugin's status: 0 OK, 1 WARNING (errors of some items, a value\n"
         "in its warning range), 2 CRITICAL (no connection, an aborted run, a value in\n"
         "its critical range), 3 UNKNOWN (no or an invalid profile, a run that cannot\n"
         "go on, and --help and --version).\n";
}

}  // namespace

std::string HelpText(OutputDialect dialect) {
  const DialectRow& row = RowOf(dialect);
  std::string text = "Usage: " + std::string(row.executable) + " PROFILE [Slct=SELECTION] [LABEL] [Profiler.Prf]\n";
  text += "Reads the values PROFILE names from one S7 PLC or LOGO! over Snap7 and writes\n";
  text += "them as " + std::string(row.document) + ".\n\n";
  text +=
      "  PROFILE          the profile: its name in the working directory, or an\n"
      "                   absolute path\n"
      "  Slct=SELECTION   the item lines to report: All, or those that contain\n"
      "                   SELECTION; without it none (a connection check)\n"
      "  LABEL            the first word after the profile ends the description\n"
      "  Profiler.Prf     write the trace Profiler.Trc into the working directory\n"
      "  --help, -h       show this text\n"
      "  --version, -V    show the version\n\n";
  text += ExitStatusText(row.exitStatus);
  text += "\nSee tolvimark(1), tolvimark.prf(5) and the README.\n";
  return text;
}

std::string VersionText() {
  return "tolvimark " + std::string(kVersion) + "\nSnap7 " + std::string(kSnap7Version) + "\n";
}

std::optional<int> AnswerInformationRequest(const std::vector<std::string>& arguments, OutputDialect dialect,
                                            Sink& out) {
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments.front();
  std::string text;
  if (first == "--help" || first == "-h") {
    text = HelpText(dialect);
  } else if (first == "--version" || first == "-V") {
    text = VersionText();
  } else {
    return std::nullopt;
  }
  out.Write(text);
  // A plugin that tells nothing of the PLC is UNKNOWN, as the plugin guidelines ask.
  return RowOf(dialect).exitStatus == ExitStatusRule::Plugin ? 3 : 0;
}

}  // namespace tolvimark
