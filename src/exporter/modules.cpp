// modules.cpp -- the profiles folder read into modules.
#include "exporter/modules.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "profile/profile.h"

namespace tolvimark {

namespace exporter {

namespace {

constexpr std::string_view kProfileExtension = ".prf";

}  // namespace

bool IsModuleName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

std::variant<Module, ModuleFailure> CheckModule(const std::string& name, const std::string& text,
                                                const std::string& directory) {
  try {
    // Every item line, as Slct=All reads them; the probes choose their own.
    const Profile profile = ParseProfile(text, "All", true);
    const std::optional<ConnectionSettings> settings = CheckProfile(profile.header);
    if (!settings) return ModuleFailure{name, std::string(kParametersInvalid)};
    return Module{name, text, settings->address, settings->port, settings->timeoutMs, directory};
  } catch (const std::exception& failure) {
    return ModuleFailure{name, failure.what()};
  }
}

ModuleLoad LoadModules(const std::string& directory) {
  namespace fs = std::filesystem;
  ModuleLoad load;
  auto modules = std::make_shared<ModuleSet>();
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) {
    load.directoryError = "cannot read the profiles folder " + directory + ": " + error.message();
    load.modules = modules;
    return load;
  }
  for (const fs::directory_entry& entry : entries) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(kProfileExtension) || file.front() == '.') continue;
    const std::string name = file.substr(0, file.size() - kProfileExtension.size());
    if (!IsModuleName(name)) {
      load.skipped.push_back({file, "not a module name: letters, digits, _ . - only"});
      continue;
    }
    std::error_code kindError;
    if (!entry.is_regular_file(kindError)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) {
      // The sensor's word for a profile it cannot open.
      load.failures.push_back({name, "Error 1006: Profile " + entry.path().string() + " missing..."});
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::variant<Module, ModuleFailure> checked = CheckModule(name, text.str(), directory);
    if (auto* failure = std::get_if<ModuleFailure>(&checked)) {
      load.failures.push_back(std::move(*failure));
    } else {
      (*modules)[name] = std::move(std::get<Module>(checked));
    }
  }
  std::sort(load.failures.begin(), load.failures.end(),
            [](const ModuleFailure& a, const ModuleFailure& b) { return a.module < b.module; });
  load.modules = modules;
  return load;
}

}  // namespace exporter

}  // namespace tolvimark
