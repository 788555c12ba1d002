// web_config.h -- the web configuration file (TLS and basic authentication)
// in the exporter toolkit's YAML form, and the check of a password against
// its bcrypt hash.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvimark {

namespace exporter {

struct WebConfig {
  /// Both empty: plain HTTP. Relative paths are the configuration file's.
  std::string certFile;
  std::string keyFile;
  /// User name -> bcrypt hash ($2a$, $2b$, $2y$); empty: no authentication.
  std::map<std::string, std::string, std::less<>> users;

  bool Tls() const { return !certFile.empty(); }
};

/// The reason a configuration is refused, for standard error.
struct WebConfigError {
  std::string message;
};

/// Reads the file at `path`: unknown keys, a file that does not parse, a
/// half-given TLS pair or a hash that is no bcrypt hash are refused.
std::variant<WebConfig, WebConfigError> LoadWebConfig(const std::string& path);

/// The same from the file's text; `directory` is where relative paths start.
std::variant<WebConfig, WebConfigError> ParseWebConfig(const std::string& text, const std::string& directory);

/// True when `password` hashes to `hash` (bcrypt, through crypt_r).
bool PasswordMatches(std::string_view password, const std::string& hash);

/// The user and password of an "Authorization: Basic ..." header value;
/// nothing when it is not one.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view headerValue);

}  // namespace exporter

}  // namespace tolvimark
