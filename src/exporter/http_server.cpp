// http_server.cpp -- the HTTP(S) server on Boost.Beast and Boost.Asio.
//
// Every connection is a session on a strand of its own, run by the I/O
// threads as its reads and writes complete; nothing waits for a client on a
// thread. A session goes:
//
//   (TLS handshake) -> waiting for a request -> reading its header
//     -> handling (on the handler pool) -> writing the answer -> waiting ...
//
// and ends by closing after an answer that says so: it shuts its sending side
// and reads what the client still sends for a short while, so that the
// client reads the answer rather than a reset. Only one request is read at a
// time: pipelined requests wait in the buffer (or the kernel's) and are
// answered one after the other, in order. A client that shuts its sending
// side after its request gets its answer all the same, as the end of its
// stream is only seen when the next request is read.
#include "exporter/http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace tolvimark {

namespace exporter {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

constexpr std::string_view kText = "text/plain; charset=utf-8";

// A request target longer than this is answered 414.
constexpr std::size_t kLongestTarget = 8192;
// How long, and for how many bytes, a closing connection reads what its
// client still sends.
constexpr std::chrono::milliseconds kLinger{2000};
constexpr std::size_t kLingerBytes = 256 * 1024;
// How long accepting rests when the process has no descriptor left.
constexpr std::chrono::milliseconds kAcceptRest{100};
// The same warning at most once in this time, with the count since.
constexpr std::chrono::seconds kWarnEvery{10};

// One warning about something a client may make happen at any rate: logged
// at most once per kWarnEvery, with how often it happened since.
class ThrottledWarning {
 public:
  explicit ThrottledWarning(std::string message) : message_(std::move(message)) {}

  void Note(Logger& logger, std::string_view remote) {
    const Clock::time_point now = Clock::now();
    long long times = 0;
    {
      const std::lock_guard lock(mutex_);
      ++times_;
      if (logged_ && now - last_ < kWarnEvery) return;
      logged_ = true;
      last_ = now;
      times = std::exchange(times_, 0);
    }
    logger.Log(LogLevel::Warn, message_, {{"remote", remote}, {"times", std::to_string(times)}});
  }

 private:
  const std::string message_;
  std::mutex mutex_;
  bool logged_ = false;
  Clock::time_point last_;
  long long times_ = 0;
};

// What the registry knows of a connection; its fields are the registry's,
// under its lock.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  virtual ~Connection() = default;
  /// Each from any thread: closes the connection unless its handler runs.
  virtual void Shed() = 0;
  /// Closes the connection now when it waits for a request, after its
  /// answer when it is being served.
  virtual void Stop() = 0;

  enum class Listed { None, Idle, Refusing };
  std::list<std::weak_ptr<Connection>>::iterator allAt;
  std::list<std::weak_ptr<Connection>>::iterator listedAt;
  Listed listed = Listed::None;
  bool shed = false;
  bool served = false;  ///< counted for its client
  std::string client;
};

// The connections open, their count in all and per client address, those
// that may be closed to make room (refusals first, then the longest idle),
// and the listeners waiting for room.
class Registry {
 public:
  explicit Registry(const HttpLimits& limits) : limits_(limits) {}

  /// Counts a new connection of `client`; false when its client has its
  /// limit of connections already (the connection is refused, and
  /// counted in all only).
  bool Add(const std::shared_ptr<Connection>& connection, const std::string& client) {
    const std::lock_guard lock(mutex_);
    connection->allAt = all_.insert(all_.end(), connection);
    connection->client = client;
    ++live_;
    int& fromClient = clients_[client];
    if (fromClient >= limits_.maxConnectionsPerClient) {
      if (fromClient == 0) clients_.erase(client);
      List(*connection, Connection::Listed::Refusing);
      return false;
    }
    ++fromClient;
    connection->served = true;
    return true;
  }

