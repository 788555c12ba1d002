// web_config.cpp -- the web configuration file and bcrypt.
#include "exporter/web_config.h"

#include <crypt.h>
#include <openssl/ssl.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace tolvimark {

namespace exporter {

namespace {

// In bcrypt's own order, which is not that of base64: a character's position is its six-bit value
// ('.' is 0, 'A' is 2, '9' is 63), and BcryptCost calculates with it.
constexpr std::string_view kBcryptAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A web configuration is a few lines: a file far larger is not one.
constexpr std::uintmax_t kLargestFile = 1 << 20;

std::string Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  return mark.line >= 0 ? " (line " + std::to_string(mark.line + 1) + ")" : "";
}

// Relative paths count from the configuration file's directory, not the working directory:
// "tls/a.pem" beside /etc/x/web.yml becomes /etc/x/tls/a.pem. An empty path stays empty, so that
// TakeTls still sees it as missing.
std::string Joined(const std::string& directory, const std::string& path) {
  if (path.empty() || path.front() == '/' || directory.empty()) return path;
  return directory + "/" + path;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // The cast to unsigned char is needed: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// Names match exactly, upper and lower case included; nothing is returned for an unknown one, and
// the caller words the error.
std::optional<ClientAuth> ClientAuthNamed(std::string_view name) {
  static const std::map<std::string_view, ClientAuth> kNames = {
      {"NoClientCert", ClientAuth::None},
      {"RequestClientCert", ClientAuth::Request},
      {"RequireAnyClientCert", ClientAuth::RequireAny},
      {"VerifyClientCertIfGiven", ClientAuth::VerifyIfGiven},
      {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerify},
  };
  const auto found = kNames.find(name);
  return found == kNames.end() ? std::nullopt : std::optional<ClientAuth>(found->second);
}

bool Verifies(ClientAuth auth) { return auth == ClientAuth::VerifyIfGiven || auth == ClientAuth::RequireAndVerify; }

// cipher_suites in IANA's names (as the toolkit takes them) to OpenSSL's
// list for TLS 1.2. TLS 1.3's suites are always offered: naming them
// changes nothing, as with the toolkit. A list that names none for TLS 1.2
// leaves TLS 1.2 without suites.
std::string Tls12Ciphers(const YAML::Node& suites) {
  if (!suites.IsSequence()) throw WebConfigError{"tls_server_config.cipher_suites" + Where(suites) + ": not a list"};
  std::string list;
  for (const auto& suite : suites) {
    const std::string name = suite.as<std::string>();
    // OpenSSL answers "(NONE)" for a name it does not know, never null, so the string can be built
    // at once.
    const std::string openssl = OPENSSL_cipher_name(name.c_str());
    if (openssl == "(NONE)" || !name.starts_with("TLS_")) {
      throw WebConfigError{"tls_server_config.cipher_suites" + Where(suite) + ": unknown suite " + name +
                           " (IANA's names, as TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256)"};
    }
    if (openssl == name) continue;  // a TLS 1.3 suite: OpenSSL names those as IANA does
    // The file's order is kept, and it counts, since the server's preference decides.
    // TLS_AES_128_GCM_SHA256 followed by TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 gives just
    // "ECDHE-RSA-AES128-GCM-SHA256": the first is skipped above, and no colon is put before the
    // first name added.
    list += (list.empty() ? "" : ":") + openssl;
  }
  return list;
}

// Fills `config` key by key and throws at the first fault; ParseWebConfig then drops the
// half-filled result. Rules that tie several keys together wait until after the loop, because the
// keys may come in any order.
void TakeTls(const YAML::Node& tls, const std::string& directory, WebConfig& config) {
  if (!tls.IsMap()) throw WebConfigError{"tls_server_config" + Where(tls) + ": not a map"};
  // Notes that the key was there at all, so that one with an empty value is also held to the rule
  // at the end.
  bool clientCaGiven = false;
  for (const auto& entry : tls) {
    const std::string key = entry.first.as<std::string>();
    if (key == "cert_file") {
      config.certFile = Joined(directory, entry.second.as<std::string>());
    } else if (key == "key_file") {
      config.keyFile = Joined(directory, entry.second.as<std::string>());
    } else if (key == "client_ca_file") {
      config.clientCaFile = Joined(directory, entry.second.as<std::string>());
      clientCaGiven = true;
    } else if (key == "client_auth_type") {
      const std::string name = entry.second.as<std::string>();
      const std::optional<ClientAuth> auth = ClientAuthNamed(name);
      if (!auth) {
        throw WebConfigError{"tls_server_config.client_auth_type" + Where(entry.second) + ": unknown type " + name +
                             " (NoClientCert, RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, "
                             "RequireAndVerifyClientCert)"};
      }
      config.clientAuth = *auth;
    } else if (key == "min_version") {
      const std::string version = entry.second.as<std::string>();
      if (version == "TLS12") {
        config.minVersion = TlsVersion::Tls12;
      } else if (version == "TLS13") {
        config.minVersion = TlsVersion::Tls13;
      } else if (version == "TLS10" || version == "TLS11") {
        throw WebConfigError{"tls_server_config.min_version" + Where(entry.second) +
                             ": TLS 1.0 and 1.1 are never offered (TLS12 or TLS13)"};
      } else {
        throw WebConfigError{"tls_server_config.min_version" + Where(entry.second) + ": unknown version " +
                             version + " (TLS12 or TLS13)"};
      }
    } else if (key == "cipher_suites") {
      // Empty or not given: the defaults.
      if (!entry.second.IsNull() && (!entry.second.IsSequence() || entry.second.size() > 0))
        config.tls12Ciphers = Tls12Ciphers(entry.second);
    } else {
      throw WebConfigError{"unknown key tls_server_config." + key + Where(entry.first) +
                           " (known: cert_file, key_file, client_auth_type, client_ca_file, min_version, "
                           "cipher_suites)"};
    }
  }
  // An empty map asks for nothing and passes. A single key, even min_version alone, shows that TLS
  // is wanted, so a missing certificate or key is an error and not a fall back to plain HTTP.
  if (tls.size() > 0 && (config.certFile.empty() || config.keyFile.empty())) {
    throw WebConfigError{"tls_server_config needs both cert_file and key_file"};
  }
  // Only the presence of the path is checked here; TlsSettings::Load opens the file.
  if (Verifies(config.clientAuth) && config.clientCaFile.empty()) {
    throw WebConfigError{"tls_server_config.client_auth_type verifies client certificates: it needs client_ca_file"};
  }
  // Without this, a CA file given with no client_auth_type would look like client verification
  // while no certificate was checked against it.
  if (clientCaGiven && !Verifies(config.clientAuth)) {
    throw WebConfigError{"tls_server_config.client_ca_file is used only by client_auth_type "
                         "VerifyClientCertIfGiven or RequireAndVerifyClientCert: name one of them"};
  }
}

// A header name is an HTTP token; those that frame the answer or that the
// exporter sets itself are not the configuration's to give.
bool IsHeaderName(std::string_view name) {
  // The marks HTTP allows in a token beside letters and digits. Space, colon and line breaks are
  // not among them, so a name cannot end early or run into its value.
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kTokenMarks.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Carriage return and line feed are refused with the other control characters, as they would end
// the header's line and start another. Tab, an empty value and bytes from 0x80 up pass.
bool IsHeaderValue(std::string_view value) {
  for (const char c : value) {
    // Without the cast, a byte such as 0xC3 would be negative where char is signed, and would be
    // refused as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

void TakeHttp(const YAML::Node& http, WebConfig& config) {
  if (!http.IsMap()) throw WebConfigError{"http_server_config" + Where(http) + ": not a map"};
  // Written in lower case, because names are looked up through Lowered; an entry with a capital
  // would never match.
  static const std::set<std::string, std::less<>> kReserved = {
      "connection", "content-encoding", "content-length", "content-type", "date",    "keep-alive",
      "te",         "trailer",          "transfer-encoding", "upgrade",   "www-authenticate"};
  for (const auto& entry : http) {
    const std::string key = entry.first.as<std::string>();
    if (key != "headers") {
      throw WebConfigError{"unknown key http_server_config." + key + Where(entry.first) + " (known: headers)"};
    }
    // "headers:" with nothing after it means no headers, not an error.
    if (entry.second.IsNull()) continue;
    if (!entry.second.IsMap()) throw WebConfigError{"http_server_config.headers" + Where(entry.second) + ": not a map"};
    std::set<std::string, std::less<>> names;
    for (const auto& header : entry.second) {
      const std::string name = header.first.as<std::string>();
      const std::string value = header.second.as<std::string>();
      const std::string where = "http_server_config.headers" + Where(header.first) + ": ";
      if (!IsHeaderName(name)) throw WebConfigError{where + "not a header name: " + name};
      if (kReserved.contains(Lowered(name)))
        throw WebConfigError{where + name + " is set by the exporter or by HTTP itself"};
      // Header names do not depend on case, so "X-Frame-Options" and "x-frame-options" count as
      // the same name given twice.
      if (!names.insert(Lowered(name)).second) throw WebConfigError{where + name + " given twice"};
      if (!IsHeaderValue(value)) throw WebConfigError{where + "the value of " + name + " holds a control character"};
      // Stored as spelled in the file and in its order; the lower-case form serves the comparisons
      // only.
      config.headers.emplace_back(name, value);
    }
  }
}

void TakeUsers(const YAML::Node& users, WebConfig& config) {
  if (!users.IsMap()) throw WebConfigError{"basic_auth_users" + Where(users) + ": not a map"};
  for (const auto& entry : users) {
    const std::string user = entry.first.as<std::string>();
    const std::string hash = entry.second.as<std::string>();
    // Basic authentication separates user and password at the first colon, so BasicCredentials
    // could never return a name such as "a:b": its password would start at "b".
    if (user.empty() || user.find(':') != std::string::npos) {
      throw WebConfigError{"basic_auth_users" + Where(entry.first) +
                           ": a user name neither empty nor with ':'"};
    }
    const std::string where = "basic_auth_users." + user + Where(entry.second) + ": ";
    // Checked while loading, so that a mistyped hash is reported with its line and does not show
    // up later as a login that always fails.
    const std::optional<int> cost = BcryptCost(hash);
    if (!cost) {
      throw WebConfigError{where + "not a bcrypt hash ($2a$, $2b$ or $2y$, a cost of 04 to 31, then 53 characters "
                                   "of salt and digest as bcrypt writes them)"};
    }
    // The cost is an exponent: 10 means 1024 rounds and 12 means 4096. The limit bounds the time
    // that one password check can take.
    if (*cost > kHighestBcryptCost) {
      throw WebConfigError{where + "a bcrypt cost of " + std::to_string(*cost) + ", above the " +
                           std::to_string(kHighestBcryptCost) +
                           " the exporter takes (each step doubles the work of every check)"};
    }
    // emplace leaves the first entry in place and reports the duplicate, so a second hash never
    // silently replaces the first.
    if (!config.users.emplace(user, hash).second) throw WebConfigError{where + "the user is given twice"};
  }
}

}  // namespace

// Returns the cost only when the whole hash is well formed. TakeUsers calls it to refuse bad
// entries, PasswordMatches to keep anything but bcrypt away from crypt_r.
std::optional<int> BcryptCost(std::string_view hash) {
  // "$2b$10$", 22 characters of salt, 31 of digest.
  if (hash.size() != 60 || !(hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$")))
    return std::nullopt;
  // Positions 4 and 5 hold the cost, always two digits: '1' and '2' give 1 * 10 + 2 = 12. The
  // length check above makes these positions exist.
  if (!std::isdigit(static_cast<unsigned char>(hash[4])) || !std::isdigit(static_cast<unsigned char>(hash[5])) ||
      hash[6] != '$')
    return std::nullopt;
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  if (cost < 4 || cost > 31) return std::nullopt;
  const std::string_view salt = hash.substr(7, 22);
  const std::string_view digest = hash.substr(29);
  // Must come before the test of the last characters, which relies on find succeeding. There, 22 *
  // 6 = 132 bits hold 128 of salt, so 4 are spare and the value must divide by 16: '.', 'O', 'e'
  // or 'u'. For the digest, 31 * 6 = 186 bits hold 184, so 2 are spare and it must divide by 4.
  if (salt.find_first_not_of(kBcryptAlphabet) != std::string_view::npos ||
      digest.find_first_not_of(kBcryptAlphabet) != std::string_view::npos)
    return std::nullopt;
  // The last character of each carries fewer than six bits (16 bytes of
  // salt in 22 characters, 23 of digest in 31); bcrypt writes the others as
  // 0. A hash with them set is mistyped: no password would ever match it.
  if (kBcryptAlphabet.find(salt.back()) % 16 != 0 || kBcryptAlphabet.find(digest.back()) % 4 != 0)
    return std::nullopt;
  return cost;
}

// The Take functions report faults by throwing WebConfigError; the handlers below turn those and
// yaml-cpp's own exceptions into a returned error. A configuration is returned only when every
// section was accepted.
std::variant<WebConfig, WebConfigError> ParseWebConfig(const std::string& text,
                                                       const std::string& directory) {
  WebConfig config;
  try {
    const YAML::Node root = YAML::Load(text);
    if (root.IsNull()) return config;  // an empty file: plain HTTP, no authentication
    if (!root.IsMap())
      return WebConfigError{"not a map of tls_server_config, http_server_config and basic_auth_users"};
    for (const auto& entry : root) {
      const std::string key = entry.first.as<std::string>();
      if (key == "tls_server_config") {
        // A section with nothing after its key counts as not given.
        if (!entry.second.IsNull()) TakeTls(entry.second, directory, config);
      } else if (key == "http_server_config") {
        if (!entry.second.IsNull()) TakeHttp(entry.second, config);
      } else if (key == "basic_auth_users") {
        if (!entry.second.IsNull()) TakeUsers(entry.second, config);
      } else {
        return WebConfigError{"unknown key " + key + Where(entry.first) +
                              " (known: tls_server_config, http_server_config, basic_auth_users)"};
      }
    }
  } catch (const WebConfigError& error) {
    return error;
  } catch (const YAML::Exception& error) {
    return WebConfigError{error.what()};
  }
  return config;
}

std::variant<WebConfig, WebConfigError> LoadWebConfig(const std::string& path) {
  // A folder opens and reads as nothing, which would be an empty
  // configuration: plain HTTP and no authentication. Only a file will do.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return WebConfigError{"cannot read " + path + ": " + error.message()};
  if (std::filesystem::is_directory(status)) return WebConfigError{"cannot read " + path + ": a folder, not a file"};
  // Also turns away pipes and devices, where reading could block or never end. status follows
  // symbolic links, so a link to a regular file is accepted.
  if (!std::filesystem::is_regular_file(status)) return WebConfigError{"cannot read " + path + ": not a file"};
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A file of exactly 1,048,576 bytes still passes. A failure to get the size is not reported
  // here; opening the file comes next and has its own check.
  if (!error && size > kLargestFile) return WebConfigError{"cannot read " + path + ": larger than 1 MiB"};
  std::ifstream file(path, std::ios::binary);
  if (!file) return WebConfigError{"cannot read " + path + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return WebConfigError{"cannot read " + path};
  const std::size_t slash = path.rfind('/');
  // "/etc/x/web.yml" gives "/etc/x", and "/web.yml" gives "/", not an empty string. A bare
  // "web.yml" gives an empty one, with which Joined leaves paths relative to the working
  // directory.
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::variant<WebConfig, WebConfigError> result = ParseWebConfig(text.str(), directory);
  // The parser knows only the text, so the file's name is put before its message here.
  if (auto* refused = std::get_if<WebConfigError>(&result)) refused->message = path + ": " + refused->message;
  return result;
}

bool PasswordMatches(std::string_view password, const std::string& hash) {
  // crypt_r picks its method by the hash's prefix, so anything but bcrypt is stopped first. It
  // also reads the password as a C string: one with a NUL inside would be cut there and could
  // match its shorter beginning.
  if (!BcryptCost(hash) || password.find('\0') != std::string_view::npos) return false;
  // crypt_data is large (tens of kilobytes): on the heap, one per check, so
  // that checks on several threads share nothing.
  const auto data = std::make_unique<crypt_data>();
  const std::string key(password);
  // The stored hash doubles as the setting: crypt_r takes the variant, cost and salt from it and
  // returns a complete hash, equal to the stored one when the password is right. The block starts
  // zeroed, as crypt_r wants before its first use.
  const char* computed = crypt_r(key.c_str(), hash.c_str(), data.get());
  // Failure can come as null or as a string that starts with '*', which no bcrypt hash does.
  if (computed == nullptr || computed[0] == '*') return false;
  const std::string_view result(computed);
  // The loop below indexes both strings by the length of `hash`, so they must be equally long.
  if (result.size() != hash.size()) return false;
  // Compared in full whatever differs, so that the time tells nothing.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < hash.size(); ++i) difference |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return difference == 0;
}

// Returns user and password from an Authorization header's value, or nothing when the scheme is
// another, the base64 is malformed or the decoded text has no colon.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view headerValue) {
  constexpr std::string_view kScheme = "Basic ";
  if (headerValue.size() < kScheme.size()) return std::nullopt;
  // The scheme's name does not depend on case: "basic " and "BASIC " pass too. The space at its
  // end is compared as well, so "Basicx" is refused.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(headerValue[i])) !=
        std::tolower(static_cast<unsigned char>(kScheme[i]))) {
      return std::nullopt;
    }
  }
  std::string_view encoded = headerValue.substr(kScheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string decoded;
  // `bits` collects six bits per character and `count` says how many of the lowest are not yet
  // written out; older ones above them are masked off or shifted out.
  unsigned bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (const char c : encoded) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;  // nothing after the padding
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    // "YTpi" has the values 24, 19, 41 and 34. After two characters count is 12, so 'a' is written
    // and 4 bits stay; the third makes 10, giving ':' and leaving 2; the fourth makes 8, giving
    // 'b' and leaving none.
    if (count >= 8) {
      count -= 8;
      decoded += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // The length counts the padding too, so unpadded input is refused unless it fills whole groups
  // of four. "YTo=" passes and gives "a:", a user with an empty password.
  if (padding > 2 || (encoded.size() % 4) != 0) return std::nullopt;
  // Only the first colon separates, so a password may hold more of them: "a:b:c" is user "a" with
  // password "b:c".
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

}  // namespace exporter

}  // namespace tolvimark
