// auth_config.h -- the credentials apart from the modules: a YAML file of
// named credential sets (--config.auth), each chosen by a probe's auth= or
// by a default per module, read at start and on each reload. A loaded
// configuration never changes; a reload makes a new one and swaps it in.
//
// Secrets go from here to the run and nowhere else: no message, log line or
// page of the exporter holds one, and errors name keys and lines, never
// values.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvimark {

namespace exporter {

/// One named set of credentials. Each kind of secret is a member of its
/// own, so that a protocol with other credentials (a user name beside its
/// password) adds members without changing what the sets hold already.
struct CredentialSet {
  std::string name;
  /// The S7 session password, in place of the profile's SPS-Password; 1 to 8
  /// characters.
  std::optional<std::string> plcPassword;
  /// The OPC UA user and its password, in place of the profile's UA-User
  /// and UA-Password; each alone replaces its own line.
  std::optional<std::string> opcuaUser;
  std::optional<std::string> opcuaPassword;
};

struct AuthConfig {
  std::map<std::string, CredentialSet, std::less<>> sets;
  /// Module name -> the name of the set its probes take without auth=.
  std::map<std::string, std::string, std::less<>> moduleDefaults;

  /// The set a probe of `module` takes: `requested` (auth=) when given,
  /// else the module's default; null for none. `requested` must name a set.
  const CredentialSet* For(std::string_view module, const std::optional<std::string>& requested) const;
};

/// Why a file is not used, for standard error and the log: never a secret.
struct AuthConfigError {
  std::string message;
};

/// [A-Za-z0-9_.-]+ without a leading dot, as a module name.
bool IsAuthName(std::string_view name);

/// Reads the file at `path`; password_file paths are relative to its folder.
std::variant<AuthConfig, AuthConfigError> LoadAuthConfig(const std::string& path);

/// The same from the file's text; `directory` is where relative paths start.
std::variant<AuthConfig, AuthConfigError> ParseAuthConfig(const std::string& text,
                                                          const std::string& directory);

/// The sets' names, in order.
std::vector<std::string> SetNames(const AuthConfig& config);

/// The current configuration; swapped whole on reload.
class AuthRegistry {
 public:
  AuthRegistry() : config_(std::make_shared<const AuthConfig>()) {}

  std::shared_ptr<const AuthConfig> Snapshot() const {
    const std::lock_guard lock(mutex_);
    return config_;
  }
  void Replace(std::shared_ptr<const AuthConfig> config) {
    const std::lock_guard lock(mutex_);
    config_ = std::move(config);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const AuthConfig> config_;
};

}  // namespace exporter

}  // namespace tolvimark
