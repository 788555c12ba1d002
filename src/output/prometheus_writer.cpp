// prometheus_writer.cpp -- the Prometheus dialect: text exposition format
// 0.0.4 (prometheus_text.h), the families of its table that have samples;
// every sample labelled with the profile and the selection, so that the
// documents of one profile's selections never share a series (the
// exporter's probes leave the profile out: the scrape names the module).
#include <string_view>

#include "output/prometheus_text.h"
#include "output/texts.h"
#include "output/whole_document.h"
#include "text/text.h"

namespace tolvimark {

namespace {

using prometheus::Family;
using prometheus::FamilySamples;

// One label with the comma before it.
std::string Label(std::string_view name, std::string_view value) {
  return "," + prometheus::Label(name, value);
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
    FamilySamples values(Family("tolvimark_value"));
    FamilySamples states(Family("tolvimark_state"));
    FamilySamples up(Family("tolvimark_up"));
    FamilySamples errors(Family("tolvimark_errors"));
    FamilySamples errorInfo(Family("tolvimark_error_info"));
    FamilySamples identity(Family("tolvimark_plc_info"));
    FamilySamples texts(Family("tolvimark_text_info"));
    FamilySamples description(Family("tolvimark_description_info"));

    // Label() writes the comma before each label; the first one has none.
    const std::string profileLabel =
        (profileLabel_ ? prometheus::Label("profile", profile_) + Label("select", document.selection)
                       : prometheus::Label("select", document.selection));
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
          errorInfo.Add(profileLabel +
                            (record.errorChannel.empty() ? "" : Label("channel", record.errorChannel)) +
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

std::unique_ptr<DocumentWriter> MakePrometheusWriter(Sink& out, std::string_view profile) {
  return std::make_unique<PrometheusWriter>(out, profile);
}

}  // namespace tolvimark