  void Remove(Connection& connection) {
    std::vector<std::function<void()>> resume;
    {
      const std::lock_guard lock(mutex_);
      all_.erase(connection.allAt);
      Unlist(connection);
      if (!connection.shed) --live_;
      if (connection.served) {
        const auto at = clients_.find(connection.client);
        if (--at->second == 0) clients_.erase(at);
      }
      if (live_ <= limits_.maxConnections) resume.swap(parked_);
    }
    empty_.notify_all();
    for (auto& go : resume) go();
  }

  /// A connection that waits for a request now (`idle`), or has one
  /// coming; false when it was closed to make room meanwhile.
  bool Idle(Connection& connection, bool idle) {
    std::vector<std::function<void()>> resume;
    {
      const std::lock_guard lock(mutex_);
      if (connection.shed) return false;
      Unlist(connection);
      if (idle) {
        List(connection, Connection::Listed::Idle);
        resume.swap(parked_);
      }
    }
    for (auto& go : resume) go();
    return true;
  }

  /// More connections than the limit.
  bool Over() {
    const std::lock_guard lock(mutex_);
    return live_ > limits_.maxConnections;
  }

  /// Closes a refused connection, or else the one idle longest; false when
  /// there is none.
  bool ShedOne() {
    std::shared_ptr<Connection> victim;
    {
      const std::lock_guard lock(mutex_);
      for (auto* list : {&refusing_, &idle_}) {
        while (!victim && !list->empty()) {
          victim = list->front().lock();
          if (victim) {
            Unlist(*victim);
            victim->shed = true;
            --live_;
          } else {
            list->pop_front();
          }
        }
      }
    }
    if (!victim) return false;
    victim->Shed();
    return true;
  }

  /// False when there is room or a connection to close for it; otherwise
  /// `resume` runs once a connection ends or waits idle, and true.
  bool ParkUnlessRoom(std::function<void()> resume) {
    const std::lock_guard lock(mutex_);
    if (stopped_) return true;
    if (live_ <= limits_.maxConnections || !idle_.empty() || !refusing_.empty()) return false;
    parked_.push_back(std::move(resume));
    return true;
  }

  /// Parks nothing more; the connections open now.
  std::vector<std::shared_ptr<Connection>> Stop() {
    std::vector<std::function<void()>> dropped;  // let go outside the lock: they hold connections
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(parked_);
    std::vector<std::shared_ptr<Connection>> open;
    for (const auto& weak : all_)
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    return open;
  }

  /// True when every connection has ended by `deadline`.
  bool WaitUntilEmpty(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return empty_.wait_until(lock, deadline, [&] { return all_.empty(); });
  }

 private:
  void List(Connection& connection, Connection::Listed listed) {
    auto& list = listed == Connection::Listed::Idle ? idle_ : refusing_;
    connection.listedAt = list.insert(list.end(), connection.weak_from_this());
    connection.listed = listed;
  }
  void Unlist(Connection& connection) {
    if (connection.listed == Connection::Listed::None) return;
    (connection.listed == Connection::Listed::Idle ? idle_ : refusing_).erase(connection.listedAt);
    connection.listed = Connection::Listed::None;
  }

  const HttpLimits limits_;
  std::mutex mutex_;
  std::condition_variable empty_;
  std::list<std::weak_ptr<Connection>> all_;
  std::list<std::weak_ptr<Connection>> idle_;      // longest idle first
  std::list<std::weak_ptr<Connection>> refusing_;  // refused, being closed
  std::map<std::string, int, std::less<>> clients_;
  int live_ = 0;  // open and not being closed to make room
  std::vector<std::function<void()>> parked_;
  bool stopped_ = false;
};

// The threads the handlers run on: started as the work needs them, up to a
// maximum; the work beyond waits in order. A connection hands over one
// request at a time, so the connections bound what waits.
class HandlerPool {
 public:
  explicit HandlerPool(int threads) : max_(static_cast<std::size_t>(std::max(threads, 1))) {}

