// prometheus_writer.cpp -- the Prometheus dialect: text exposition format
// 0.0.4, each metric family with its HELP and TYPE lines, LF line ends;
// every sample labelled with the profile and the selection, so that the
// documents of one profile's selections never share a series (the
// exporter's probes leave the profile out: the scrape names the module).
#include <map>
#include <string_view>
#include <vector>

#include "output/texts.h"
#include "output/whole_document.h"
#include "text/text.h"

namespace {

// One metric family: its samples, each the text inside the braces and the value.
class Family {
 public:
  Family(std::string_view name, std::string_view help) : name_(name), help_(help) {}

  // Two samples with the same labels would be one series twice, which a
  // scraper refuses: a repeated label set gets occurrence="2", "3" and so on.
  void Add(const std::string& labels, std::string_view value) {
    const int occurrence = ++seen_[labels];
    std::string sample = name_ + "{" + labels;
    if (occurrence > 1) sample += ",occurrence=\"" + std::to_string(occurrence) + "\"";
    samples_.push_back(sample.append("} ").append(value).append("\n"));
  }

  // The family's lines; none for a family without samples.
  std::string Lines() const {
    if (samples_.empty()) return {};
    std::string lines = "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " gauge\n";
    for (const std::string& sample : samples_) lines += sample;
    return lines;
  }

 private:
  std::string name_;
  std::string help_;
  std::map<std::string, int> seen_;
  std::vector<std::string> samples_;
};

std::string Label(std::string_view name, std::string_view value) {
  return "," + std::string(name) + "=\"" + PrometheusLabelValue(value) + "\"";
}

class PrometheusWriter final : public WholeDocumentWriter {
 public:
  PrometheusWriter(Sink& out, std::string_view profile) : WholeDocumentWriter(out), profile_(profile) {}

  void WithoutProfileLabel() override { profileLabel_ = false; }

 protected:
  // tolvimark_value per channel, tolvimark_state per channel with ranges,
  // tolvimark_up, tolvimark_errors, tolvimark_error_info per error record,
  // tolvimark_plc_info, tolvimark_text_info per text the PLC holds and
  // tolvimark_description_info. A point in time and a time of day are their
  // value alone: their stamp as a label would start a new series at every
  // change, and the age in the value gives it (time() - tolvimark_value).
  std::string DocumentText(const CollectedDocument& document) const override {
    Family values(
        "tolvimark_value",
        "Value of each channel the PLC sensor read. PLC counters wrap and reset, so they are gauges.");
    Family states("tolvimark_state",
                  "State of each channel with warning or critical ranges: 0 ok, 1 warning, 2 critical.");
    Family up("tolvimark_up",
              "1 when the connection to the PLC stood, 0 when it failed or the run was aborted.");
    Family errors("tolvimark_errors", "Number of error records the run reported.");
    Family errorInfo(
        "tolvimark_error_info",
        "One sample per error record the run reported: its text, and the channel of an item's error, as labels.");
    Family identity("tolvimark_plc_info", "Identity of the PLC's CPU: its order number and firmware version.");
    Family texts("tolvimark_text_info",
                 "One sample per text the PLC holds: the channel and its text as labels.");
    Family description("tolvimark_description_info",
                       "The run's closing description, written when no error was reported.");

    // Label() writes the comma before each label; the first one has none.
    const std::string profileLabel =
        (profileLabel_ ? "profile=\"" + PrometheusLabelValue(profile_) + "\"" + Label("select", document.selection)
                       : Label("select", document.selection).substr(1));
    int errorCount = 0;
    for (const DocumentRecord& record : document.records) {
      switch (record.kind) {
        case DocumentRecord::Kind::Channel: {
          const Item& item = *record.channel.item;
          values.Add(profileLabel + Label("channel", item.name) + Label("unit", item.unit),
                     FormatValue(record.channel.value, RealForm::Shortest));
          if (item.thresholds.Any()) {
            states.Add(profileLabel + Label("channel", item.name),
                       std::to_string(static_cast<int>(record.channel.state)));
          }
          break;
        }
        case DocumentRecord::Kind::Error:
          ++errorCount;
          // An item's error carries its channel; the run's own errors have none.
          errorInfo.Add(profileLabel + (record.errorChannel.empty() ? "" : Label("channel", record.errorChannel)) +
                            Label("text", TrimText(record.text)),
                        "1");
          break;
        case DocumentRecord::Kind::Identity:
          identity.Add(profileLabel + Label("order_number", record.textReading.orderNumber) +
                           Label("firmware", record.textReading.firmware),
                       "1");
          break;
        case DocumentRecord::Kind::Text:
          texts.Add(profileLabel + Label("channel", record.textReading.item->name) +
                        Label("text", record.textReading.text),
                    "1");
          break;
        case DocumentRecord::Kind::Description:
          description.Add(profileLabel + Label("text", TrimText(record.text)), "1");
          break;
      }
    }
    const bool connected = !document.connectionFailed && !document.aborted && !document.startupError;
    up.Add(profileLabel, connected ? "1" : "0");
    errors.Add(profileLabel, std::to_string(errorCount));
    return values.Lines() + states.Lines() + up.Lines() + errors.Lines() + errorInfo.Lines() +
           identity.Lines() + texts.Lines() + description.Lines();
  }

 private:
  std::string profile_;
  bool profileLabel_ = true;
};

}  // namespace

std::string PrometheusLabelValue(std::string_view text) {
  std::string escaped;
  for (const char c : Utf8Text(text)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::unique_ptr<DocumentWriter> MakePrometheusWriter(Sink& out, std::string_view profile) {
  return std::make_unique<PrometheusWriter>(out, profile);
}
