// server.cpp -- the exporter's process: its HTTP or HTTPS server on every
// listen address, basic authentication before every endpoint, the web
// configuration's headers on every answer, and the
// signals: SIGHUP reloads, SIGTERM and SIGINT stop.
#include "exporter/server.h"

#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

#include "core/version.h"
#include "exporter/config_check.h"
#include "exporter/endpoints.h"
#include "exporter/http_server.h"
#include "exporter/probe_request.h"
#include "exporter/web_settings.h"

namespace tolvimark {

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProgram = "tolvimark-exporter";
constexpr std::string_view kRealm = "Basic realm=\"tolvimark-exporter\"";

// How long a stop waits for connections and runs still going before the
// process ends.
constexpr std::chrono::seconds kStopGrace{5};

// The descriptors of the process beside its connections: standard input,
// output and error, the I/O threads' events and timers, a profile read.
constexpr int kOwnDescriptors = 16;

// Requests refused because every password check was taken: one warning
// for all of them in this time, not one each, so that a flood of wrong
// passwords does not flood the log as well.
constexpr std::chrono::seconds kBusyWarningEvery{10};

void Refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", std::string(kProgram).c_str(), message.c_str());
}

HttpReply Reply(const Answer& answer) { return {answer.status, answer.contentType, answer.body, {}, false}; }

// A request's parameter, or nothing when it is not given.
Parameter ParametersOf(const HttpRequest& request) {
  return [&request](const std::string& name) { return request.Parameter(name); };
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

// Nothing when the request may go on; otherwise its answer: 401, or 503
// when every password check is taken.
std::optional<HttpReply> Refusal(const WebSettings& web, Logger& logger, BusyWarnings& busy,
                                 const HttpRequest& request) {
  const std::shared_ptr<const WebState> state = web.Current();
  if (!state->authenticator->Required()) return std::nullopt;
  const AuthDecision decision = state->authenticator->Check(request.Header("Authorization"));
  switch (decision.result) {
    case AuthResult::Allowed:
      return std::nullopt;
    case AuthResult::Busy:
      busy.Note(logger, AuthLimits::DefaultChecksAtOnce());
      return Reply(
          Answer{503, std::string(kTextContentType), "too many password checks at once: try again later\n"});
    case AuthResult::Refused:
      break;
  }
  logger.Log(LogLevel::Warn, "authentication failed",
             {{"user", decision.user}, {"remote", request.remoteAddress + ":" + std::to_string(request.remotePort)}});
  return HttpReply{
      401, std::string(kTextContentType), "unauthorized\n", {{"WWW-Authenticate", std::string(kRealm)}}, false};
}

// Authentication first, before anything else is looked at; then the endpoints.
HttpReply Route(Exporter& exporter, const WebSettings& web, Logger& logger, BusyWarnings& busy,
                const HttpRequest& request) {
  if (std::optional<HttpReply> refused = Refusal(web, logger, busy, request)) return *std::move(refused);
  if (request.method == "POST" && request.path == "/-/reload") {
    const std::string reasons = exporter.Reload();
    HttpReply reply = Reply(reasons.empty() ? Answer{200, std::string(kTextContentType), "OK"}
                                            : Answer{500, std::string(kTextContentType), reasons});
    reply.close = true;
    return reply;
  }
  if (request.method == "GET" || request.method == "HEAD") {
    if (request.path == "/probe") {
      return Reply(exporter.Probe(ParametersOf(request), request.Header("X-Prometheus-Scrape-Timeout-Seconds"),
                                  request.arrived));
    }
    if (request.path == "/metrics") return Reply(exporter.Metrics());
    if (request.path == "/logs") return Reply(exporter.Logs(ParametersOf(request)));
    if (request.path == "/config") return Reply(exporter.Config());
    if (request.path == "/-/healthy") return Reply(Answer{200, std::string(kTextContentType), "OK"});
    if (request.path == "/") return Reply(exporter.Page());
  }
  return HttpReply{404, "", "", {}, false};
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

  // The handlers' threads: the probes at once, those that may wait for
  // their PLC's turn or a place, and a few for /metrics, the rest and the
  // probes refused at once. The connections are bounded by the server, so
  // the process holds at most those, its listeners, a PLC connection per
  // place and a socket per name lookup running.
  HttpLimits limits = flags.http;
  limits.handlerThreads = flags.maxConcurrent + flags.maxQueued + 8;
  // The other endpoints: as many password checks as may run at once, and a
  // few threads more that a flood of wrong passwords leaves to the rest.
  limits.quickThreads = AuthLimits::DefaultChecksAtOnce() + 4;
  const long long descriptors = static_cast<long long>(flags.listenAddresses.size()) + limits.maxConnections +
                                flags.maxConcurrent + kLookupsAtOnce + kOwnDescriptors;
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                      files.rlim_cur < static_cast<rlim_t>(descriptors)) {
    logger.Log(LogLevel::Warn, "the open files limit is below the connections the flags allow",
               {{"limit", std::to_string(files.rlim_cur)}, {"connections", std::to_string(descriptors)}});
  }
  BusyWarnings busy;
  HttpServer server(
      limits, [&](const HttpRequest& request) { return Route(exporter, web, logger, busy, request); }, logger,
      // Every answer, refusals and errors too.
      [&web] { return web.Current()->config.headers; },
      // A probe waits up to its bound; the other endpoints never keep a thread long.
      [](const HttpRequest& request) { return request.path == "/probe"; });
  if (tls && !server.UseTls([&currentTls](SSL_CTX& context) {
        return TlsSettings::PrepareServerContext(context, &currentTls);
      })) {
    Refuse("web configuration not used: OpenSSL refuses to set up TLS");
    return 2;
  }
  for (const ListenAddress& address : flags.listenAddresses) {
    if (const std::optional<std::string> why = server.Listen(address)) {
      logger.Log(LogLevel::Error, "cannot listen", {{"address", address.text}, {"reason", *why}});
      Refuse("cannot listen on " + address.text);
      return 1;
    }
    logger.Log(LogLevel::Info, "listening",
               {{"address", address.text}, {"tls", tls ? "true" : "false"}});
  }
  server.Start();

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
  // One grace for all: the connections, the handlers and the runs.
  const Clock::time_point deadline = Clock::now() + kStopGrace;
  const bool served = server.Stop(deadline);
  exporter.Probes().WaitForWorkers(deadline);
  if (!served || exporter.Probes().Workers() > 0) {
    // A handler or a run that hangs on past its bound and the grace: the
    // process ends without tearing down what it may still touch.
    if (!served) logger.Log(LogLevel::Warn, "stopped with requests still being handled");
    if (exporter.Probes().Workers() > 0) {
      logger.Log(LogLevel::Warn, "stopped with runs still going",
                 {{"runs", std::to_string(exporter.Probes().Workers())}});
    }
    std::fflush(nullptr);
    std::_Exit(0);
  }
  logger.Log(LogLevel::Info, "stopped");
  return 0;
}

}  // namespace exporter

}  // namespace tolvimark
