// endpoints.cpp -- the answers of /probe, /metrics, /-/reload and /.
#include "exporter/endpoints.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdio>

#include "core/version.h"
#include "exporter/log.h"
#include "exporter/networks.h"
#include "exporter/probe_request.h"

namespace tolvimark {

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

// Works character by character, so the ampersands it writes are not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". Single quotes pass unchanged, so an attribute that holds the result must stand
// in double quotes.
std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The run, its trace handed to the history when the probe is kept there.
RunFunction Kept(std::shared_ptr<ProbeHistory> history, RunFunction run) {
  // The returned function shares ownership of the history, so the history lives at least as long
  // as the function that writes to it.
  return [history = std::move(history), run = std::move(run)](const ProbeOrder& order) {
    // An id of 0 stands for a probe the history does not keep, so there is no record to hand a
    // trace to.
    if (order.historyId == 0) return run(order);
    try {
      RunOutcome outcome = run(order);
      history->Traced(order.historyId, outcome.trace);
      return outcome;
    } catch (...) {
      // A run that throws still leaves a text in its record, so the record does not wait for a
      // trace that never comes. The exception then goes on to the caller unchanged.
      history->Traced(order.historyId, "(the run failed before its end: no trace)\n");
      throw;
    }
  };
}

}  // namespace

// Makes text from requests and files fit for one line of a message: a line feed becomes the four
// characters \x0a, and quotes and backslashes get a backslash in front. Bytes from 0x80 up pass
// unchanged, so UTF-8 stays readable.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Room for the backslash, the x, two hex digits and the terminating zero.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      quoted += code;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Reads no file: the auth sets come in ready, and the profiles enter the registry through Reload.
// Members are initialised in the order the class declares them, so history_ must be declared
// before prober_, whose run function takes a share of it.
Exporter::Exporter(const ExporterFlags& flags, Logger& logger, RunFunction run, AuthConfig auth)
    : flags_(flags),
      logger_(logger),
      history_(std::make_shared<ProbeHistory>(static_cast<std::size_t>(flags.historyLimit))),
      prober_(flags.maxConcurrent, Kept(history_, std::move(run)), flags.maxQueued) {
  auth_.Replace(std::make_shared<const AuthConfig>(std::move(auth)));
}

// Returns an empty string on success and when no auth file is configured, else a reason that ends
// in a line feed, ready for Reload to append. A file that fails leaves the current sets in use.
std::string Exporter::ReloadAuth() {
  if (flags_.authFile.empty()) return {};
  std::variant<AuthConfig, AuthConfigError> loaded = LoadAuthConfig(flags_.authFile);
  if (const auto* error = std::get_if<AuthConfigError>(&loaded)) {
    logger_.Log(LogLevel::Error, "auth file not read, the last good auth sets kept",
                {{"reason", error->message}});
    return "auth file not read, the last good auth sets kept: " + error->message + "\n";
  }
  auto config = std::make_shared<const AuthConfig>(std::get<AuthConfig>(std::move(loaded)));
  // Logged before the swap because config is moved from in the Replace below and could not give
  // its size afterwards.
  logger_.Log(LogLevel::Info, "auth sets loaded",
              {{"sets", std::to_string(config->sets.size())}, {"file", flags_.authFile}});
  auth_.Replace(std::move(config));
  return {};
}

