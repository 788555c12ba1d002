// server.cpp -- the exporter's process: HTTP or HTTPS on each listen
// address (one thread pool each), basic authentication before every
// endpoint, the web configuration's headers on every answer, and the
// signals: SIGHUP reloads, SIGTERM and SIGINT stop.
#include "exporter/server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "core/version.h"
#include "exporter/config_check.h"
#include "exporter/endpoints.h"
#include "exporter/probe_request.h"
#include "exporter/web_settings.h"
#include "exporter/worker_pool.h"

namespace tolvimark {

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProgram = "tolvimark-exporter";
constexpr std::string_view kRealm = "Basic realm=\"tolvimark-exporter\"";

// How long a stop waits for connections and runs still going before the
// process ends.
constexpr std::chrono::seconds kStopGrace{5};

// When the connection this thread serves was handed to its pool, until its
// first request takes it; and when the request this thread serves now came.
// A connection's first request counts its bound from the moment it was
// accepted, time queued for a thread included; a later one on the same
// connection finds the thread its own and counts from its handling.
thread_local std::optional<Clock::time_point> tConnectionQueued;
thread_local Clock::time_point tRequestArrived;

// Connections accepted that may wait for a thread of their server's pool;
// the accepting thread waits beyond, and the kernel's listen queue holds the
// rest.
constexpr int kConnectionsQueued = 64;

// cpp-httplib's task queue, on a pool whose queue is bounded; each
// connection goes with the time it was accepted, before any wait for room.
class BoundedTaskQueue final : public httplib::TaskQueue {
 public:
  BoundedTaskQueue(int threads, int queued) : pool_(threads, queued) {}
  void enqueue(std::function<void()> fn) override {
    pool_.Enqueue([fn = std::move(fn), accepted = Clock::now()] {
      tConnectionQueued = accepted;
      fn();
      tConnectionQueued.reset();
    });
  }
  void shutdown() override { pool_.Shutdown(); }

 private:
  WorkerPool pool_;
};

// The listeners still running, so that a stop can wait for them up to a
// deadline: each one's thread pool ends only when its connections have.
class Running {
 public:
  void Started() {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  void Ended() {
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    none_.notify_all();
  }
  bool WaitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return none_.wait_until(lock, deadline, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable none_;
  int running_ = 0;
};

// Requests refused because every password check was taken: one warning
// for all of them in this time, not one each, so that a flood of wrong
// passwords does not flood the log as well.
constexpr std::chrono::seconds kBusyWarningEvery{10};

void Refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", std::string(kProgram).c_str(), message.c_str());
}

void Send(httplib::Response& response, const Answer& answer) {
  response.status = answer.status;
  response.set_content(answer.body, answer.contentType.c_str());
}

// A request's parameter, or nothing when it is not given.
Parameter ParametersOf(const httplib::Request& request) {
  return [&request](const std::string& name) -> std::optional<std::string> {
    if (!request.has_param(name.c_str())) return std::nullopt;
    return request.get_param_value(name.c_str());
  };
}

// The warnings about requests refused for want of a password check.
class BusyWarnings {
 public:
  void Note(Logger& logger, int checksAtOnce) {
    const auto now = Clock::now().time_since_epoch();
    const long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    ++refused_;
    long long last = lastMs_.load();
    const long long every = std::chrono::duration_cast<std::chrono::milliseconds>(kBusyWarningEvery).count();
    if (last != 0 && nowMs - last < every) return;
    if (!lastMs_.compare_exchange_strong(last, nowMs)) return;
    logger.Log(LogLevel::Warn, "requests refused: too many password checks at once",
               {{"max", std::to_string(checksAtOnce)}, {"refused", std::to_string(refused_.exchange(0))}});
  }