  /// False once stopped.
  bool Submit(std::function<void()> job) {
    const std::lock_guard lock(mutex_);
    if (stopped_) return false;
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
      work_.notify_one();
    } else if (threads_.size() < max_) {
      threads_.emplace_back([this] { Work(); });
    }
    return true;
  }

  /// Drops the work not begun and waits for the rest until `deadline`; true
  /// when it ended (the threads are joined then).
  bool Stop(Clock::time_point deadline) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(mutex_);
    stopped_ = true;
    dropped.swap(jobs_);
    work_.notify_all();
    if (!done_.wait_until(lock, deadline, [&] { return running_ == 0; })) return false;
    lock.unlock();
    for (std::thread& thread : threads_) thread.join();
    return true;
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      work_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      --running_;
      done_.notify_all();
    }
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  int running_ = 0;
  bool stopped_ = false;
};

bool IsParseError(const ErrorCode& error) {
  return error.category() == http::make_error_code(http::error::bad_target).category();
}

}  // namespace

struct HttpServer::Impl {
  Impl(const HttpLimits& l, HttpHandler h, Logger& log, HttpHeaders more, HttpMayBlock blocks)
      : limits(l),
        handler(std::move(h)),
        headers(std::move(more)),
        mayBlock(std::move(blocks)),
        logger(log),
        registry(l),
        pool(l.handlerThreads),
        quickPool(l.quickThreads),
        io(l.ioThreads) {}

  struct Listener {
    Listener(asio::io_context& io, bool secure)
        : acceptor(asio::make_strand(io)), rest(acceptor.get_executor()), tls(secure) {}
    tcp::acceptor acceptor;
    asio::steady_timer rest;
    bool tls;
  };

  void Accept(Listener& listener);
  void Accepted(Listener& listener, const ErrorCode& error, tcp::socket socket);
  template <typename S>
  void Admit(Listener& listener, const std::shared_ptr<S>& session, bool served);

  const HttpLimits limits;
  const HttpHandler handler;
  const HttpHeaders headers;
  const HttpMayBlock mayBlock;
  Logger& logger;
  ThrottledWarning refusedClient{"connection refused: too many from one client address"};
  ThrottledWarning shedIdle{"idle connection closed: connections at their limit"};
  ThrottledWarning noDescriptor{"cannot take a connection: no descriptor left"};
  // Declared before the I/O context: sessions it still holds when it goes
  // unregister themselves.
  Registry registry;
  HandlerPool pool;
  HandlerPool quickPool;
  asio::io_context io;
  std::optional<ssl::context> tls;
  std::list<Listener> listeners;
  std::vector<std::thread> ioThreads;
  std::atomic<bool> stopped{false};
};