// Reloads what alsoReload_ covers, then the auth sets, then the profiles, and goes on after a
// failure in one so that the others still take effect. The result is the reasons, one or more
// lines, or empty when everything loaded. The lock keeps two reloads from mixing their swaps and
// metrics.
std::string Exporter::Reload() {
  const std::lock_guard lock(reloading_);
  std::string reasons = alsoReload_ ? alsoReload_() : std::string();
  // The callback's text may lack its last line end; without this the next reason would run on in
  // the same line.
  if (!reasons.empty() && !reasons.ends_with("\n")) reasons += "\n";
  const std::string authReasons = ReloadAuth();
  // Taken before the profiles add their own reasons. The metric further down joins it with
  // load.Successful(), so a failed auth file marks the whole reload as failed even when every
  // profile loaded.
  const bool othersLoaded = reasons.empty() && authReasons.empty();
  reasons += authReasons;
  const ModuleLoad load = LoadModules(flags_.profilesDirectory);
  for (const SkippedFile& skipped : load.skipped) {
    logger_.Log(LogLevel::Warn, "profile skipped", {{"file", skipped.file}, {"reason", skipped.reason}});
  }
  for (const ModuleFailure& failure : load.failures) {
    logger_.Log(LogLevel::Error, "profile left out",
                {{"module", failure.module}, {"reason", failure.reason}});
    reasons += "module " + Quoted(failure.module) + " left out: " + failure.reason + "\n";
  }
  if (!load.directoryError.empty()) {
    // Nothing was read: the modules there were stay.
    logger_.Log(LogLevel::Error, "profiles not read", {{"reason", load.directoryError}});
    reasons += load.directoryError + "\n";
    // Reports the failure together with the number of modules still being served, not 0.
    metrics_.Loaded(false, registry_.Snapshot()->size(), std::chrono::system_clock::now());
    return reasons;
  }
  // The new set replaces the old one whole, so a module missing from it is gone for later probes
  // even if it was served before. A probe under way holds its own snapshot and is not affected.
  registry_.Replace(load.modules);
  metrics_.Loaded(othersLoaded && load.Successful(), load.modules->size(), std::chrono::system_clock::now());
  logger_.Log(LogLevel::Info, "profiles loaded",
              {{"modules", std::to_string(load.modules->size())},
               {"left_out", std::to_string(load.failures.size())},
               {"directory", flags_.profilesDirectory}});
  return reasons;
}

// The one way out for a refused probe: it counts it, logs it and answers 400. Callers pass an
// empty module until the name is found among the loaded ones, so invented names are not counted
// under themselves. There is no duration, as nothing ran.
Answer Exporter::BadRequest(std::string_view module, std::string reason) {
  metrics_.CountProbe(module, ProbeResult::BadRequest, std::nullopt);
  logger_.Log(LogLevel::Debug, "bad probe request", {{"reason", reason}});
  return {400, std::string(kTextContentType), reason + "\n"};
}

