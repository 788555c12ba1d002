// tls_settings.cpp -- the TLS settings through OpenSSL.
#include "exporter/tls_settings.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tolvimark {

namespace exporter {

namespace {

// OpenSSL's reason for the last failure, its queue emptied.
std::string OpensslReason() {
  // The newest queue entry is read, and only then is the queue emptied. It belongs to the thread,
  // so an entry left behind could be taken for the reason of a later failure.
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "refused by OpenSSL";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "refused by OpenSSL";
}

// For the client_auth_types that ask for a certificate without verifying it.
int AnyCertificate(int, X509_STORE_CTX*) { return 1; }

constexpr long kOptions = SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET |
                          SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;

}  // namespace

TlsSettings::~TlsSettings() { SSL_CTX_free(context_); }

std::variant<std::shared_ptr<const TlsSettings>, WebConfigError> TlsSettings::Load(const WebConfig& config) {
  // Owned from here on, so every early return below frees the context through the destructor. The
  // constructor is private, which rules out make_shared.
  std::shared_ptr<TlsSettings> settings(new TlsSettings);
  ERR_clear_error();
  settings->context_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX* context = settings->context_;
  if (context == nullptr) return WebConfigError{"TLS: " + OpensslReason()};
  if (SSL_CTX_use_certificate_chain_file(context, config.certFile.c_str()) != 1)
    return WebConfigError{"cannot use cert_file " + config.certFile + ": " + OpensslReason()};
  if (SSL_CTX_use_PrivateKey_file(context, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return WebConfigError{"cannot use key_file " + config.keyFile + ": " + OpensslReason()};
  if (SSL_CTX_check_private_key(context) != 1)
    return WebConfigError{"key_file " + config.keyFile + " is not the key of cert_file " + config.certFile};

  // Two separate choices: verifyMode_ says whether a certificate is asked for and whether the
  // handshake fails without one, verifyChain_ whether its chain must lead to a client CA.
  // RequireAny, for example, fails a client that sends none but takes a self-signed one.
  switch (config.clientAuth) {
    case ClientAuth::None:
      settings->verifyMode_ = SSL_VERIFY_NONE;
      break;
    case ClientAuth::Request:
      settings->verifyMode_ = SSL_VERIFY_PEER;
      break;
    case ClientAuth::RequireAny:
      settings->verifyMode_ = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
      break;
    case ClientAuth::VerifyIfGiven:
      settings->verifyMode_ = SSL_VERIFY_PEER;
      settings->verifyChain_ = true;
      break;
    case ClientAuth::RequireAndVerify:
      settings->verifyMode_ = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
      settings->verifyChain_ = true;
      break;
  }
  if (!config.clientCaFile.empty()) {
    if (SSL_CTX_load_verify_locations(context, config.clientCaFile.c_str(), nullptr) != 1)
      return WebConfigError{"cannot use client_ca_file " + config.clientCaFile + ": " + OpensslReason()};
    // The names the server asks for certificates by.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(config.clientCaFile.c_str());
    if (names == nullptr)
      return WebConfigError{"cannot use client_ca_file " + config.clientCaFile + ": " + OpensslReason()};
    // The context takes ownership of the list, so it is not freed here.
    SSL_CTX_set_client_CA_list(context, names);
  }

  // An absent list and an empty one differ: absent takes the defaults, while empty means that
  // cipher_suites named TLS 1.3 suites only, which raises the minimum version below.
  settings->tls12Ciphers_ = config.tls12Ciphers.value_or(std::string(kDefaultTls12Ciphers));
  if (!settings->tls12Ciphers_.empty() && SSL_CTX_set_cipher_list(context, settings->tls12Ciphers_.c_str()) != 1)
    return WebConfigError{"no suite of cipher_suites can be offered: " + OpensslReason()};
  // Without a suite for TLS 1.2 only TLS 1.3 is left.
  settings->minVersion_ = config.minVersion == TlsVersion::Tls13 || settings->tls12Ciphers_.empty()
                              ? TLS1_3_VERSION
                              : TLS1_2_VERSION;
  return std::shared_ptr<const TlsSettings>(std::move(settings));
}

// What is set here is only a connection's starting point: ApplyTo replaces the context and sets
// the minimum version and suites while the ClientHello is handled, before either is negotiated.
bool TlsSettings::PrepareServerContext(SSL_CTX& context, const Current* current) {
  SSL_CTX_set_options(&context, kOptions);
  SSL_CTX_set_session_cache_mode(&context, SSL_SESS_CACHE_OFF);
  // SSL_OP_NO_TICKET alone does not stop the tickets TLS 1.3 sends after a handshake; a count of 0
  // does.
  if (SSL_CTX_set_num_tickets(&context, 0) != 1) return false;
  if (SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) != 1) return false;
  if (SSL_CTX_set_cipher_list(&context, std::string(kDefaultTls12Ciphers).c_str()) != 1) return false;
  // OpenSSL keeps the bare pointer and hands it to OnClientHello on each handshake; the const cast
  // away here is put back there.
  SSL_CTX_set_client_hello_cb(&context, &TlsSettings::OnClientHello, const_cast<Current*>(current));
  return true;
}

int TlsSettings::OnClientHello(SSL* ssl, int* alert, void* current) {
  // This copy of the pointer keeps the settings alive until ApplyTo is done, even if a reload
  // replaces them meanwhile.
  const std::shared_ptr<const TlsSettings> settings = (*static_cast<const Current*>(current))();
  if (settings && settings->ApplyTo(ssl)) return SSL_CLIENT_HELLO_SUCCESS;
  *alert = SSL_AD_INTERNAL_ERROR;
  return SSL_CLIENT_HELLO_ERROR;
}

bool TlsSettings::ApplyTo(SSL* ssl) const {
  // The context brings the chain, the key, the client CA store and names
  // (and holds a reference for the connection's life); the rest is the
  // connection's own, taken from the server's context when it was made.
  if (SSL_set_SSL_CTX(ssl, context_) != context_) return false;
  SSL_set_options(ssl, kOptions);
  // A null callback leaves the verdict to OpenSSL's own chain check; AnyCertificate overrides that
  // verdict with 1.
  SSL_set_verify(ssl, verifyMode_, verifyChain_ ? nullptr : AnyCertificate);
  if (SSL_set_min_proto_version(ssl, minVersion_) != 1) return false;
  // With an empty list the suites stay as they were, but the minimum version is then TLS 1.3, so
  // none of them can be chosen.
  if (!tls12Ciphers_.empty() && SSL_set_cipher_list(ssl, tls12Ciphers_.c_str()) != 1) return false;
  return true;
}

}  // namespace exporter

}  // namespace tolvimark