namespace {

// The client's address as it is written, an IPv4 one that came to an IPv6
// socket as plain IPv4.
std::string ClientAddress(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <typename Stream>
class Session final : public Connection {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  template <typename... Tls>
  Session(HttpServer::Impl& server, tcp::socket socket, const tcp::endpoint& remote, Tls&... tls)
      : server_(server),
        limits_(server.limits),
        stream_(std::move(socket), tls...),
        // One byte more than a header may have: a header that does not fit
        // is too long, and a connection holds no more than that.
        buffer_(server.limits.maxHeaderBytes + 1),
        remoteAddress_(ClientAddress(remote.address())),
        remotePort_(remote.port()) {}

  const std::string& Client() const { return remoteAddress_; }
  auto Executor() { return stream_.get_executor(); }

  ~Session() override { server_.registry.Remove(*this); }

  void Begin(bool refused) {
    refused_ = refused;
    started_ = Clock::now();
    Expire(started_ + limits_.requestTimeout);
    if constexpr (kTls) {
      phase_ = Phase::Handshake;
      stream_.async_handshake(ssl::stream_base::server, [self = Self()](const ErrorCode& error) {
        if (error) return self->Close();
        self->Greeted();
      });
    } else {
      Greeted();
    }
  }

  void Shed() override {
    asio::post(stream_.get_executor(), [self = Self()] {
      if (self->phase_ != Phase::Handling) self->Close();
    });
  }

  void Stop() override {
    asio::post(stream_.get_executor(), [self = Self()] {
      self->stopping_ = true;
      if (self->phase_ != Phase::Handling && self->phase_ != Phase::Writing) self->Close();
    });
  }

 private:
  enum class Phase { Handshake, Waiting, Reading, Handling, Writing, Closing, Closed };

  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(stream_); }
  void Expire(Clock::time_point at) { Tcp().expires_at(at); }

  void Greeted() {
    if (refused_) {
      server_.refusedClient.Note(server_.logger, remoteAddress_);
      head_ = false;
      close_ = true;
      return Answer(
          {503, std::string(kText), "too many connections from this address: try again later\n", {}, true});
    }
    WaitForRequest();
  }

  void WaitForRequest() {
    if (stopping_) return Close();
    if (buffer_.size() > 0) return ReadHeader(Clock::now());
    phase_ = Phase::Waiting;
    if (!server_.registry.Idle(*this, true)) return Close();
    Expire(first_ ? started_ + limits_.requestTimeout : Clock::now() + limits_.idleTimeout);
    const std::size_t room = std::min<std::size_t>(4096, buffer_.max_size() - buffer_.size());
    stream_.async_read_some(buffer_.prepare(room), [self = Self()](const ErrorCode& error, std::size_t n) {
      self->buffer_.commit(n);
      const bool kept = self->server_.registry.Idle(*self, false);
      if (error || !kept || self->stopping_) return self->Close();
      self->ReadHeader(Clock::now());
    });
  }

  void ReadHeader(Clock::time_point arrived) {
    phase_ = Phase::Reading;
    arrived_ = arrived;
    Expire(first_ ? started_ + limits_.requestTimeout : arrived + limits_.requestTimeout);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = Self()](const ErrorCode& error, std::size_t n) { self->HeaderRead(error, n); });
  }

  void HeaderRead(const ErrorCode& error, std::size_t headerBytes) {
    if (stopping_) return Close();
    // The parser bounds the request line and the header lines each; the
    // limit is for both together.
    if (error == http::error::header_limit || error == http::error::buffer_overflow ||
        (!error && headerBytes > limits_.maxHeaderBytes)) {
      return Refuse(
          431, "request header too large: at most " + std::to_string(limits_.maxHeaderBytes) + " bytes\n");
    }
    if (error == http::error::end_of_stream || error == http::error::partial_message) return Close();
    if (error && IsParseError(error)) return Refuse(400, "");
    if (error) return Close();  // the deadline, the client gone
    first_ = false;
    Dispatch();
  }

  // An answer of the server's own to a request it will not hand on; the
  // connection ends after it, as what follows may not be a request.
  void Refuse(int status, std::string body) {
    head_ = false;
    close_ = true;
    version_ = 11;
    Answer({status, body.empty() ? std::string() : std::string(kText), std::move(body), {}, true});
  }

  void Dispatch() {
    const auto& request = parser_->get();
    version_ = request.version();
    head_ = request.method() == http::verb::head;
    const std::string_view target(request.target().data(), request.target().size());
    if (target.size() > kLongestTarget) return Refuse(414, "");
    HttpRequest handed;
    handed.method = std::string(request.method_string());
    const std::size_t question = target.find('?');
    handed.path = PercentDecoded(target.substr(0, question), false);
    if (question != std::string_view::npos) handed.query = QueryParameters(target.substr(question + 1));
    for (const auto& field : request) {
      handed.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    handed.remoteAddress = remoteAddress_;
    handed.remotePort = remotePort_;
    handed.arrived = arrived_;
    // A body is never read: the connection ends after the answer.
    const auto length = parser_->content_length();
    close_ = !request.keep_alive() || parser_->chunked() || (length && *length > 0);
    parser_.reset();

    phase_ = Phase::Handling;
    Tcp().expires_never();
    HandlerPool& pool = !server_.mayBlock || server_.mayBlock(handed) ? server_.pool : server_.quickPool;
    const bool taken = pool.Submit([self = Self(), handed = std::move(handed)] {
      HttpReply reply;
      try {
        reply = self->server_.handler(handed);
      } catch (const std::exception&) {
        reply = {500, std::string(kText), "internal error\n", {}, true};
      }
      asio::post(self->stream_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->Answer(std::move(reply)); });
    });
    if (!taken) Close();
  }

  void Answer(HttpReply reply) {
    if (phase_ == Phase::Closed) return;
    response_.emplace(static_cast<http::status>(reply.status), version_);
    if (!reply.contentType.empty()) response_->set(http::field::content_type, reply.contentType);
    for (const auto& [name, value] : reply.headers) response_->insert(name, value);
    if (server_.headers) {
      for (const auto& [name, value] : server_.headers()) response_->set(name, value);
    }
    keepAlive_ = !close_ && !reply.close && !stopping_;
    response_->keep_alive(keepAlive_);
    response_->content_length(reply.body.size());
    if (!head_) response_->body() = std::move(reply.body);
    phase_ = Phase::Writing;
    Expire(Clock::now() + limits_.requestTimeout);
    http::async_write(stream_, *response_, [self = Self()](const ErrorCode& error, std::size_t) {
      self->response_.reset();
      if (error || self->stopping_) return self->Close();
      if (!self->keepAlive_) return self->Linger();
      self->WaitForRequest();
    });
  }

  // Closes after the last answer without a reset: TLS's close_notify, the
  // sending side shut, what the client still sends read and dropped, for a
  // while.
  void Linger() {
    phase_ = Phase::Closing;
    Expire(Clock::now() + kLinger);
    if constexpr (kTls) {
      stream_.async_shutdown([self = Self()](const ErrorCode&) { self->Drain(); });
    } else {
      Drain();
    }
  }

  void Drain() {
    ErrorCode ignored;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    DrainSome();
  }

  void DrainSome() {
    Tcp().async_read_some(asio::buffer(scratch_), [self = Self()](const ErrorCode& error, std::size_t n) {
      self->drained_ += n;
      if (error || self->drained_ > kLingerBytes || self->stopping_) return self->Close();
      self->DrainSome();
    });
  }

  void Close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    Tcp().close();
  }

  HttpServer::Impl& server_;
  const HttpLimits& limits_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  const std::string remoteAddress_;
  const int remotePort_;
  Phase phase_ = Phase::Waiting;
  Clock::time_point started_;
  Clock::time_point arrived_;
  unsigned version_ = 11;
  bool first_ = true;
  bool refused_ = false;
  bool head_ = false;
  bool close_ = false;
  bool keepAlive_ = false;
  bool stopping_ = false;
  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
};