// Checks the request step by step into a ProbeOrder, opens a history record, runs the probe and
// reports the result to metrics, history and log. A request refused on the way returns through
// BadRequest and leaves no history record.
Answer Exporter::Probe(const Parameter& parameter, const std::optional<std::string>& scrapeTimeout,
                       std::optional<Clock::time_point> arrived) {
  // With `arrived` given, the time the request spent before this call counts against the bound and
  // in the reported duration.
  const Clock::time_point start = arrived.value_or(Clock::now());
  const std::optional<std::string> moduleName = parameter("module");
  if (!moduleName || moduleName->empty()) return BadRequest({}, "module missing: add module=<profile name>");
  if (!IsModuleName(*moduleName)) return BadRequest({}, "invalid module " + Quoted(*moduleName));
  ProbeOrder order;
  // The order holds the snapshot itself because order.module points into it. A reload may swap the
  // registry during the probe, and the shared pointer keeps the old map alive until the order is
  // done with it.
  order.modules = registry_.Snapshot();
  const auto module = order.modules->find(*moduleName);
  if (module == order.modules->end()) return BadRequest({}, "unknown module " + Quoted(*moduleName));
  order.module = &module->second;
  order.address = order.module->address;
  order.port = order.module->port;
  order.arrived = start;
  order.bound =
      ProbeBound(scrapeTimeout, flags_.probeTimeout, flags_.probeTimeoutOffset, flags_.probeMaxTimeout);

  // The auth set auth= names, else the module's default, in place of the
  // profile's password.
  const std::optional<std::string> authName = parameter("auth");
  if (authName && !IsAuthName(*authName)) return BadRequest(*moduleName, "invalid auth " + Quoted(*authName));
  // One snapshot serves both the test of the name and the lookup, so a reload in between cannot
  // remove the set that was just found.
  const std::shared_ptr<const AuthConfig> auth = auth_.Snapshot();
  // For gives null for an unknown set as well as for no set. Without this test a mistyped auth=
  // would run the probe with the profile's own password instead of being refused.
  if (authName && !auth->sets.contains(*authName)) {
    return BadRequest(*moduleName, "unknown auth " + Quoted(*authName));
  }
  const CredentialSet* const credentials = auth->For(*moduleName, authName);
  if (credentials != nullptr) {
    order.password = credentials->plcPassword;
    order.uaUser = credentials->opcuaUser;
    order.uaPassword = credentials->opcuaPassword;
  }

  const std::optional<std::string> targetText = parameter("target");
  std::optional<TargetText> given;
  if (targetText) {
    std::variant<TargetText, std::string> target = ParseTarget(*targetText);
    if (const auto* why = std::get_if<std::string>(&target)) {
      return BadRequest(*moduleName, "invalid target " + Quoted(*targetText) + ": " + *why);
    }
    given = std::get<TargetText>(std::move(target));
  }
  if (const std::optional<std::string> select = parameter("select")) {
    if (const std::optional<std::string> why = SelectProblem(*select)) {
      return BadRequest(*moduleName, "invalid select " + Quoted(*select) + ": " + *why);
    }
    order.select = *select;
  }
  // Only the exact text "true" turns it on; "1", "TRUE" and a missing parameter all leave it off.
  order.debug = parameter("debug") == "true";

  // The name lookup last, once nothing else can refuse the request, and
  // within the probe's bound.
  bool lookupTimedOut = false;
  if (given) {
    if (given->port) order.port = *given->port;
    // The deadline counts from `start`, not from now: with a bound of 9 seconds and 2 already
    // spent, the lookup has 7 left. The result is empty when time ran out, else an address at
    // index 0 or a reason at index 1.
    const auto address = ResolveIpv4By(given->host, start + order.bound);
    if (!address) {
      lookupTimedOut = true;
      // There is no address yet, so the host name takes its place in the history record and the
      // log line.
      order.address = given->host;
    } else if (address->index() == 1) {
      return BadRequest(*moduleName, "invalid target " + Quoted(*targetText) + ": " + std::get<1>(*address));
    } else {
      order.address = std::get<0>(*address);
      std::string checked;
      // Tests the address the name resolved to, the same one the probe then connects to, so a host
      // name cannot stand for a different address in the two steps. An empty list allows every
      // target, and the profile's own address is not tested, as this runs only with target= given.
      if (!flags_.allowedTargets.empty() && !InNetworks(flags_.allowedTargets, order.address, &checked)) {
        return BadRequest(*moduleName, "target " + Quoted(*targetText) +
                                           " not allowed: " + (checked.empty() ? order.address : checked) +
                                           " is outside --probe.allowed-targets");
      }
    }
  }

  order.keepTrace = history_->Limit() > 0;
  // Must come before the probe runs: the function made by Kept needs the id to file the trace. The
  // record starts without a result, which the page of recent probes shows as "under way", and
  // Answered completes it below.
  order.historyId = history_->Begin({.start = std::chrono::system_clock::now(),
                                     .module = *moduleName,
                                     .target = targetText.value_or(""),
                                     .plc = order.address + ":" + std::to_string(order.port),
                                     .select = order.select,
                                     .auth = credentials != nullptr ? credentials->name : "",
                                     .bound = order.bound,
                                     .debug = order.debug,
                                     .result = std::nullopt,
                                     .seconds = 0,
                                     .trace = std::nullopt});

  // After a lookup that ran out of time the prober is not called, so the probe takes no place
  // among those running, and a host name not yet tested against the allowed targets is never
  // contacted.
  const ProbeAnswer answer = lookupTimedOut ? TimedOutAnswer(order) : prober_.Probe(order);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // An overloaded probe was turned away without running, and its few milliseconds would distort
  // the durations in the metrics. The history still gets them.
  const bool ran = answer.result != ProbeResult::Overloaded;
  metrics_.CountProbe(*moduleName, answer.result, ran ? std::optional<double>(seconds) : std::nullopt);
  history_->Answered(order.historyId, answer.result, seconds);
  const std::string target = order.address + ":" + std::to_string(order.port);
  switch (answer.result) {
    case ProbeResult::Timeout:
      logger_.Log(LogLevel::Warn, "probe ran out of time",
                  {{"module", *moduleName}, {"target", target}, {"bound", SecondsText(order.bound) + "s"}});
      break;
    case ProbeResult::Overloaded:
      logger_.Log(
          LogLevel::Warn, "too many probes at once",
          {{"module", *moduleName}, {"target", target}, {"max", std::to_string(prober_.MaxConcurrent())}});
      break;
    default:
      // Asked first so that the fields are not put together for each probe when debug lines are
      // off.
      if (logger_.Enabled(LogLevel::Debug)) {
        logger_.Log(LogLevel::Debug, "probe",
                    {{"module", *moduleName},
                     {"target", target},
                     {"result", ResultLabel(answer.result)},
                     {"duration", MetricNumber(seconds) + "s"}});
      }
  }
  return {answer.status, answer.contentType, answer.body};
}