 private:
  std::atomic<long long> lastMs_{0};
  std::atomic<unsigned long long> refused_{0};
};

// True when the request may go on; otherwise it was answered: 401, or 503
// when every password check is taken.
bool Authenticated(const WebSettings& web, Logger& logger, BusyWarnings& busy, const httplib::Request& request,
                   httplib::Response& response) {
  const std::shared_ptr<const WebState> state = web.Current();
  if (!state->authenticator->Required()) return true;
  std::optional<std::string> authorization;
  if (request.has_header("Authorization")) authorization = request.get_header_value("Authorization");
  const AuthDecision decision = state->authenticator->Check(authorization);
  switch (decision.result) {
    case AuthResult::Allowed:
      return true;
    case AuthResult::Busy:
      busy.Note(logger, AuthLimits::DefaultChecksAtOnce());
      Send(response, Answer{503, std::string(kTextContentType), "too many password checks at once: try again later\n"});
      return false;
    case AuthResult::Refused:
      break;
  }
  logger.Log(LogLevel::Warn, "authentication failed",
             {{"user", decision.user}, {"remote", request.remote_addr + ":" + std::to_string(request.remote_port)}});
  response.status = 401;
  response.set_header("WWW-Authenticate", std::string(kRealm));
  response.set_content("unauthorized\n", std::string(kTextContentType).c_str());
  return false;
}

void Route(httplib::Server& server, Exporter& exporter, const WebSettings& web, Logger& logger,
           BusyWarnings& busy) {
  // Before the router reads a body: POST /-/reload comes without one (and
  // without Content-Length), which the router would wait for until its read
  // timeout.
  server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
    tRequestArrived = std::exchange(tConnectionQueued, std::nullopt).value_or(Clock::now());
    if (!Authenticated(web, logger, busy, request, response)) return httplib::Server::HandlerResponse::Handled;
    if (request.method == "POST" && request.path == "/-/reload") {
      const std::string reasons = exporter.Reload();
      Send(response, reasons.empty() ? Answer{200, std::string(kTextContentType), "OK"}
                                     : Answer{500, std::string(kTextContentType), reasons});
      // A body sent all the same is never read: the connection ends here.
      response.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/probe", [&](const httplib::Request& request, httplib::Response& response) {
    std::optional<std::string> scrapeTimeout;
    if (request.has_header("X-Prometheus-Scrape-Timeout-Seconds")) {
      scrapeTimeout = request.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
    }
    Send(response, exporter.Probe(ParametersOf(request), scrapeTimeout, tRequestArrived));
  });
  server.Get("/metrics", [&](const httplib::Request&, httplib::Response& response) {
    Send(response, exporter.Metrics());
  });
  server.Get("/logs", [&](const httplib::Request& request, httplib::Response& response) {
    Send(response, exporter.Logs(ParametersOf(request)));
  });
  server.Get("/config", [&](const httplib::Request&, httplib::Response& response) {
    Send(response, exporter.Config());
  });
  server.Get("/-/healthy", [](const httplib::Request&, httplib::Response& response) {
    Send(response, Answer{200, std::string(kTextContentType), "OK"});
  });
  server.Get("/",
             [&](const httplib::Request&, httplib::Response& response) { Send(response, exporter.Page()); });
  // Every answer, refusals and errors too.
  server.set_post_routing_handler([&web](const httplib::Request&, httplib::Response& response) {
    for (const auto& [name, value] : web.Current()->config.headers) response.set_header(name, value);
  });
}

std::unique_ptr<httplib::Server> MakeServer(bool tls, const TlsSettings::Current& current, int threads) {
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    server = std::make_unique<httplib::SSLServer>(
        [&current](SSL_CTX& context) { return TlsSettings::PrepareServerContext(context, &current); });
  } else {
    server = std::make_unique<httplib::Server>();
  }
  server->new_task_queue = [threads] { return new BoundedTaskQueue(threads, kConnectionsQueued); };
  server->set_keep_alive_timeout(3);
  return server;
}

// --config.check: what loaded on standard output, what is wrong on standard
// error; 0 when nothing is.
int CheckOnly(const ExporterFlags& flags) {
  const CheckReport report = CheckConfiguration(flags);
  for (const std::string& line : report.loaded) std::printf("%s\n", line.c_str());
  for (const std::string& line : report.warnings) Refuse("warning: " + line);
  for (const std::string& line : report.faults) Refuse(line);
  std::printf("%s\n", report.Passed() ? "configuration OK" : "configuration NOT OK");
  return std::fflush(stdout) == 0 && report.Passed() ? 0 : 1;
}

// The signals the signal thread takes; blocked in every thread, so that
// sigwait is the only one to see them and no handler runs at all.
sigset_t HandledSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

