// exporter_fixture.h -- what the exporter's end-to-end tests share: the
// exporter as a real process on 127.0.0.1 with a port of its own, its log in
// a file, real HTTP and HTTPS clients, and the document a probe must give,
// made from what tolvimark-prom writes for the same profile and PLC.
#pragma once

// The TLS client needs CPPHTTPLIB_OPENSSL_SUPPORT, which comes with the library's flags.
#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/sandbox.h"

namespace tolvimark::exporter_test {

/// The exporter's listen port for the test numbered `n` of a source whose
/// ports start at `base`: one port per test, so that tests run side by side.
inline int Port(int base, int n) { return base + n; }

/// A running tolvimark-exporter, its profiles in the sandbox's directory,
/// standard error in the sandbox's exporter.log; stopped with the object.
class Exporter {
 public:
  /// Starts it listening on 127.0.0.1:`port` with `--config.profiles` the
  /// sandbox and `flags` after, and waits until the port takes connections
  /// (the test fails, with the log, when it exits first or never listens).
  /// With `resolvConf` (a file) it finds that file at /etc/resolv.conf, in a
  /// mount namespace of its own: see CanReplaceResolvConf().
  Exporter(const testing_support::Sandbox& box, int port, std::vector<std::string> flags = {},
           std::string resolvConf = {});
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  int Port() const { return port_; }
  /// Everything it wrote to standard error so far.
  std::string Log() const;
  /// Sends it a signal (SIGHUP: reload the profiles).
  void Signal(int signal) const;
  /// Ends it with SIGTERM (SIGKILL when it has not gone in 10 s); its exit status, -1 when killed.
  int Stop();
  /// A plain HTTP client of it, with waits long enough for any probe.
  httplib::Client Client() const;

 private:
  void Start(std::vector<std::string> flags);

  const testing_support::Sandbox& box_;
  int port_;
  std::string resolvConf_;
  pid_t pid_ = -1;
};

/// True when a child of this process may have a mount namespace of its own
/// (through a user namespace of its own), so that an exporter can be given a
/// resolv.conf of the test's; when not, a test that needs one is skipped.
bool CanReplaceResolvConf();

/// GET `path` (and its query) from `client`; status 0 when no answer came.
struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string Header(const std::string& name) const;
};
Answer Get(httplib::Client& client, const std::string& path, const httplib::Headers& headers = {});
Answer Get(httplib::SSLClient& client, const std::string& path, const httplib::Headers& headers = {});

/// The query string value of `text`, percent-encoded.
std::string Encoded(const std::string& text);

/// `document` with the value of tolvimark_probe_duration_seconds written as "<duration>",
/// checked to be a number of seconds first (a failure of the test otherwise).
std::string WithDurationMasked(const std::string& document);

/// The document a probe of `profileName` (say "Line3.prf") must answer, from
/// what tolvimark-prom wrote for it: every sample without the profile label,
/// then the probe's duration, masked, and its bound in seconds (without a
/// scrape timeout header, --probe.timeout's default).
std::string ProbeDocumentOf(const std::string& promDocument, const std::string& profileName,
                            const std::string& bound = "10");

/// The value of the sample `series` (name and labels, as written) in a
/// metrics document; nothing when it is not there.
std::optional<double> SampleValue(const std::string& document, const std::string& series);

/// Polls `condition` every 20 ms until it holds (true) or 15 s have passed (false).
template <typename Condition>
bool Eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// The content type of a probe's metrics.
inline const std::string kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace tolvimark::exporter_test
