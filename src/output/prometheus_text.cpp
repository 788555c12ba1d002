// prometheus_text.cpp -- the lines of the Prometheus text exposition format.
#include "output/prometheus_text.h"

#include "output/texts.h"

namespace tolvimark {

namespace prometheus {

namespace {

// Each name once in the table: FindFamily would never find a second one.
constexpr bool EachNameOnce() {
  for (const MetricFamily& family : kFamilies) {
    // FindFamily returns the first entry with a name, so a later duplicate gets the earlier
    // entry's address; comparing addresses exposes it where comparing names would not.
    if (FindFamily(family.name) != &family) return false;
  }
  return true;
}
static_assert(EachNameOnce());

}  // namespace

std::string_view TypeName(MetricType type) {
  switch (type) {
    case MetricType::Gauge:
      return "gauge";
    case MetricType::Counter:
      return "counter";
    case MetricType::Histogram:
      break;
  }
  return "histogram";
}

std::string FamilyHead(const MetricFamily& family) {
  const std::string name(family.name);
  // The HELP text goes out unescaped, so a table entry must hold no backslash or line feed.
  return "# HELP " + name + " " + std::string(family.help) + "\n# TYPE " + name + " " +
         std::string(TypeName(family.type)) + "\n";
}

std::string LabelValue(std::string_view text) {
  std::string escaped;
  // Each character is looked at once, so a backslash added here is not escaped again: a"b becomes
  // a\"b.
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

std::string Label(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + LabelValue(value) + "\"";
}

std::string SampleLine(std::string_view name, std::string_view labels, std::string_view value) {
  std::string line(name);
  // The braces are added here, so `labels` must come without them and with its values already
  // escaped.
  if (!labels.empty()) line.append("{").append(labels).append("}");
  return line.append(" ").append(value).append("\n");
}

std::string SingleSample(const MetricFamily& family, std::string_view value) {
  return FamilyHead(family) + SampleLine(family.name, {}, value);
}

void FamilySamples::Add(const std::string& labels, std::string_view value) {
  // A new key starts at 0, so the first sample counts 1 and keeps its labels; the second counts 2
  // and gets ,occurrence="2" appended. Keys compare as text: the same labels in another order
  // count as new.
  const int occurrence = ++seen_[labels];
  samples_.push_back(SampleLine(
      family_.name, occurrence == 1 ? labels : labels + "," + Label("occurrence", std::to_string(occurrence)),
      value));
}

std::string FamilySamples::Lines() const {
  if (samples_.empty()) return {};
  std::string lines = FamilyHead(family_);
  // Samples keep the order of the Add calls, below a single head.
  for (const std::string& sample : samples_) lines += sample;
  return lines;
}

}  // namespace prometheus

}  // namespace tolvimark
