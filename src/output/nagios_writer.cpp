// nagios_writer.cpp -- the Nagios plugin dialect: one status line with the
// performance data, then the long output, LF line ends; the exit status is
// the plugin's status.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "model/data_types.h"
#include "model/health_values.h"
#include "output/error_advice.h"
#include "output/texts.h"
#include "output/whole_document.h"
#include "text/text.h"

namespace tolvimark {

namespace {

constexpr std::array<std::string_view, 4> kStatusWords{"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// A type's values have its unit of measure (a timer's, a TIME's, an
// S5TIME's, an LTIME's or a TOD's ms, a point in time's age in s), whatever
// the line's unit; a health channel its own, ms or s, whatever the line's. No
// other item has one: a PLC counter resets and counts down, so it is no "c"
// (a continuously increasing counter, which graphing add-ons turn into a
// rate), and the other items' units are the profile's own.
std::string_view UnitOfMeasure(const ChannelReading& channel) {
  const Item& item = *channel.item;
  if (item.health == nullptr) return TypeOf(item).unit;
  return item.health->unit == "ms" || item.health->unit == "s" ? item.health->unit : "";
}

// An error record as the status line and the long output show it: an item's
// error after its channel, unless its text names the channel already.
std::string ErrorText(const DocumentRecord& record) {
  const std::string text = TrimText(record.text);
  if (record.errorChannel.empty() || text.starts_with(record.errorChannel + ": ")) return text;
  return record.errorChannel + ": " + text;
}

// "name = value unit", each piece made UTF-8 on its own, as a name and a
// unit may differ.
std::string NamedValue(std::string_view name, std::string_view value, std::string_view unit) {
  std::string text = NagiosText(name) + " = " + NagiosText(value);
  if (!unit.empty()) text += " " + NagiosText(unit);
  return text;
}

// A channel as the status line and the long output show it, with the stamp
// of a point in time or a time of day, and the range its value lies in when
// that is not ok: "DB10.DBD4:Oven = 260 °C (critical ~:250)",
// "DB5.DBB0:Batch = 3600.012 s (2024-05-17T08:30:00.250) (critical ~:3600)".
std::string ChannelText(const ChannelReading& channel) {
  const Item& item = *channel.item;
  std::string text = NamedValue(item.name, FormatValue(channel.value, RealForm::ShortestPlain), item.unit);
  if (!channel.text.empty()) text += " (" + NagiosText(channel.text) + ")";
  if (channel.state == AlertState::Ok) return text;
  const std::optional<Range>& range =
      channel.state == AlertState::Critical ? item.thresholds.critical : item.thresholds.warning;
  return text + " (" + std::string(AlertStateText(channel.state)) + " " + NagiosText(range->text) + ")";
}

// The status line's text: the channels out of range (critical ones first)
// and the error records, the first of them and how many more there are; the
// description when there is none.
std::string StatusText(const CollectedDocument& document) {
  std::string description;
  std::vector<std::string> findings;
  for (const AlertState state : {AlertState::Critical, AlertState::Warning}) {
    for (const DocumentRecord& record : document.records) {
      if (record.kind == DocumentRecord::Kind::Channel && record.channel.state == state) {
        findings.push_back(ChannelText(record.channel));
      }
    }
  }
  for (const DocumentRecord& record : document.records) {
    if (record.kind == DocumentRecord::Kind::Description) description = TrimText(record.text);
    if (record.kind == DocumentRecord::Kind::Error) findings.push_back(ErrorText(record));
  }
  if (findings.empty()) return description;
  if (findings.size() == 1) return findings.front();
  return findings.front() + " (+" + std::to_string(findings.size() - 1) + " more)";
}

// The warn and crit fields of a channel's performance data: its ranges as
// the plugin guidelines write them; nothing for a channel without.
std::string RangeFields(const Thresholds& thresholds) {
  if (!thresholds.Any()) return {};
  std::string fields = ";" + (thresholds.warning ? thresholds.warning->text : std::string());
  if (thresholds.critical) fields += ";" + thresholds.critical->text;
  return fields;
}

std::string PerformanceData(const CollectedDocument& document) {
  std::string data;
  for (const DocumentRecord& record : document.records) {
    if (record.kind != DocumentRecord::Kind::Channel) continue;
    if (!data.empty()) data += ' ';
    const Item& item = *record.channel.item;
    data.append(NagiosLabel(item.name))
        .append("=")
        .append(FormatValue(record.channel.value, RealForm::ShortestPlain))
        .append(UnitOfMeasure(record.channel))
        .append(NagiosText(RangeFields(item.thresholds)));
  }
  return data;
}

// A line of the long output: a channel, an error record, the identity
// (order number as its value, firmware as its unit) or a text the PLC holds
// ("DB6.DBB0:Recipe = Bread 4711"); neither of the last two is performance
// data. The PLC's texts with every control character as "_": Nagios reads a
// plugin's output as C strings, and a NUL would end it there.
std::string LongOutputLine(const DocumentRecord& record) {
  switch (record.kind) {
    case DocumentRecord::Kind::Error:
      return NagiosText(ErrorText(record));
    case DocumentRecord::Kind::Identity:
      return NamedValue(record.textReading.item->name, ControlsReplaced(record.textReading.orderNumber, '_'),
                        ControlsReplaced(record.textReading.firmware, '_'));
    case DocumentRecord::Kind::Text:
      return NamedValue(record.textReading.item->name, ControlsReplaced(record.textReading.text, '_'), {});
    case DocumentRecord::Kind::Channel:
    case DocumentRecord::Kind::Description:
      break;
  }
  return ChannelText(record.channel);
}

class NagiosWriter final : public WholeDocumentWriter {
 public:
  using WholeDocumentWriter::WholeDocumentWriter;

 protected:
  std::string DocumentText(const CollectedDocument& document) const override {
    std::string lines(kStatusWords[static_cast<std::size_t>(StatusOf(document))]);
    lines += " - " + NagiosText(StatusText(document));
    const std::string performanceData = PerformanceData(document);
    if (!performanceData.empty()) lines += " | " + performanceData;
    lines += '\n';
    for (const DocumentRecord& record : document.records) {
      if (record.kind == DocumentRecord::Kind::Description) continue;
      lines += LongOutputLine(record) + '\n';
      // What to do about an error of known cause, right after it.
      if (record.kind != DocumentRecord::Kind::Error) continue;
      if (const std::optional<std::string> hint = HintOf(record)) lines += "hint: " + NagiosText(*hint) + '\n';
    }
    return lines;
  }
  int ExitStatusOf(const CollectedDocument& document) const override {
    return static_cast<int>(StatusOf(document));
  }
  // UNKNOWN, as the plugin guidelines ask for a plugin that cannot tell.
  int FailureStatus() const override { return static_cast<int>(NagiosStatus::Unknown); }
};

}  // namespace

std::string NagiosText(std::string_view text) {
  std::string written = Utf8Text(text);
  for (char& c : written) {
    if (c == '|' || c == '\r' || c == '\n') c = '_';
  }
  return written;
}

std::string NagiosLabel(std::string_view name) {
  std::string label = "'";
  for (const char c : NagiosText(name)) {
    if (c == '=') {
      label += '_';
    } else {
      label += c;
      if (c == '\'') label += '\'';
    }
  }
  return label + "'";
}

std::unique_ptr<DocumentWriter> MakeNagiosWriter(Sink& out, std::string_view) {
  return std::make_unique<NagiosWriter>(out);
}

}  // namespace tolvimark