bool OutOfDescriptors(const ErrorCode& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error.value() == ENFILE;
}

}  // namespace

void HttpServer::Impl::Accept(Listener& listener) {
  if (stopped) return;
  listener.acceptor.async_accept(asio::make_strand(io),
                                 [this, &listener](const ErrorCode& error, tcp::socket socket) {
                                   Accepted(listener, error, std::move(socket));
                                 });
}

void HttpServer::Impl::Accepted(Listener& listener, const ErrorCode& error, tcp::socket socket) {
  if (stopped || error == asio::error::operation_aborted) return;
  if (error) {
    if (OutOfDescriptors(error)) {
      noDescriptor.Note(logger, "");
      registry.ShedOne();
      listener.rest.expires_after(kAcceptRest);
      listener.rest.async_wait([this, &listener](const ErrorCode& waited) {
        if (!waited) Accept(listener);
      });
      return;
    }
    return Accept(listener);
  }
  ErrorCode ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  ErrorCode unknown;
  const tcp::endpoint remote = socket.remote_endpoint(unknown);
  if (unknown) return Accept(listener);
  if (listener.tls) {
    auto session = std::make_shared<Session<TlsStream>>(*this, std::move(socket), remote, *tls);
    Admit(listener, session, registry.Add(session, session->Client()));
  } else {
    auto session = std::make_shared<Session<PlainStream>>(*this, std::move(socket), remote);
    Admit(listener, session, registry.Add(session, session->Client()));
  }
}

