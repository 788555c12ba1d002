// prometheus_text.h -- the Prometheus text exposition format (0.0.4) as the
// sensor's Prometheus dialect and the exporter write it: the one table of
// every metric family they write (its name, type and HELP text), a family's
// HELP and TYPE lines, label values and sample lines. LF line ends.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvimark {

namespace prometheus {

enum class MetricType { Gauge, Counter, Histogram };

/// One metric family: its name, its type and its HELP text.
struct MetricFamily {
  std::string_view name;
  MetricType type;
  std::string_view help;
};

/// Every family the sensor and the exporter write, in the order their
/// documents write them. The README shows some of them as a document
/// writes them, and a test holds what it shows to this table.
inline constexpr MetricFamily kFamilies[] = {
    // The Prometheus dialect's document, that of the exporter's probes too.
    {"tolvimark_value", MetricType::Gauge,
     "Value of each channel the PLC sensor read. PLC counters wrap and reset, so they are gauges."},
    {"tolvimark_state", MetricType::Gauge,
     "State of each channel with warning or critical ranges: 0 ok, 1 warning, 2 critical."},
    {"tolvimark_up", MetricType::Gauge,
     "1 when the connection to the PLC stood, 0 when it failed or the run was aborted."},
    {"tolvimark_errors", MetricType::Gauge, "Number of error records the run reported."},
    {"tolvimark_error_info", MetricType::Gauge,
     "One sample per error record the run reported: its text, and the channel of an item's error, as "
     "labels."},
    {"tolvimark_plc_info", MetricType::Gauge,
     "Identity of the PLC's CPU: its order number and firmware version."},
    {"tolvimark_text_info", MetricType::Gauge,
     "One sample per text the PLC holds: the channel and its text as labels."},
    {"tolvimark_description_info", MetricType::Gauge,
     "The run's closing description, written when no error was reported."},
    // The exporter's probe answer adds them after the document.
    {"tolvimark_probe_duration_seconds", MetricType::Gauge, "How long the probe took, in seconds."},
    {"tolvimark_probe_timeout_seconds", MetricType::Gauge, "The bound the probe ran under, in seconds."},
    // The exporter's /metrics.
    {"tolvimark_exporter_build_info", MetricType::Gauge,
     "The exporter's version and the Snap7 it is built on."},
    {"tolvimark_exporter_probes_total", MetricType::Counter,
     "Probes answered, by module and result (success, plc_error, bad_request, timeout, overloaded)."},
    {"tolvimark_exporter_probe_duration_seconds", MetricType::Histogram,
     "How long the probes that ran took, in seconds."},
    {"tolvimark_exporter_probes_in_flight", MetricType::Gauge, "Probes connected to their PLC now."},
    {"tolvimark_exporter_config_last_reload_successful", MetricType::Gauge,
     "1 when the last load of the profiles left none out, else 0."},
    {"tolvimark_exporter_config_last_reload_success_timestamp_seconds", MetricType::Gauge,
     "When the profiles last loaded with none left out, in seconds since 1970."},
    {"tolvimark_exporter_modules", MetricType::Gauge, "Modules (profiles) loaded."},
    // /metrics' process families, named and worded as Prometheus's client libraries write them.
    {"process_cpu_seconds_total", MetricType::Counter, "Total user and system CPU time spent in seconds."},
    {"process_open_fds", MetricType::Gauge, "Number of open file descriptors."},
    {"process_max_fds", MetricType::Gauge, "Maximum number of open file descriptors."},
    {"process_virtual_memory_bytes", MetricType::Gauge, "Virtual memory size in bytes."},
    {"process_resident_memory_bytes", MetricType::Gauge, "Resident memory size in bytes."},
    {"process_start_time_seconds", MetricType::Gauge,
     "Start time of the process since unix epoch in seconds."},
};

/// The family of the table named `name`; null for a name it lacks.
constexpr const MetricFamily* FindFamily(std::string_view name) {
  for (const MetricFamily& family : kFamilies) {
    if (family.name == name) return &family;
  }
  return nullptr;
}

/// The family of the table named `name`, found while compiling: a name the
/// table lacks does not compile.
consteval const MetricFamily& Family(std::string_view name) { return *FindFamily(name); }

/// The type as its TYPE line writes it: gauge, counter or histogram.
std::string_view TypeName(MetricType type);

/// The family's HELP and TYPE lines.
std::string FamilyHead(const MetricFamily& family);

/// A label value between its quotes: UTF-8, with "\", '"' and LF escaped.
std::string LabelValue(std::string_view text);

/// One label, `name="value"`, its value escaped as LabelValue escapes it.
std::string Label(std::string_view name, std::string_view value);

/// One sample's line: the name, `labels` (the labels joined by commas) in
/// braces unless there are none, and the value.
std::string SampleLine(std::string_view name, std::string_view labels, std::string_view value);

/// A family of one sample without labels: its HELP and TYPE lines and the sample.
std::string SingleSample(const MetricFamily& family, std::string_view value);

/// The samples of one family, gathered for a document that writes a family
/// only when it has any. Two samples with the same labels would be one
/// series twice, which a scraper refuses: a repeated label set gets
/// occurrence="2", "3" and so on.
class FamilySamples {
 public:
  explicit FamilySamples(const MetricFamily& family) : family_(family) {}

  /// One sample; `labels` as SampleLine takes them, never none.
  void Add(const std::string& labels, std::string_view value);

  /// The family's lines; none for a family without samples.
  std::string Lines() const;

 private:
  const MetricFamily& family_;
  std::map<std::string, int> seen_;
  std::vector<std::string> samples_;
};

}  // namespace prometheus

}  // namespace tolvimark
