// web_config.cpp -- the web configuration file and bcrypt.
#include "exporter/web_config.h"

#include <crypt.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

namespace tolvimark {

namespace exporter {

namespace {

bool IsBcryptHash(std::string_view hash) {
  // "$2b$10$" and 53 characters of salt and digest.
  return (hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$")) &&
         hash.size() == 60;
}

std::string Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  return mark.line >= 0 ? " (line " + std::to_string(mark.line + 1) + ")" : "";
}

std::string Joined(const std::string& directory, const std::string& path) {
  if (path.empty() || path.front() == '/' || directory.empty()) return path;
  return directory + "/" + path;
}

void TakeTls(const YAML::Node& tls, const std::string& directory, WebConfig& config) {
  if (!tls.IsMap()) throw WebConfigError{"tls_server_config" + Where(tls) + ": not a map"};
  for (const auto& entry : tls) {
    const std::string key = entry.first.as<std::string>();
    if (key == "cert_file") {
      config.certFile = Joined(directory, entry.second.as<std::string>());
    } else if (key == "key_file") {
      config.keyFile = Joined(directory, entry.second.as<std::string>());
    } else {
      throw WebConfigError{"unknown key tls_server_config." + key + Where(entry.first) +
                           " (known: cert_file, key_file)"};
    }
  }
  if (config.certFile.empty() != config.keyFile.empty()) {
    throw WebConfigError{"tls_server_config needs both cert_file and key_file"};
  }
}

void TakeUsers(const YAML::Node& users, WebConfig& config) {
  if (!users.IsMap()) throw WebConfigError{"basic_auth_users" + Where(users) + ": not a map"};
  for (const auto& entry : users) {
    const std::string user = entry.first.as<std::string>();
    const std::string hash = entry.second.as<std::string>();
    if (user.empty() || user.find(':') != std::string::npos) {
      throw WebConfigError{"basic_auth_users" + Where(entry.first) +
                           ": a user name neither empty nor with ':'"};
    }
    if (!IsBcryptHash(hash)) {
      throw WebConfigError{"basic_auth_users." + user + Where(entry.second) +
                           ": not a bcrypt hash ($2a$, $2b$ or $2y$ and 60 characters)"};
    }
    config.users[user] = hash;
  }
}

}  // namespace

std::variant<WebConfig, WebConfigError> ParseWebConfig(const std::string& text,
                                                       const std::string& directory) {
  WebConfig config;
  try {
    const YAML::Node root = YAML::Load(text);
    if (root.IsNull()) return config;  // an empty file: plain HTTP, no authentication
    if (!root.IsMap()) return WebConfigError{"not a map of tls_server_config and basic_auth_users"};
    for (const auto& entry : root) {
      const std::string key = entry.first.as<std::string>();
      if (key == "tls_server_config") {
        if (!entry.second.IsNull()) TakeTls(entry.second, directory, config);
      } else if (key == "basic_auth_users") {
        if (!entry.second.IsNull()) TakeUsers(entry.second, config);
      } else {
        return WebConfigError{"unknown key " + key + Where(entry.first) +
                              " (known: tls_server_config, basic_auth_users)"};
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
  std::ifstream file(path, std::ios::binary);
  if (!file) return WebConfigError{"cannot read " + path};
  std::ostringstream text;
  text << file.rdbuf();
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::variant<WebConfig, WebConfigError> result = ParseWebConfig(text.str(), directory);
  if (auto* error = std::get_if<WebConfigError>(&result)) error->message = path + ": " + error->message;
  return result;
}

bool PasswordMatches(std::string_view password, const std::string& hash) {
  if (!IsBcryptHash(hash) || password.find('\0') != std::string_view::npos) return false;
  // crypt_data is large (tens of kilobytes): on the heap, one per check, so
  // that checks on several threads share nothing.
  const auto data = std::make_unique<crypt_data>();
  const std::string key(password);
  const char* computed = crypt_r(key.c_str(), hash.c_str(), data.get());
  if (computed == nullptr || computed[0] == '*') return false;
  const std::string_view result(computed);
  if (result.size() != hash.size()) return false;
  // Compared in full whatever differs, so that the time tells nothing.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < hash.size(); ++i) difference |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return difference == 0;
}

std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view headerValue) {
  constexpr std::string_view kScheme = "Basic ";
  if (headerValue.size() < kScheme.size()) return std::nullopt;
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
    if (count >= 8) {
      count -= 8;
      decoded += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if (padding > 2 || (encoded.size() % 4) != 0) return std::nullopt;
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

}  // namespace exporter

}  // namespace tolvimark