Answer Exporter::Metrics() const {
  return {200, std::string(kMetricsContentType), metrics_.Text(prober_.InFlight()) + ProcessMetricsText()};
}

Answer Exporter::Page() const {
  // The snapshot keeps the modules alive while the page is written, even if a reload swaps the
  // registry meanwhile.
  const std::shared_ptr<const ModuleSet> modules = registry_.Snapshot();
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta "
      "charset=\"utf-8\"><title>tolvimark-exporter</title></head>\n"
      "<body>\n<h1>tolvimark-exporter</h1>\n<p>Version " +
      HtmlEscaped(kVersion) + ", Snap7 " + HtmlEscaped(kSnap7Version) +
      ".</p>\n<ul>\n<li><a href=\"metrics\">Metrics</a></li>\n<li><a "
      "href=\"-/healthy\">Health</a></li>\n<li><a href=\"logs\">Recent probes</a></li>\n"
      "<li><a href=\"config\">Configuration</a></li>\n</ul>\n"
      "<h2>Modules</h2>\n";
  if (modules->empty()) {
    page += "<p>No profile loaded from " + HtmlEscaped(flags_.profilesDirectory) + ".</p>\n";
  } else {
    page += "<table>\n<tr><th>Module</th><th>PLC</th><th></th></tr>\n";
    for (const auto& [name, module] : *modules) {
      const std::string n = HtmlEscaped(name);
      page += "<tr><td>" + n + "</td><td>" + HtmlEscaped(module.address) + ":" + std::to_string(module.port) +
              "</td><td><a href=\"probe?module=" + n + "\">probe</a> <a href=\"probe?module=" + n +
              "&amp;debug=true\">trace</a></td></tr>\n";
    }
    page += "</table>\n";
  }
  page += "</body>\n</html>\n";
  return {200, "text/html; charset=utf-8", page};
}

namespace {

// A probe's id as /logs takes it: digits only.
std::optional<std::uint64_t> ProbeId(const std::string& text) {
  std::uint64_t id = 0;
  // from_chars skips no spaces and takes no sign for an unsigned number, so " 7" and "-1" fail.
  // "12x" parses as 12 but stops before the x, which the comparison with the end catches, and a
  // number too large for 64 bits gives an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

std::string LogsPage(const std::vector<ProbeRecord>& probes, std::size_t limit) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>tolvimark-exporter: recent "
      "probes</title></head>\n<body>\n<h1>Recent probes</h1>\n<p><a href=\".\">tolvimark-exporter</a>, the "
      "last " +
      std::to_string(limit) + " probes, newest first.</p>\n";
  if (probes.empty()) return page + "<p>No probe yet.</p>\n</body>\n</html>\n";
  page +=
      "<table>\n<tr><th>Time</th><th>Module</th><th>Target</th><th>PLC</th><th>Select</th><th>Auth</th>"
      "<th>Result</th><th>Duration</th><th></th></tr>\n";
  // The rows keep the order of `probes`, so the caller must pass them newest first for the heading
  // to be true.
  for (const ProbeRecord& probe : probes) {
    page += "<tr><td>" + HtmlEscaped(Rfc3339Millis(probe.start)) + "</td><td>" + HtmlEscaped(probe.module) +
            "</td><td>" + HtmlEscaped(probe.target) + "</td><td>" + HtmlEscaped(probe.plc) + "</td><td>" +
            HtmlEscaped(probe.select) + "</td><td>" + HtmlEscaped(probe.auth) + "</td><td>" +
            (probe.result ? std::string(ResultLabel(*probe.result)) : "under way") + "</td><td>" +
            (probe.result ? MetricNumber(probe.seconds) + " s" : "") +
            "</td><td><a href=\"logs?id=" + std::to_string(probe.id) + "\">log</a></td></tr>\n";
  }
  return page + "</table>\n</body>\n</html>\n";
}

}  // namespace

