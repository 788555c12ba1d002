// metrics.cpp -- the exporter's /metrics document.
#include "exporter/metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/version.h"
#include "output/prometheus_text.h"

namespace tolvimark {

namespace exporter {

namespace {

using prometheus::Family;
using prometheus::FamilyHead;
using prometheus::Label;
using prometheus::MetricFamily;
using prometheus::SampleLine;
using prometheus::SingleSample;

std::string ReadSmallFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The fields of /proc/self/stat after the command name, which may hold
// blanks and parentheses of its own: from field 3 (state) on.
std::vector<std::string> StatFields() {
  const std::string stat = ReadSmallFile("/proc/self/stat");
  const std::size_t close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

std::optional<double> Number(const std::vector<std::string>& fields, std::size_t statField) {
  // Field 3 of the file is index 0.
  const std::size_t index = statField - 3;
  if (index >= fields.size()) return std::nullopt;
  double value = 0;
  const std::string& text = fields[index];
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> BootTimeSeconds() {
  std::istringstream stat(ReadSmallFile("/proc/stat"));
  for (std::string line; std::getline(stat, line);) {
    if (line.starts_with("btime ")) return std::stod(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace

std::string MetricNumber(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "NaN";
}

void ExporterMetrics::CountProbe(std::string_view module, ProbeResult result,
                                 std::optional<double> durationSeconds) {
  const std::lock_guard lock(mutex_);
  ++probes_[{std::string(module), std::string(ResultLabel(result))}];
  if (!durationSeconds) return;
  ++durationCount_;
  durationSum_ += *durationSeconds;
  for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
    if (*durationSeconds <= kDurationBuckets[i]) {
      ++buckets_[i];
      break;
    }
  }
}

void ExporterMetrics::Loaded(bool successful, std::size_t modules,
                             std::chrono::system_clock::time_point when) {
  const std::lock_guard lock(mutex_);
  lastLoadSuccessful_ = successful;
  modules_ = modules;
  if (successful) {
    lastSuccessSeconds_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() / 1000.0;
  }
}

std::string ExporterMetrics::Text(int inFlight) const {
  const std::lock_guard lock(mutex_);
  constexpr const MetricFamily& build = Family("tolvimark_exporter_build_info");
  std::string text = FamilyHead(build);
  text += SampleLine(build.name, Label("version", kVersion) + "," + Label("snap7", kSnap7Version), "1");

  constexpr const MetricFamily& probes = Family("tolvimark_exporter_probes_total");
  text += FamilyHead(probes);
  for (const auto& [key, count] : probes_) {
    text += SampleLine(probes.name, Label("module", key.first) + "," + Label("result", key.second),
                       std::to_string(count));
  }

  constexpr const MetricFamily& duration = Family("tolvimark_exporter_probe_duration_seconds");
  const std::string durationName(duration.name);
  text += FamilyHead(duration);
  unsigned long long cumulative = 0;
  for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
    cumulative += buckets_[i];
    text += SampleLine(durationName + "_bucket", Label("le", MetricNumber(kDurationBuckets[i])),
                       std::to_string(cumulative));
  }
  text += SampleLine(durationName + "_bucket", Label("le", "+Inf"), std::to_string(durationCount_));
  text += SampleLine(durationName + "_sum", {}, MetricNumber(durationSum_));
  text += SampleLine(durationName + "_count", {}, std::to_string(durationCount_));

  text += SingleSample(Family("tolvimark_exporter_probes_in_flight"), std::to_string(inFlight));
  text += SingleSample(Family("tolvimark_exporter_config_last_reload_successful"),
                       lastLoadSuccessful_ ? "1" : "0");
  text += SingleSample(Family("tolvimark_exporter_config_last_reload_success_timestamp_seconds"),
                       MetricNumber(lastSuccessSeconds_));
  text += SingleSample(Family("tolvimark_exporter_modules"), std::to_string(modules_));
  return text;
}

std::string ProcessMetricsText() {
  std::string text;
  const std::vector<std::string> fields = StatFields();
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double pageSize = static_cast<double>(sysconf(_SC_PAGESIZE));
  // /proc/self/stat: 14 utime, 15 stime (ticks), 22 starttime (ticks after
  // boot), 23 vsize (bytes), 24 rss (pages).
  const std::optional<double> user = Number(fields, 14);
  const std::optional<double> system = Number(fields, 15);
  if (user && system && ticks > 0) {
    text += SingleSample(Family("process_cpu_seconds_total"), MetricNumber((*user + *system) / ticks));
  }
  std::error_code error;
  std::size_t open = 0;
  for (std::filesystem::directory_iterator fd("/proc/self/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    ++open;
  }
  if (!error) {
    // Less the one the listing itself held open.
    text += SingleSample(Family("process_open_fds"), std::to_string(open > 0 ? open - 1 : 0));
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    text += SingleSample(Family("process_max_fds"), MetricNumber(static_cast<double>(limit.rlim_cur)));
  }
  if (const std::optional<double> vsize = Number(fields, 23)) {
    text += SingleSample(Family("process_virtual_memory_bytes"), MetricNumber(*vsize));
  }
  if (const std::optional<double> rss = Number(fields, 24)) {
    text += SingleSample(Family("process_resident_memory_bytes"), MetricNumber(*rss * pageSize));
  }
  const std::optional<double> started = Number(fields, 22);
  const std::optional<double> boot = BootTimeSeconds();
  if (started && boot && ticks > 0) {
    text += SingleSample(Family("process_start_time_seconds"), MetricNumber(*boot + *started / ticks));
  }
  return text;
}

}  // namespace exporter

}  // namespace tolvimark
