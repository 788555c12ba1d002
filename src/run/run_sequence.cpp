// run_sequence.cpp -- the sequence of a run once its profile is accepted.
#include "run/run_sequence.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>

#include "model/profile_header.h"
#include "core/run_options.h"
#include "core/trace.h"
#include "core/version.h"
#include "output/document_writer.h"
#include "plc/connect.h"
#include "plc/plc_clock.h"
#include "plc/read_items.h"
#include "plc/read_nodes.h"
#include "text/text.h"

namespace tolvimark {

std::string ParameterSummary(std::string_view argumentText, std::string_view profileName) {
  std::string_view s = Before(Before(argumentText, " #"), " (");
  if (s.starts_with("(Par")) return {};
  if (s.starts_with(kTraceSwitch)) {
    return std::string(profileName) + std::string(Mid(s, kTraceSwitch.size() + 1, kMaxValueLength));
  }
  return std::string(s);
}

std::string DescriptionLabel(std::string_view argumentText, bool wholeCharacters) {
  const std::size_t blank = argumentText.find(' ');
  const std::size_t from = blank == std::string_view::npos ? 1 : blank + 2;
  const std::string_view t = CutText(argumentText, from, kMaxValueLength, wholeCharacters);
  return std::string(Before(t, " "));
}

namespace {

// Program name and version date; shown in the trace only, with kVersion,
// which the build takes from the project's version.
constexpr std::string_view kProgramName = "Tolvimark";
constexpr std::string_view kVersionDate = "18.01.22";

void ReleaseConnectionAndTrace(std::unique_ptr<PlcConnection>& connection, Trace& trace) {
  trace.Write("SPS Ending Connection...");
  connection.reset();
  trace.Close();
}

// Hands the readings to the writer, noting the errors among them in the
// run's summary.
class NotedReadings final : public ReadingSink {
 public:
  NotedReadings(DocumentWriter& writer, RunSummary& summary) : writer_(writer), summary_(summary) {}

  void Channel(const ChannelReading& reading) override { writer_.Channel(reading); }
  void Text(const TextReading& reading) override { writer_.Text(reading); }
  void Error(const ErrorRecord& record) override {
    summary_.errors.push_back(record.kind);
    writer_.Error(record);
  }
  void Abort(std::string_view message) override {
    summary_.aborted = true;
    writer_.Abort(message);
  }

  bool ErrorReported() const { return summary_.aborted || !summary_.errors.empty(); }

 private:
  DocumentWriter& writer_;
  RunSummary& summary_;
};

// An OPC UA profile's run, from its connection on: the same records in the
// same order as an S7 run's.
RunSummary RunOverUa(const Profile& profile, const ConnectionSettings& settings, const RunOptions& options,
                     Trace& trace, DocumentWriter& writer, const UaConnector& connector) {
  const ProfileHeader& header = profile.header;
  std::unique_ptr<UaConnection> connection = connector(trace);
  DocumentStart start;
  start.statesShown = std::any_of(profile.items.begin(), profile.items.end(),
                                  [](const Item& item) { return item.rangesGiven; });
  start.trace = &trace;
  start.itemErrorsAsChannel = header.onErrorText == "Channel";
  writer.Start(start);

  RunSummary summary;
  NotedReadings readings(writer, summary);
  const PlcReport report{trace, readings};
  DocumentEnd end;
  // An array value's elements, as items the readings point at until the end.
  std::deque<Item> elements;
  if (ConnectUa(*connection, settings, report)) {
    summary.connected = true;
    ReadNodes(*connection, profile.items, elements, report);
    if (!readings.ErrorReported()) {
      writer.Description("(SPS) " + header.description + ": Counter-Values for " +
                         DescriptionLabel(options.argumentText, writer.CutsWholeCharacters()));
    }
    end.connectionFailed = connection->ConnectionFailed();
    connection->Disconnect();
  } else {
    end.connectionFailed = true;
  }
  if (end.connectionFailed) summary.connected = false;
  writer.End(end);
  trace.Write("SPS Ending Connection...");
  connection.reset();
  trace.Close();
  return summary;
}

}  // namespace

RunSummary RunSensor(const Profile& profile, const ConnectionSettings& settings, const RunOptions& options,
                     Trace& trace, DocumentWriter& writer, const Connectors& connectors) {
  if (settings.protocol != Protocol::OpcUa) {
    return RunSensor(profile, settings, options, trace, writer, connectors.plc);
  }
  const ProfileHeader& header = profile.header;
  trace.Write("ZRV " + std::string(kProgramName) + " Ver " + std::string(kVersion) + " / " +
              std::string(kVersionDate));
  trace.Write("ZRV Params: " + ParameterSummary(options.argumentText, header.profileName));
  trace.Write("ZRV IP=" + header.ipAddress + ",SPS=" + header.plcType);
  trace.Write("SPS Starting Connection...");
  return RunOverUa(profile, settings, options, trace, writer, connectors.ua);
}

RunSummary RunSensor(const Profile& profile, const ConnectionSettings& settings, const RunOptions& options,
                     Trace& trace, DocumentWriter& writer, const PlcConnector& connector) {
  const ProfileHeader& header = profile.header;
  trace.Write("ZRV " + std::string(kProgramName) + " Ver " + std::string(kVersion) + " / " +
              std::string(kVersionDate));
  trace.Write("ZRV Params: " + ParameterSummary(options.argumentText, header.profileName));
  trace.Write("ZRV IP=" + header.ipAddress + ",SPS=" + header.plcType);
  trace.Write("SPS Starting Connection...");
  std::unique_ptr<PlcConnection> connection = connector();
  const bool statesShown = std::any_of(profile.items.begin(), profile.items.end(),
                                       [](const Item& item) { return item.rangesGiven; });
  DocumentStart start;
  start.statesShown = statesShown;
  start.trace = &trace;
  start.itemErrorsAsChannel = header.onErrorText == "Channel";
  writer.Start(start);

  RunSummary summary;
  NotedReadings readings(writer, summary);
  const PlcReport report{trace, readings};
  DocumentEnd end;
  if (ConnectPlc(*connection, settings, report)) {
    summary.connected = true;
    // A LOGO! has no clock to read.
    std::optional<PlcClock> plcClock = PlcClock{};
    if (settings.kind != PlcKind::Logo) plcClock = ReadClock(*connection, report);
    if (!plcClock) {
      // The abort record ended the document.
      connection->Disconnect();
      ReleaseConnectionAndTrace(connection, trace);
      return summary;
    }
    ReadItems(*connection, profile.items, settings.requestMode, *plcClock, report);
    if (!readings.ErrorReported()) {
      writer.Description("(SPS) " + header.description + ": Counter-Values for " +
                         DescriptionLabel(options.argumentText, writer.CutsWholeCharacters()));
    }
    // A connection that failed during the run failed all the same, whatever
    // was read before.
    end.connectionFailed = connection->ConnectionFailed();
    connection->Disconnect();
  } else {
    end.connectionFailed = true;
  }
  if (end.connectionFailed) summary.connected = false;
  writer.End(end);
  ReleaseConnectionAndTrace(connection, trace);
  return summary;
}

}  // namespace tolvimark