int RunExporter(const std::vector<std::string>& arguments, SensorRun run) {
  const FlagsOutcome outcome = ParseFlags(arguments);
  if (const auto* error = std::get_if<FlagError>(&outcome)) {
    Refuse(error->message);
    return 2;
  }
  if (const auto* information = std::get_if<InformationRequest>(&outcome)) {
    std::fputs(information->text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const ExporterFlags& flags = std::get<ExporterFlags>(outcome);
  if (flags.configCheck) return CheckOnly(flags);

  std::variant<std::shared_ptr<const WebState>, WebConfigError> firstWeb = WebSettings::Load(flags.webConfigFile);
  if (const auto* error = std::get_if<WebConfigError>(&firstWeb)) {
    Refuse("web configuration not used: " + error->message);
    return 2;
  }
  AuthConfig auth;
  if (!flags.authFile.empty()) {
    std::variant<AuthConfig, AuthConfigError> loaded = LoadAuthConfig(flags.authFile);
    if (const auto* error = std::get_if<AuthConfigError>(&loaded)) {
      Refuse("auth file not used: " + error->message);
      return 2;
    }
    auth = std::get<AuthConfig>(std::move(loaded));
  }
  WebSettings web(flags.webConfigFile, std::get<std::shared_ptr<const WebState>>(std::move(firstWeb)));
  const bool tls = web.Current()->config.Tls();
  const TlsSettings::Current currentTls = [&web] { return web.Current()->tls; };

  // Before any other thread starts: they all inherit the mask.
  const sigset_t signals = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Logger logger(flags.logLevel, flags.logFormat);
  logger.Log(LogLevel::Info, "starting", {{"version", kVersion}, {"snap7", kSnap7Version}});
  Exporter exporter(
      flags, logger, [run](const ProbeOrder& order) { return RunProfile(order, run); }, std::move(auth));
  exporter.Reload();
  exporter.AlsoReload([&web, &logger]() -> std::string {
    std::string reason = web.Reload();
    if (!reason.empty()) {
      logger.Log(LogLevel::Error, "web configuration not reloaded: the last good one stays", {{"reason", reason}});
      return "web configuration not reloaded: " + reason;
    }
    if (!web.Path().empty()) {
      logger.Log(LogLevel::Info, "web configuration loaded",
                 {{"file", web.Path()}, {"users", std::to_string(web.Current()->config.users.size())}});
    }
    return {};
  });

  // Each server's pool: the probes at once, those that may wait for their
  // PLC's turn or a place, and a few for /metrics, the rest and the probes
  // refused at once. So a server holds at most threads + kConnectionsQueued
  // connections, and the process that many per address, a PLC connection
  // per place and a socket per name lookup running besides.
  const int threads = flags.maxConcurrent + flags.maxQueued + 8;
  const long long descriptors =
      static_cast<long long>(flags.listenAddresses.size()) * (1 + threads + kConnectionsQueued) +
      flags.maxConcurrent + kLookupsAtOnce;
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                      files.rlim_cur < static_cast<rlim_t>(descriptors)) {
    logger.Log(LogLevel::Warn, "the open files limit is below the connections the flags allow",
               {{"limit", std::to_string(files.rlim_cur)}, {"connections", std::to_string(descriptors)}});
  }
  BusyWarnings busy;
  std::vector<std::unique_ptr<httplib::Server>> servers;
  for (const ListenAddress& address : flags.listenAddresses) {
    std::unique_ptr<httplib::Server> server = MakeServer(tls, currentTls, threads);
    if (!server->is_valid()) {
      Refuse("web configuration not used: OpenSSL refuses to set up TLS");
      return 2;
    }
    Route(*server, exporter, web, logger, busy);
    const std::string host = address.host.empty() ? "0.0.0.0" : address.host;
    // cpp-httplib listens with a backlog of 5: of a burst of scrapes, the
    // connections beyond it would be dropped and tried again a second later.
    // Linux takes a second listen() on the socket as its new backlog.
    int listening = -1;
    server->set_socket_options([&listening](socket_t sock) {
      httplib::default_socket_options(sock);
      // Inherited by every connection it accepts (Linux): an answer's header
      // and body go out as they are written, not the body held back until
      // the client acknowledges the header (some 40 ms with TLS, which
      // writes them apart).
      const int on = 1;
      ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      listening = sock;
    });
    if (!server->bind_to_port(host.c_str(), address.port)) {
      logger.Log(LogLevel::Error, "cannot listen", {{"address", address.text}});
      Refuse("cannot listen on " + address.text);
      return 1;
    }
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    logger.Log(LogLevel::Info, "listening",
               {{"address", address.text}, {"tls", tls ? "true" : "false"}});
    servers.push_back(std::move(server));
  }

  Running running;
  std::vector<std::thread> listeners;
  for (const auto& server : servers) {
    running.Started();
    listeners.emplace_back([&server, &running] {
      server->listen_after_bind();
      running.Ended();
    });
  }

  while (true) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGHUP) {
      logger.Log(LogLevel::Info, "reloading the configuration", {{"signal", "SIGHUP"}});
      exporter.Reload();
      continue;
    }
    logger.Log(LogLevel::Info, "stopping", {{"signal", signal == SIGTERM ? "SIGTERM" : "SIGINT"}});
    break;
  }
  // One grace for all: a listener returns once its connections have ended,
  // which a client that keeps sending would put off for as long as it likes.
  const Clock::time_point deadline = Clock::now() + kStopGrace;
  for (const auto& server : servers) server->stop();
  const bool listenersEnded = running.WaitUntil(deadline);
  exporter.Probes().WaitForWorkers(deadline);
  if (!listenersEnded || exporter.Probes().Workers() > 0) {
    // Connections or runs that hang on past the grace: the process ends
    // without tearing down what they may still touch.
    if (!listenersEnded) logger.Log(LogLevel::Warn, "stopped with connections still open");
    if (exporter.Probes().Workers() > 0) {
      logger.Log(LogLevel::Warn, "stopped with runs still going",
                 {{"runs", std::to_string(exporter.Probes().Workers())}});
    }
    std::fflush(nullptr);
    std::_Exit(0);
  }
  for (std::thread& listener : listeners) listener.join();
  logger.Log(LogLevel::Info, "stopped");
  return 0;
}

}  // namespace exporter

}  // namespace tolvimark
