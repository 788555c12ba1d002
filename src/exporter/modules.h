// modules.h -- the modules a probe can name: one per profile DIR/M.prf,
// read and checked at start and on each reload. A loaded set never changes;
// a reload makes a new one and swaps it in, and a probe keeps the set it
// started with.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvimark {

namespace exporter {

/// A profile that read and checked, ready for probes.
struct Module {
  std::string name;
  std::string profileText;  ///< the file's bytes, as read at load
  std::string address;      ///< the profile's IP-Addr: the PLC without a target
  int port = 102;           ///< the profile's SPS-Port
  int timeoutMs = 0;        ///< the profile's SPS-Timeout; 0: none
  std::string directory;    ///< the profiles folder, the run's base directory
};

using ModuleSet = std::map<std::string, Module, std::less<>>;

/// A profile left out, and why (the sensor's Error 1006 or 1007, or the
/// failure the run would end on).
struct ModuleFailure {
  std::string module;
  std::string reason;
};

/// A .prf file whose name is no module name; it is skipped.
struct SkippedFile {
  std::string file;
  std::string reason;
};

struct ModuleLoad {
  std::shared_ptr<const ModuleSet> modules;
  std::vector<ModuleFailure> failures;  ///< empty: the load succeeded
  std::vector<SkippedFile> skipped;
  std::string directoryError;  ///< the folder itself could not be read
  bool Successful() const { return failures.empty() && directoryError.empty(); }
};

/// [A-Za-z0-9_.-]+ without a leading dot: never a path.
bool IsModuleName(std::string_view name);

/// The module of the profile text `text`, or the reason it is left out.
std::variant<Module, ModuleFailure> CheckModule(const std::string& name, const std::string& text,
                                                const std::string& directory = {});

/// Reads every DIR/*.prf.
ModuleLoad LoadModules(const std::string& directory);

/// The current set of modules; swapped whole on reload.
class ModuleRegistry {
 public:
  ModuleRegistry() : modules_(std::make_shared<const ModuleSet>()) {}

  std::shared_ptr<const ModuleSet> Snapshot() const {
    const std::lock_guard lock(mutex_);
    return modules_;
  }
  void Replace(std::shared_ptr<const ModuleSet> modules) {
    const std::lock_guard lock(mutex_);
    modules_ = std::move(modules);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ModuleSet> modules_;
};

}  // namespace exporter

}  // namespace tolvimark
