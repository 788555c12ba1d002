// auth_config.cpp -- the file of credential sets.
#include "exporter/auth_config.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvimark {

namespace exporter {

namespace {

// The S7 protocol carries a session password of at most 8 characters.
constexpr std::size_t kMaxPlcPasswordLength = 8;

std::string Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  return mark.line >= 0 ? " (line " + std::to_string(mark.line + 1) + ")" : "";
}

// An absolute path stays as written. With the directory "conf", "plc.txt" becomes "conf/plc.txt";
// with an empty directory it stays relative to the working directory.
std::string Joined(const std::string& directory, const std::string& path) {
  if (path.empty() || path.front() == '/' || directory.empty()) return path;
  return directory + "/" + path;
}

std::string Key(const YAML::Node& key) {
  if (!key.IsScalar()) throw AuthConfigError{"a key that is no name" + Where(key)};
  return key.Scalar();
}

// A scalar's text; `what` names it in the error. The value itself is never
// part of an error.
std::string Text(const YAML::Node& value, const std::string& what) {
  // A key with nothing after it is null, not a scalar, and ends here. A scalar comes back as it
  // was written, without conversion, so an unquoted 0123 keeps its leading zero.
  if (!value.IsScalar()) throw AuthConfigError{what + Where(value) + ": not a string"};
  return value.Scalar();
}

constexpr const char* kSetKeys = "password, password_file, opcua_user, opcua_password, opcua_password_file";

// Why `secret` cannot be a password or user name, whatever its protocol, or nothing.
std::optional<std::string> SecretProblem(std::string_view secret) {
  if (secret.empty()) return "empty";
  const bool control = std::any_of(secret.begin(), secret.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and so less than 0x20. The cast
    // keeps UTF-8 letters from being taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
  if (control) return "a control character or a line end inside it";
  return std::nullopt;
}

// Why `password` cannot be the S7 session password, or nothing.
std::optional<std::string> PlcPasswordProblem(std::string_view password) {
  // size() counts bytes, so a letter that takes two bytes in UTF-8 counts twice. A password of 8
  // passes on to the common checks, one of 9 is refused here.
  if (password.size() > kMaxPlcPasswordLength) {
    return "more than " + std::to_string(kMaxPlcPasswordLength) + " characters (the S7 session password)";
  }
  return SecretProblem(password);
}

// The bytes of the regular file at `path`; nothing for one that cannot be
// read, a folder among them.
std::optional<std::string> FileText(const std::string& path) {
  std::error_code error;
  // The overload with an error code reports a missing path or a denied folder as false instead of
  // throwing, so both become the caller's "cannot read" message.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  // An empty file gives an empty string, not nothing. A password file without content is therefore
  // reported as an empty password rather than as one that cannot be read.
  return text.str();
}

// The secret a *_file key names: the file's text less its final line ends.
std::string SecretFile(const std::string& path, const std::string& what) {
  std::optional<std::string> text = FileText(path);
  if (!text) throw AuthConfigError{what + ": cannot read the file " + path};
  // The loop takes line ends off the back only: "ab \r\n\n" becomes "ab " with its space kept. A
  // line end between other characters stays and is refused later by SecretProblem, and a file of
  // nothing but line ends becomes an empty secret.
  std::string secret = std::move(*text);
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  return secret;
}

// Builds one set entry by entry and throws AuthConfigError at the first fault, which
// ParseAuthConfig turns into its result. Each secret is checked before it is stored, so a member
// that has a value is never empty and a caller needs to test only whether it is there.
CredentialSet TakeSet(const std::string& name, const YAML::Node& node, const std::string& directory) {
  const std::string path = "auths." + name;
  if (!node.IsMap()) throw AuthConfigError{path + Where(node) + ": not a map of " + kSetKeys};
  CredentialSet set{name, std::nullopt, std::nullopt, std::nullopt};
  for (const auto& entry : node) {
    const std::string key = Key(entry.first);
    const std::string what = path + "." + key;
    const bool s7 = key == "password" || key == "password_file";
    const bool uaPassword = key == "opcua_password" || key == "opcua_password_file";
    if (!s7 && !uaPassword && key != "opcua_user") {
      throw AuthConfigError{"unknown key " + what + Where(entry.first) + " (known: " + kSetKeys + ")"};
    }
    // A password key and its _file form share one slot. With password given first, password_file
    // finds plcPassword filled and is refused, as a second password would be, so no order of the
    // lines decides which one counts.
    std::optional<std::string>& slot = s7 ? set.plcPassword : uaPassword ? set.opcuaPassword : set.opcuaUser;
    if (slot) {
      const std::string pair = s7 ? "password and password_file" : uaPassword ? "opcua_password and opcua_password_file"
                                                                              : "opcua_user";
      throw AuthConfigError{what + Where(entry.first) + ": one of " + pair + ", once"};
    }
    const std::string value = Text(entry.second, what);
    std::string secret = key.ends_with("_file") ? SecretFile(Joined(directory, value), what) : value;
    // The secret is judged after the file is read and its line ends are gone, so both ways of
    // giving it meet the same rules. Only the S7 password has a length limit.
    const std::optional<std::string> problem = s7 ? PlcPasswordProblem(secret) : SecretProblem(secret);
    if (problem) {
      throw AuthConfigError{what + Where(entry.second) + ": the " + (key == "opcua_user" ? "user" : "password") +
                            " is " + *problem};
    }
    slot = std::move(secret);
  }
  // A user or a password alone is enough, but an empty map would make a set that replaces nothing,
  // and is refused.
  if (!set.plcPassword && !set.opcuaUser && !set.opcuaPassword) {
    throw AuthConfigError{path + Where(node) + ": none of " + kSetKeys};
  }
  return set;
}

void TakeSets(const YAML::Node& sets, const std::string& directory, AuthConfig& config) {
  if (!sets.IsMap()) throw AuthConfigError{"auths" + Where(sets) + ": not a map of named sets"};
  for (const auto& entry : sets) {
    const std::string name = Key(entry.first);
    if (!IsAuthName(name)) {
      throw AuthConfigError{"auths" + Where(entry.first) + ": \"" + name +
                            "\" is no name (letters, digits, _ . - only, not starting with a dot)"};
    }
    // emplace keeps an entry that is already there, so without this test a second set of the same
    // name would vanish unnoticed.
    if (config.sets.contains(name))
      throw AuthConfigError{"auths." + name + Where(entry.first) + ": given twice"};
    config.sets.emplace(name, TakeSet(name, entry.second, directory));
  }
}

// Needs config.sets complete, since each default must name a set that exists. Whether the module
// has a profile is not asked here; CheckProfiles looks at that.
void TakeModuleDefaults(const YAML::Node& modules, AuthConfig& config) {
  if (!modules.IsMap()) throw AuthConfigError{"modules" + Where(modules) + ": not a map of module to set"};
  for (const auto& entry : modules) {
    const std::string module = Key(entry.first);
    const std::string what = "modules." + module;
    if (!IsAuthName(module)) {
      throw AuthConfigError{"modules" + Where(entry.first) + ": \"" + module + "\" is no module name"};
    }
    if (config.moduleDefaults.contains(module))
      throw AuthConfigError{what + Where(entry.first) + ": given twice"};
    const std::string set = Text(entry.second, what);
    // Set names are no secrets: the error may show what was written.
    if (!config.sets.contains(set)) {
      throw AuthConfigError{what + Where(entry.second) + ": no set \"" + set + "\" under auths"};
    }
    config.moduleDefaults.emplace(module, set);
  }
}

}  // namespace

bool IsAuthName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

// The result points into this object's sets, so the caller must keep the AuthConfig alive while
// using it. A requested name that matches no set gives null just as no credentials do, which is
// why Probe tests the name beforehand.
const CredentialSet* AuthConfig::For(std::string_view module,
                                     const std::optional<std::string>& requested) const {
  std::string_view name;
  if (requested) {
    name = *requested;
  } else {
    const auto byModule = moduleDefaults.find(module);
    if (byModule == moduleDefaults.end()) return nullptr;
    name = byModule->second;
  }
  const auto set = sets.find(name);
  return set == sets.end() ? nullptr : &set->second;
}

std::variant<AuthConfig, AuthConfigError> ParseAuthConfig(const std::string& text,
                                                          const std::string& directory) {
  AuthConfig config;
  try {
    const YAML::Node root = YAML::Load(text);
    if (root.IsNull()) return config;  // an empty file: no sets
    if (!root.IsMap()) return AuthConfigError{"not a map of auths and modules"};
    YAML::Node modules;
    for (const auto& entry : root) {
      const std::string key = Key(entry.first);
      if (key == "auths") {
        // An auths key with nothing under it counts as no sets. The sets go straight into config;
        // if one fails, the throw leads to an error result and the half-filled config is dropped.
        if (!entry.second.IsNull()) TakeSets(entry.second, directory, config);
      } else if (key == "modules") {
        modules = entry.second;  // after the sets, whichever comes first in the file
      } else {
        return AuthConfigError{"unknown key " + key + Where(entry.first) + " (known: auths, modules)"};
      }
    }
    // Without a modules key the node is still null, so it is passed over in the same way as a key
    // with nothing after it.
    if (modules && !modules.IsNull()) TakeModuleDefaults(modules, config);
  } catch (const AuthConfigError& error) {
    return error;
  } catch (const YAML::Exception& error) {
    // yaml-cpp's messages name the place and the fault, not the text there.
    return AuthConfigError{error.what()};
  }
  return config;
}

std::variant<AuthConfig, AuthConfigError> LoadAuthConfig(const std::string& path) {
  const std::optional<std::string> text = FileText(path);
  if (!text) return AuthConfigError{"cannot read the file " + path};
  const std::size_t slash = path.rfind('/');
  // "conf/auth.yml" gives "conf" and "auth.yml" gives an empty directory. For "/auth.yml" the
  // slash is at 0, and one character is kept so that the root does not turn into the working
  // directory.
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::variant<AuthConfig, AuthConfigError> result = ParseAuthConfig(*text, directory);
  if (auto* error = std::get_if<AuthConfigError>(&result)) error->message = path + ": " + error->message;
  return result;
}

std::vector<std::string> SetNames(const AuthConfig& config) {
  std::vector<std::string> names;
  for (const auto& [name, set] : config.sets) names.push_back(name);
  return names;
}

}  // namespace exporter

}  // namespace tolvimark
