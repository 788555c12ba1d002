// http_server.h -- the exporter's HTTP and HTTPS server, made for clients
// that misbehave: a few I/O threads run every connection as events, each
// request's header is bounded in size and in time, idle connections are
// closed, the connections in all and from each client address are bounded,
// and the handlers, which may block for a probe's bound, run on a pool of
// their own. It carries requests and answers; what they say is the
// handler's.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exporter/flags.h"
#include "exporter/log.h"

namespace tolvimark {

namespace exporter {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

/// A request as the handler gets it: the header only, as a request's body
/// is never read.
struct HttpRequest {
  std::string method;         ///< as sent: "GET", "HEAD", "POST", ...
  std::string path;           ///< the target before "?", percent-decoded
  HttpFields query;           ///< the target's parameters in order, decoded ("+" is a blank)
  HttpFields headers;         ///< as sent, in order
  std::string remoteAddress;  ///< the client's address (an IPv4 one as such, not IPv4-mapped)
  int remotePort = 0;
  /// When the request's first byte was read (or, for one that came in the
  /// same read as the request before it, when that one's answer was sent).
  std::chrono::steady_clock::time_point arrived;

  /// The first parameter of that name; nothing when it is not given.
  std::optional<std::string> Parameter(std::string_view name) const;
  /// The first header of that name, whatever its case; nothing when it is not given.
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string contentType;  ///< empty: no Content-Type
  std::string body;         ///< sent with its Content-Length (for HEAD the length alone)
  HttpFields headers;       ///< more header lines
  bool close = false;       ///< end the connection after this answer
};

/// Runs on a thread of the handler pool; may block.
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

/// Header lines for every answer, the server's own refusals too.
using HttpHeaders = std::function<HttpFields()>;

/// True for a request whose handler may block for long (a probe): those
/// run on the pool of HttpLimits::handlerThreads, the others on the
/// HttpLimits::quickThreads of their own, never queued behind them.
using HttpMayBlock = std::function<bool(const HttpRequest&)>;

/// Sets up a server's TLS context (certificate, key, versions, ...); false
/// when it cannot be used.
using TlsSetup = std::function<bool(SSL_CTX&)>;

class HttpServer {
 public:
  HttpServer(const HttpLimits& limits, HttpHandler handler, Logger& logger, HttpHeaders headers = {},
             HttpMayBlock mayBlock = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Speaks HTTPS only from now on, its context set up by `setup`; false
  /// when the setup refuses. Before Listen().
  bool UseTls(const TlsSetup& setup);

  /// Binds `address` (":PORT" every IPv4 address; "[::]:PORT" every address,
  /// IPv4 too) and listens; the reason when it cannot.
  std::optional<std::string> Listen(const ListenAddress& address);

  /// Starts the I/O threads and takes connections.
  void Start();

  /// Stops taking connections, ends those waiting for a request at once and
  /// the others after their answer, and stops the I/O threads by `deadline`
  /// at the latest. True when every connection and handler had ended by
  /// then; false when a handler still runs, which the caller must not tear
  /// down.
  bool Stop(std::chrono::steady_clock::time_point deadline);

  struct Impl;  ///< the server's insides, in its source alone

 private:
  std::unique_ptr<Impl> impl_;
};

/// The text with its %XX escapes decoded (a malformed one stays as it is),
/// and "+" as a blank when `plusIsBlank`.
std::string PercentDecoded(std::string_view text, bool plusIsBlank);

/// A query string's parameters in order: "a=1&b" is a = "1", b = "".
HttpFields QueryParameters(std::string_view query);

}  // namespace exporter

}  // namespace tolvimark
