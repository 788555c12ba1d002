// information.cpp -- the executables' --help and --version.
#include "run/information.h"

#include "core/version.h"
#include "output/sink.h"

namespace {

struct DialectFacts {
  std::string_view executable;
  std::string_view document;
  std::string_view exitStatus;
};

DialectFacts FactsOf(OutputDialect dialect) {
  constexpr std::string_view kWritesAlways =
      "Exit status: 0 for every document it writes, errors included; 1 when the run\n"
      "could not go on at all (a malformed number, an unreadable profile), with the\n"
      "message on standard error.\n";
  constexpr std::string_view kDocumentAlways =
      "Exit status: 0 whenever it wrote its document, also for a failure, which the\n"
      "document carries; 1 only when standard output fails. Nothing goes to\n"
      "standard error.\n";
  switch (dialect) {
    case OutputDialect::Xml:
      return {"tolvimark", "PRTG's EXE/XML result document", kWritesAlways};
    case OutputDialect::MessageStatistic:
      return {"tolvimark-msgstat", "Message/Statistic line pairs", kWritesAlways};
    case OutputDialect::ConText:
      return {"tolvimark-context", "ConText lines", kWritesAlways};
    case OutputDialect::Nagios:
      return {"tolvimark-nagios", "a Nagios plugin's status line, performance data and long output",
              "Exit status: the plugin's status: 0 OK, 1 WARNING (errors of some items, a value\n"
              "in its warning range), 2 CRITICAL (no connection, an aborted run, a value in\n"
              "its critical range), 3 UNKNOWN (no or an invalid profile, a run that cannot\n"
              "go on, and --help and --version).\n"};
    case OutputDialect::Prometheus:
      return {"tolvimark-prom", "Prometheus text exposition format 0.0.4", kDocumentAlways};
    case OutputDialect::Json:
      break;
  }
  return {"tolvimark-json", "one JSON object", kDocumentAlways};
}

}  // namespace

std::string HelpText(OutputDialect dialect) {
  const DialectFacts facts = FactsOf(dialect);
  std::string text = "Usage: " + std::string(facts.executable) + " PROFILE [Slct=SELECTION] [LABEL] [Profiler.Prf]\n";
  text += "Reads the values PROFILE names from one S7 PLC or LOGO! over Snap7 and writes\n";
  text += "them as " + std::string(facts.document) + ".\n\n";
  text +=
      "  PROFILE          the profile: its name in the working directory, or an\n"
      "                   absolute path\n"
      "  Slct=SELECTION   the item lines to report: All, or those that contain\n"
      "                   SELECTION; without it none (a connection check)\n"
      "  LABEL            the first word after the profile ends the description\n"
      "  Profiler.Prf     write the trace Profiler.Trc into the working directory\n"
      "  --help, -h       show this text\n"
      "  --version, -V    show the version\n\n";
  text += facts.exitStatus;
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
  return dialect == OutputDialect::Nagios ? 3 : 0;
}
