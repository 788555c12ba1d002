// web_settings.h -- the web configuration in force: what the file says,
// with its users' authenticator and its TLS settings loaded; read at start,
// and again at each reload, which swaps it only for one that can be used.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "exporter/authenticator.h"
#include "exporter/tls_settings.h"
#include "exporter/web_config.h"

namespace tolvimark {

namespace exporter {

struct WebState {
  WebConfig config;
  std::shared_ptr<Authenticator> authenticator;  ///< never null
  std::shared_ptr<const TlsSettings> tls;        ///< null: plain HTTP
};

class WebSettings {
 public:
  /// The file at `path` loaded with all it names; an empty path is plain
  /// HTTP without authentication.
  static std::variant<std::shared_ptr<const WebState>, WebConfigError> Load(const std::string& path,
                                                                            AuthLimits limits = {});

  WebSettings(std::string path, std::shared_ptr<const WebState> first, AuthLimits limits = {});

  std::shared_ptr<const WebState> Current() const;

  /// Reads the file again and swaps it in. The reason when it keeps the one
  /// in force instead: a file that cannot be used, or one that would turn
  /// TLS on or off, which the listeners only take at a start. Empty when
  /// swapped in (and when there is no file).
  std::string Reload();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  AuthLimits limits_;
  mutable std::mutex mutex_;
  std::shared_ptr<const WebState> current_;
};

}  // namespace exporter

}  // namespace tolvimark