// An id decides first, then module or target, and without any of them the answer is the page of
// all kept probes. An id that is no number gives 400; a well-formed one that is not in the history
// gives 404 with the history's size, as the probe may have dropped out of it.
Answer Exporter::Logs(const Parameter& parameter) const {
  const std::string kept = "the history keeps the last " + std::to_string(history_->Limit()) + " probes";
  if (const std::optional<std::string> idText = parameter("id")) {
    const std::optional<std::uint64_t> id = ProbeId(*idText);
    if (!id) return {400, std::string(kTextContentType), "invalid id " + Quoted(*idText) + "\n"};
    const std::optional<ProbeRecord> probe = history_->Find(*id);
    if (!probe) return {404, std::string(kTextContentType), "no probe " + *idText + ": " + kept + "\n"};
    return {200, std::string(kTextContentType), ProbeLog(*probe)};
  }
  const std::optional<std::string> module = parameter("module");
  const std::optional<std::string> target = parameter("target");
  // Presence counts, not content: an empty module= still asks for a single probe rather than the
  // page. The parameter that is absent goes to Newest as empty text.
  if (module || target) {
    const std::optional<ProbeRecord> probe = history_->Newest(module.value_or(""), target.value_or(""));
    if (!probe) {
      return {404, std::string(kTextContentType),
              "no probe of module " + Quoted(module.value_or("")) + " and target " +
                  Quoted(target.value_or("")) + ": " + kept + "\n"};
    }
    return {200, std::string(kTextContentType), ProbeLog(*probe)};
  }
  return {200, "text/html; charset=utf-8", LogsPage(history_->Summaries(), history_->Limit())};
}

// Writes one YAML map with the keys flags, modules and auths. Each BeginMap needs its EndMap, and
// the outer map closes only after the auths.
Answer Exporter::Config() const {
  const std::shared_ptr<const ModuleSet> modules = registry_.Snapshot();
  const std::shared_ptr<const AuthConfig> auth = auth_.Snapshot();
  YAML::Emitter yaml;
  yaml << YAML::BeginMap << YAML::Key << "flags" << YAML::Value << YAML::BeginMap;
  for (const auto& [flag, value] : FlagValues(flags_)) yaml << YAML::Key << flag << YAML::Value << value;
  yaml << YAML::EndMap << YAML::Key << "modules" << YAML::Value << YAML::BeginMap;
  for (const auto& [name, module] : *modules) {
    yaml << YAML::Key << name << YAML::Value << YAML::BeginMap << YAML::Key << "plc" << YAML::Value
         << module.address + ":" + std::to_string(module.port);
    // Shows the name of the default set, so a reader can see which credentials a probe without
    // auth= would take. A module without a default gets no auth key.
    if (const auto set = auth->moduleDefaults.find(name); set != auth->moduleDefaults.end()) {
      yaml << YAML::Key << "auth" << YAML::Value << set->second;
    }
    yaml << YAML::EndMap;
  }
  // The sets' names only: what they hold stays in the exporter.
  yaml << YAML::EndMap << YAML::Key << "auths" << YAML::Value << YAML::Flow << SetNames(*auth)
       << YAML::EndMap;
  // c_str() points into the emitter, so the text is copied into a string before the emitter goes.
  return {200, std::string(kTextContentType), std::string(yaml.c_str()) + "\n"};
}

}  // namespace exporter

}  // namespace tolvimark
