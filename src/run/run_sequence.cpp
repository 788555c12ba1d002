// run_sequence.cpp -- the sequence of a run once its profile is accepted.
#include "run/run_sequence.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/run_state.h"
#include "core/trace.h"
#include "output/document_writer.h"
#include "plc/client.h"
#include "plc/connect.h"
#include "plc/read_item.h"
#include "text/text.h"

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

void ReleaseClientAndTrace(std::unique_ptr<TS7Client>& client) {
  g_run.trace.Write("SPS Ending Connection...");
  client.reset();
  g_run.trace.Close();
}

// Hands the readings to the writer, noting whether an error was among them.
class NotedReadings final : public ReadingSink {
 public:
  explicit NotedReadings(DocumentWriter& writer) : writer_(writer) {}

  void Channel(const ChannelReading& reading) override { writer_.Channel(reading); }
  void Text(const TextReading& reading) override { writer_.Text(reading); }
  void Error(const ErrorRecord& record) override {
    errorReported_ = true;
    writer_.Error(record);
  }
  void Abort(std::string_view message) override {
    errorReported_ = true;
    writer_.Abort(message);
  }

  bool ErrorReported() const { return errorReported_; }

 private:
  DocumentWriter& writer_;
  bool errorReported_ = false;
};

}  // namespace

void RunSensor(DocumentWriter& writer) {
  g_run.trace.Write("ZRV " + std::string(kProgramName) + " Ver " + std::string(kVersion) + " / " +
                    std::string(kVersionDate));
  g_run.trace.Write("ZRV Params: " + ParameterSummary(g_run.argumentText, g_run.profileName));
  g_run.trace.Write("ZRV IP=" + g_run.ipAddress + ",SPS=" + g_run.plcType);
  g_run.trace.Write("SPS Starting Connection...");
  auto client = std::make_unique<TS7Client>();
  const bool statesShown =
      std::any_of(g_run.items.begin(), g_run.items.end(), [](const Item& item) { return item.rangesGiven; });
  writer.Start({statesShown});

  NotedReadings readings(writer);
  const PlcReport report{g_run.trace, readings};
  DocumentEnd end;
  if (ConnectPlc(*client, report)) {
    // A LOGO! has no clock to read.
    std::optional<DateTime> plcClock = kZeroDateTime;
    if (g_run.plcKind != PlcKind::Logo) plcClock = ReadClock(*client, report);
    if (!plcClock) {
      // The abort record ended the document.
      client->Disconnect();
      ReleaseClientAndTrace(client);
      return;
    }
    ReadItems(*client, g_run.items, g_run.requestMode, *plcClock, report);
    if (!readings.ErrorReported()) {
      writer.Description("(SPS) " + g_run.description + ": Counter-Values for " +
                         DescriptionLabel(g_run.argumentText, writer.CutsWholeCharacters()));
    }
    // A connection that failed during the run failed all the same, whatever
    // was read before.
    end.connectionFailed = client->ConnectionFailure() != 0;
    client->Disconnect();
  } else {
    end.connectionFailed = true;
  }
  writer.End(end);
  ReleaseClientAndTrace(client);
}
