// web_config.h -- the web configuration file (TLS, client certificates,
// response headers and basic authentication) in the exporter toolkit's YAML
// form, and the check of a password against its bcrypt hash.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvimark {

namespace exporter {

/// tls_server_config.client_auth_type, as the toolkit names its values.
enum class ClientAuth {
  None,              ///< NoClientCert: no certificate asked for
  Request,           ///< RequestClientCert: asked for, not required, not verified
  RequireAny,        ///< RequireAnyClientCert: required, not verified
  VerifyIfGiven,     ///< VerifyClientCertIfGiven: verified against client_ca_file when sent
  RequireAndVerify,  ///< RequireAndVerifyClientCert: required and verified
};

/// tls_server_config.min_version: TLS12 (the default) or TLS13.
enum class TlsVersion { Tls12, Tls13 };

/// The TLS 1.2 suites offered when cipher_suites is not given, in OpenSSL's
/// names: forward secret (ECDHE) and AEAD only. TLS 1.3's own suites are all
/// of that kind and always offered.
inline constexpr std::string_view kDefaultTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

/// The highest bcrypt cost taken: each step doubles the work of every
/// check, and a check at 14 already takes the better part of a second.
inline constexpr int kHighestBcryptCost = 14;

struct WebConfig {
  /// Both empty: plain HTTP. Relative paths are the configuration file's.
  std::string certFile;
  std::string keyFile;
  ClientAuth clientAuth = ClientAuth::None;
  std::string clientCaFile;
  TlsVersion minVersion = TlsVersion::Tls12;
  /// The TLS 1.2 suites in OpenSSL's names, joined by ':' (from cipher_suites'
  /// IANA names); nothing: kDefaultTls12Ciphers; empty: none, TLS 1.3 only.
  std::optional<std::string> tls12Ciphers;
  /// http_server_config.headers: added to every answer, in the file's order.
  std::vector<std::pair<std::string, std::string>> headers;
  /// User name -> bcrypt hash ($2a$, $2b$, $2y$); empty: no authentication.
  std::map<std::string, std::string, std::less<>> users;

  bool Tls() const { return !certFile.empty(); }
};

/// The reason a configuration is refused, for standard error.
struct WebConfigError {
  std::string message;
};

/// Reads the file at `path`: unknown keys, a file that does not parse or is
/// no file at all (a folder), a half-given TLS pair, a client_auth_type that
/// verifies without client_ca_file, or a hash that is no bcrypt hash or
/// costs more than kHighestBcryptCost are refused.
std::variant<WebConfig, WebConfigError> LoadWebConfig(const std::string& path);

/// The same from the file's text; `directory` is where relative paths start.
std::variant<WebConfig, WebConfigError> ParseWebConfig(const std::string& text, const std::string& directory);

/// The cost of a well-formed bcrypt hash ($2a$, $2b$ or $2y$, a cost of 04
/// to 31, 22 characters of salt and 31 of digest in bcrypt's alphabet, as
/// bcrypt itself writes them); nothing for anything else.
std::optional<int> BcryptCost(std::string_view hash);

/// True when `password` hashes to `hash` (bcrypt, through crypt_r).
bool PasswordMatches(std::string_view password, const std::string& hash);

/// The user and password of an "Authorization: Basic ..." header value;
/// nothing when it is not one.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view headerValue);

}  // namespace exporter

}  // namespace tolvimark