// A connection past the limit closes an idle one, or waits (and the
// listener with it, so that the kernel's queue holds the next) until one
// ends or turns idle.
template <typename S>
void HttpServer::Impl::Admit(Listener& listener, const std::shared_ptr<S>& session, bool served) {
  if (stopped) return;
  while (registry.Over()) {
    if (registry.ShedOne()) {
      shedIdle.Note(logger, session->Client());
      break;
    }
    const bool parked = registry.ParkUnlessRoom([this, &listener, session, served] {
      asio::post(listener.acceptor.get_executor(),
                 [this, &listener, session, served] { Admit(listener, session, served); });
    });
    if (parked) return;
  }
  asio::dispatch(session->Executor(), [session, served] { session->Begin(!served); });
  Accept(listener);
}

HttpServer::HttpServer(const HttpLimits& limits, HttpHandler handler, Logger& logger, HttpHeaders headers,
                       HttpMayBlock mayBlock)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), logger, std::move(headers),
                                   std::move(mayBlock))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::UseTls(const TlsSetup& setup) {
  impl_->tls.emplace(ssl::context::tls_server);
  return setup(*impl_->tls->native_handle());
}

std::optional<std::string> HttpServer::Listen(const ListenAddress& address) {
  const std::string host = address.host.empty() ? "0.0.0.0" : address.host;
  tcp::resolver resolver(impl_->io);
  ErrorCode error;
  const auto found = resolver.resolve(host, std::to_string(address.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error) return "cannot resolve " + host + ": " + error.message();
  std::string reason = "no address";
  // The first of the name's addresses that can be bound.
  for (const auto& entry : found) {
    Impl::Listener& listener = impl_->listeners.emplace_back(impl_->io, impl_->tls.has_value());
    tcp::acceptor& acceptor = listener.acceptor;
    const tcp::endpoint at = entry.endpoint();
    acceptor.open(at.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    // "[::]" takes IPv4 clients too.
    if (!error && at.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error) acceptor.bind(at, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) return std::nullopt;
    reason = error.message();
    impl_->listeners.pop_back();
  }
  return reason;
}

void HttpServer::Start() {
  for (Impl::Listener& listener : impl_->listeners) {
    asio::post(listener.acceptor.get_executor(), [this, &listener] { impl_->Accept(listener); });
  }
  const int threads = std::max(impl_->limits.ioThreads, 1);
  for (int i = 0; i < threads; ++i) impl_->ioThreads.emplace_back([this] { impl_->io.run(); });
}

bool HttpServer::Stop(Clock::time_point deadline) {
  Impl& impl = *impl_;
  impl.stopped = true;
  for (Impl::Listener& listener : impl.listeners) {
    asio::post(listener.acceptor.get_executor(), [&listener] {
      ErrorCode ignored;
      listener.acceptor.close(ignored);
      listener.rest.cancel();
    });
  }
  for (const auto& connection : impl.registry.Stop()) connection->Stop();
  const bool closed = impl.registry.WaitUntilEmpty(deadline);
  impl.io.stop();
  for (std::thread& thread : impl.ioThreads) thread.join();
  impl.ioThreads.clear();
  const bool handled = impl.pool.Stop(deadline);
  const bool quick = impl.quickPool.Stop(deadline);
  return closed && handled && quick;
}

std::optional<std::string> HttpRequest::Parameter(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (beast::iequals(key, name)) return value;
  return std::nullopt;
}

std::string PercentDecoded(std::string_view text, bool plusIsBlank) {
  const auto Hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      decoded += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      decoded += ' ';
    } else {
      decoded += c;
    }
  }
  return decoded;
}

HttpFields QueryParameters(std::string_view query) {
  HttpFields parameters;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      parameters.emplace_back(
          PercentDecoded(pair.substr(0, equals), true),
          equals == std::string_view::npos ? std::string() : PercentDecoded(pair.substr(equals + 1), true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

}  // namespace exporter

}  // namespace tolvimark
