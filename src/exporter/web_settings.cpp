// web_settings.cpp -- loading and swapping the web configuration.
#include "exporter/web_settings.h"

namespace tolvimark {

namespace exporter {

// Builds the web configuration and hands it out as a shared, read-only snapshot. Load assembles a
// fresh WebState from the file, its TLS settings and an authenticator, and returns it only when
// each step succeeded. Reload runs Load again and replaces current_ under mutex_; Current copies
// that pointer under the same lock, so a caller keeps its snapshot across a reload.
std::variant<std::shared_ptr<const WebState>, WebConfigError> WebSettings::Load(const std::string& path,
                                                                                AuthLimits limits) {
  auto state = std::make_shared<WebState>();
  if (!path.empty()) {
    std::variant<WebConfig, WebConfigError> config = LoadWebConfig(path);
    if (auto* error = std::get_if<WebConfigError>(&config)) return std::move(*error);
    state->config = std::get<WebConfig>(std::move(config));
  }
  if (state->config.Tls()) {
    std::variant<std::shared_ptr<const TlsSettings>, WebConfigError> tls = TlsSettings::Load(state->config);
    // An error from LoadWebConfig goes out unchanged; this one gets the path put in front here.
    if (auto* error = std::get_if<WebConfigError>(&tls)) return WebConfigError{path + ": " + error->message};
    state->tls = std::get<std::shared_ptr<const TlsSettings>>(std::move(tls));
  }
  state->authenticator = std::make_shared<Authenticator>(state->config.users, limits);
  return std::shared_ptr<const WebState>(std::move(state));
}

WebSettings::WebSettings(std::string path, std::shared_ptr<const WebState> first, AuthLimits limits)
    : path_(std::move(path)), limits_(limits), current_(std::move(first)) {}

std::shared_ptr<const WebState> WebSettings::Current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

std::string WebSettings::Reload() {
  if (path_.empty()) return {};
  // Loaded before the lock is taken, so that reading files does not hold up Current().
  std::variant<std::shared_ptr<const WebState>, WebConfigError> loaded = Load(path_, limits_);
  if (const auto* error = std::get_if<WebConfigError>(&loaded)) return error->message;
  std::shared_ptr<const WebState> next = std::get<std::shared_ptr<const WebState>>(std::move(loaded));
  const std::lock_guard lock(mutex_);
  // Compared under the lock, since another Reload may swap current_; returning here leaves the old
  // state in force.
  if (next->config.Tls() != current_->config.Tls()) {
    return path_ + ": " +
           (next->config.Tls() ? std::string("TLS turned on") : std::string("TLS turned off")) +
           ", which takes a restart of the exporter";
  }
  current_ = std::move(next);
  return {};
}

}  // namespace exporter

}  // namespace tolvimark
