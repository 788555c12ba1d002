// tls_settings.h -- the TLS side of a web configuration, loaded: the
// certificate chain and key, the client CAs, the versions and suites. A
// server's context takes the settings current at each handshake, so that a
// reload swaps certificates and the rest without a restart.
#pragma once

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "exporter/web_config.h"

namespace tolvimark {

namespace exporter {

class TlsSettings {
 public:
  /// Reads the files `config` names and checks that they and its suites can
  /// be used; the reason otherwise, naming the file.
  static std::variant<std::shared_ptr<const TlsSettings>, WebConfigError> Load(const WebConfig& config);

  ~TlsSettings();
  TlsSettings(const TlsSettings&) = delete;
  TlsSettings& operator=(const TlsSettings&) = delete;

  /// The settings current now; read at every handshake.
  using Current = std::function<std::shared_ptr<const TlsSettings>()>;

  /// Sets up a server's context: no compression, renegotiation or session
  /// resumption (a resumed session would skip a client certificate asked for
  /// since), and at each ClientHello the settings `current` gives. `current`
  /// must outlive the context. False when OpenSSL refuses.
  static bool PrepareServerContext(SSL_CTX& context, const Current* current);

 private:
  TlsSettings() = default;
  bool ApplyTo(SSL* ssl) const;
  static int OnClientHello(SSL* ssl, int* alert, void* current);

  SSL_CTX* context_ = nullptr;  // holds the chain, key, client CA store and names
  int verifyMode_ = 0;
  bool verifyChain_ = false;    // false: any certificate will do (when one is asked for)
  int minVersion_ = 0;
  std::string tls12Ciphers_;    // empty: TLS 1.3 only
};

}  // namespace exporter

}  // namespace tolvimark
