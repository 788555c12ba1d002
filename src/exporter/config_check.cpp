// config_check.cpp -- --config.check's loads and their report.
#include "exporter/config_check.h"

#include <variant>

#include "exporter/auth_config.h"
#include "exporter/endpoints.h"
#include "exporter/modules.h"
#include "exporter/web_settings.h"

namespace tolvimark {

namespace exporter {

namespace {

// Only 1 takes the singular: 0 gives "0 modules", 1 gives "1 module".
std::string Counted(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `auth` is null when there is no auth file or when it did not load; the comparison of its
// defaults with the profiles is then left out.
void CheckProfiles(const ExporterFlags& flags, const AuthConfig* auth, CheckReport& report) {
  const ModuleLoad load = LoadModules(flags.profilesDirectory);
  if (!load.directoryError.empty()) {
    // Ending here also skips the auth defaults: with no profiles read, each of them would be
    // reported as lacking its profile.
    report.faults.push_back(load.directoryError);
    return;
  }
  for (const ModuleFailure& failure : load.failures) {
    report.faults.push_back("module " + Quoted(failure.module) + " left out: " + failure.reason);
  }
  for (const SkippedFile& skipped : load.skipped) {
    report.warnings.push_back("profile " + Quoted(skipped.file) + " skipped: " + skipped.reason);
  }
  report.loaded.push_back("profiles: " + Counted(load.modules->size(), "module", "modules") + " from " +
                          flags.profilesDirectory);
  if (auth == nullptr) return;
  for (const auto& [module, set] : auth->moduleDefaults) {
    // Only a warning, since such a default is never used: Probe refuses an unknown module before
    // it looks for credentials.
    if (!load.modules->contains(module)) {
      report.warnings.push_back("auth file: module " + Quoted(module) + " has no profile");
    }
  }
}

void CheckWebConfig(const ExporterFlags& flags, CheckReport& report) {
  if (flags.webConfigFile.empty()) {
    report.loaded.push_back("web configuration: none (plain HTTP, no authentication)");
    return;
  }
  // As a start loads it: the file, its TLS files and its users.
  const std::variant<std::shared_ptr<const WebState>, WebConfigError> loaded =
      WebSettings::Load(flags.webConfigFile);
  if (const auto* error = std::get_if<WebConfigError>(&loaded)) {
    report.faults.push_back("web configuration: " + error->message);
    return;
  }
  // The reference points into the WebState that `loaded` owns, so `loaded` must outlive the last
  // use of config.
  const WebConfig& config = std::get<std::shared_ptr<const WebState>>(loaded)->config;
  report.loaded.push_back("web configuration: " + flags.webConfigFile + " (" +
                          (config.Tls() ? "TLS" : "no TLS") + ", " +
                          Counted(config.users.size(), "user", "users") + ")");
}

}  // namespace

// Collects the faults of all three parts instead of stopping at the first, so one run shows them
// together. The auth file is loaded first because CheckProfiles compares its defaults with the
// modules, though its "loaded" line comes last.
CheckReport CheckConfiguration(const ExporterFlags& flags) {
  CheckReport report;
  std::optional<AuthConfig> auth;
  if (!flags.authFile.empty()) {
    std::variant<AuthConfig, AuthConfigError> loaded = LoadAuthConfig(flags.authFile);
    if (const auto* error = std::get_if<AuthConfigError>(&loaded)) {
      report.faults.push_back("auth file: " + error->message);
    } else {
      auth = std::get<AuthConfig>(std::move(loaded));
    }
  }
  CheckProfiles(flags, auth ? &*auth : nullptr, report);
  CheckWebConfig(flags, report);
  // When the file was given but did not load, neither branch applies: its fault is in the report
  // already, and no line may say that it loaded.
  if (flags.authFile.empty()) {
    report.loaded.push_back("auth file: none (the profiles' own passwords)");
  } else if (auth) {
    std::string names;
    for (const std::string& name : SetNames(*auth)) names += (names.empty() ? "" : ", ") + name;
    report.loaded.push_back("auth file: " + Counted(auth->sets.size(), "set", "sets") + " from " +
                            flags.authFile + (names.empty() ? "" : " (" + names + ")"));
  }
  return report;
}

}  // namespace exporter

}  // namespace tolvimark
