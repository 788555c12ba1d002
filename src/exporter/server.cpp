// server.cpp -- the exporter's process: its HTTP or HTTPS server on every
// listen address, basic authentication before every endpoint, and the
// signals: SIGHUP reloads, SIGTERM and SIGINT stop.
#include "exporter/server.h"

#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

#include "core/version.h"
#include "exporter/endpoints.h"
#include "exporter/http_server.h"
#include "exporter/web_config.h"

namespace tolvimark {

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProgram = "tolvimark-exporter";
constexpr std::string_view kRealm = "Basic realm=\"tolvimark-exporter\"";

// How long a stop waits for runs still going before the process ends.
constexpr std::chrono::seconds kStopGrace{5};

// The descriptors of the process beside its connections: standard input,
// output and error, the I/O threads' events and timers, a profile read.
constexpr int kOwnDescriptors = 16;

void Refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", std::string(kProgram).c_str(), message.c_str());
}

HttpReply Reply(const Answer& answer) { return {answer.status, answer.contentType, answer.body, {}, false}; }

// A request's parameter, or nothing when it is not given.
Parameter ParametersOf(const HttpRequest& request) {
  return [&request](const std::string& name) { return request.Parameter(name); };
}

// Nothing when the request may go on; otherwise its answer, 401.
std::optional<HttpReply> Refusal(const WebConfig& config, Logger& logger, const HttpRequest& request) {
  if (config.users.empty()) return std::nullopt;
  std::string user;
  if (const std::optional<std::string> authorization = request.Header("Authorization")) {
    if (const auto credentials = BasicCredentials(*authorization)) {
      user = credentials->first;
      const auto known = config.users.find(user);
      if (known != config.users.end() && PasswordMatches(credentials->second, known->second)) return std::nullopt;
    }
  }
  logger.Log(LogLevel::Warn, "authentication failed",
             {{"user", user}, {"remote", request.remoteAddress + ":" + std::to_string(request.remotePort)}});
  return HttpReply{401, std::string(kTextContentType), "unauthorized\n", {{"WWW-Authenticate", std::string(kRealm)}}, false};
}

// Authentication first, before anything else is looked at; then the endpoints.
HttpReply Route(Exporter& exporter, const WebConfig& config, Logger& logger, const HttpRequest& request) {
  if (std::optional<HttpReply> refused = Refusal(config, logger, request)) return *std::move(refused);
  if (request.method == "POST" && request.path == "/-/reload") {
    const std::string reasons = exporter.Reload();
    HttpReply reply = Reply(reasons.empty() ? Answer{200, std::string(kTextContentType), "OK"}
                                            : Answer{500, std::string(kTextContentType), reasons});
    reply.close = true;
    return reply;
  }
  if (request.method == "GET" || request.method == "HEAD") {
    if (request.path == "/probe") {
      return Reply(exporter.Probe(ParametersOf(request), request.Header("X-Prometheus-Scrape-Timeout-Seconds")));
    }
    if (request.path == "/metrics") return Reply(exporter.Metrics());
    if (request.path == "/-/healthy") return Reply(Answer{200, std::string(kTextContentType), "OK"});
    if (request.path == "/") return Reply(exporter.Page());
  }
  return HttpReply{404, "", "", {}, false};
}

// The one place that sets up the TLS of the servers' context.
bool SetUpTls(SSL_CTX& context, const WebConfig& config) {
  SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
  return SSL_CTX_use_certificate_chain_file(&context, config.certFile.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(&context, config.keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(&context) == 1;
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

  WebConfig config;
  if (!flags.webConfigFile.empty()) {
    std::variant<WebConfig, WebConfigError> loaded = LoadWebConfig(flags.webConfigFile);
    if (const auto* error = std::get_if<WebConfigError>(&loaded)) {
      Refuse("web configuration not used: " + error->message);
      return 2;
    }
    config = std::get<WebConfig>(std::move(loaded));
  }

  // Before any other thread starts: they all inherit the mask.
  const sigset_t signals = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Logger logger(flags.logLevel, flags.logFormat);
  logger.Log(LogLevel::Info, "starting", {{"version", kVersion}, {"snap7", kSnap7Version}});
  Exporter exporter(flags, logger, [run](const ProbeOrder& order) { return RunProfile(order, run); });
  exporter.Reload();

  // The handlers' threads: the probes at once, those that may wait for
  // their PLC's turn or a place, and a few for /metrics, the rest and the
  // probes refused at once. The connections are bounded by the server, so
  // the process holds at most those, its listeners and a PLC connection per
  // place.
  HttpLimits limits = flags.http;
  limits.handlerThreads = flags.maxConcurrent + flags.maxQueued + 8;
  const long long descriptors = static_cast<long long>(flags.listenAddresses.size()) + limits.maxConnections +
                                flags.maxConcurrent + kOwnDescriptors;
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                      files.rlim_cur < static_cast<rlim_t>(descriptors)) {
    logger.Log(LogLevel::Warn, "the open files limit is below the connections the flags allow",
               {{"limit", std::to_string(files.rlim_cur)}, {"connections", std::to_string(descriptors)}});
  }
  HttpServer server(limits, [&](const HttpRequest& request) { return Route(exporter, config, logger, request); },
                    logger);
  if (config.Tls() && !server.UseTls([&config](SSL_CTX& context) { return SetUpTls(context, config); })) {
    Refuse("web configuration not used: cannot load the TLS certificate " + config.certFile + " and key " +
           config.keyFile);
    return 2;
  }
  for (const ListenAddress& address : flags.listenAddresses) {
    if (const std::optional<std::string> why = server.Listen(address)) {
      logger.Log(LogLevel::Error, "cannot listen", {{"address", address.text}, {"reason", *why}});
      Refuse("cannot listen on " + address.text);
      return 1;
    }
    logger.Log(LogLevel::Info, "listening",
               {{"address", address.text}, {"tls", config.Tls() ? "true" : "false"}});
  }
  server.Start();

  while (true) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGHUP) {
      logger.Log(LogLevel::Info, "reloading the profiles", {{"signal", "SIGHUP"}});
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
