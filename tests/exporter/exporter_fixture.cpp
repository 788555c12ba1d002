// exporter_fixture.cpp -- the exporter as a child process (the exporter is
// Linux only, so this is POSIX only), HTTP answers and document shapes.
#include "exporter/exporter_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

#include "support/documents.h"

using namespace tolvimark;

namespace tolvimark::exporter_test {

using testing_support::ExecutablePath;
using testing_support::GaugeHead;
using testing_support::Sandbox;

namespace {

// Makes a full TCP connect to loopback and closes it at once, so the exporter sees a connection
// that carries no request. A socket that cannot be made counts as not listening.
bool TakesConnections(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(sock);
  return connected;
}

// The status of the child when it has ended, nothing while it runs.
std::optional<int> Ended(pid_t pid) {
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs. Once it gives the pid the child is reaped,
  // so a caller must drop the pid: it can't be waited for again and the system may reuse it.
  if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
  // A child ended by a signal has no exit status and is given as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child after fork: a user namespace and a mount namespace of its own,
// and `file` bound over /etc/resolv.conf there (and nowhere else).
bool UseResolvConf(const std::string& file) {
  // The new user namespace comes with the capabilities that the mounts below need, so root is not
  // required.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // Made private first, so that the bind does not spread to the mounts of the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

// Tries the replacement in a throwaway child, binding the file over itself, so the test process
// keeps its own namespaces. False where the system refuses such namespaces or mounts.
bool CanReplaceResolvConf() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(UseResolvConf("/etc/resolv.conf") ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Exporter::Exporter(const Sandbox& box, int port, std::vector<std::string> flags, std::string resolvConf)
    : box_(box), port_(port), resolvConf_(std::move(resolvConf)) {
  Start(std::move(flags));
}

// A void method apart from the constructor because ASSERT_* returns from its function, which a
// constructor does not allow.
void Exporter::Start(std::vector<std::string> flags) {
  std::vector<std::string> argv{ExecutablePath("tolvimark-exporter"),
                                "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                                "--config.profiles=" + box_.DirText()};
  argv.insert(argv.end(), flags.begin(), flags.end());
  std::vector<char*> pointers;
  // These pointers lead into the strings of argv, which must not change from here until execv.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const std::string log = (box_.Dir() / "exporter.log").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) _exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    // Done after the redirection, so that the perror text lands in the log that a failed start
    // prints.
    if (!resolvConf_.empty() && !UseResolvConf(resolvConf_)) {
      std::perror("cannot put the test's resolv.conf in place");
      _exit(125);
    }
    ::execv(pointers[0], pointers.data());
    // Reached only when execv fails; the parent then reports "exited with 127", as against 126 for
    // the log and 125 for resolv.conf.
    _exit(127);
  }
  ASSERT_GT(pid, 0) << "fork failed";
  pid_ = pid;
  std::optional<int> exited;
  // An early exit ends the wait as well, so a refused start fails at once with its status.
  const bool ready = Eventually([&] {
    exited = Ended(pid_);
    return exited || TakesConnections(port_);
  });
  // Ended has reaped the child, so Stop and Signal must no longer use its pid.
  if (exited) pid_ = -1;
  ASSERT_TRUE(ready && !exited) << "the exporter "
                                << (exited ? "exited with " + std::to_string(*exited) : "never listened")
                                << " on port " << port_ << "; its log:\n"
                                << Log();
}

Exporter::~Exporter() { Stop(); }

std::string Exporter::Log() const { return box_.Exists("exporter.log") ? box_.Read("exporter.log") : ""; }

void Exporter::Signal(int signal) const {
  // The check matters: kill with -1 would signal every process the user may reach.
  if (pid_ > 0) ::kill(pid_, signal);
}

// Gives the exit status, or -1 when nothing runs, so the destructor may follow an explicit Stop.
int Exporter::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  std::optional<int> status;
  if (!Eventually([&] { return (status = Ended(pid_)).has_value(); })) {
    ADD_FAILURE() << "the exporter did not end on SIGTERM";
    ::kill(pid_, SIGKILL);
    // This wait may block, as SIGKILL cannot be caught, and it leaves no zombie behind.
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
    status = -1;
  }
  pid_ = -1;
  return *status;
}

httplib::Client Exporter::Client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(10);
  client.set_read_timeout(90);
  return client;
}

std::string Answer::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

namespace {

// A template because the plain and the TLS client are separate classes with the same Get.
template <typename C>
Answer GetWith(C& client, const std::string& path, const httplib::Headers& headers) {
  Answer answer;
  // A failed request records no test failure here; the answer just stays as constructed, so tests
  // check its status or body.
  if (auto result = client.Get(path.c_str(), headers)) {
    answer.status = result->status;
    answer.body = result->body;
    answer.headers = result->headers;
  }
  return answer;
}

}  // namespace

Answer Get(httplib::Client& client, const std::string& path, const httplib::Headers& headers) {
  return GetWith(client, path, headers);
}

Answer Get(httplib::SSLClient& client, const std::string& path, const httplib::Headers& headers) {
  return GetWith(client, path, headers);
}

std::string Encoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string WithDurationMasked(const std::string& document) {
  static const std::regex kDuration(R"((^|\n)tolvimark_probe_duration_seconds ([^\n]*)\n)");
  std::smatch match;
  if (!std::regex_search(document, match, kDuration)) {
    ADD_FAILURE() << "no tolvimark_probe_duration_seconds sample without labels:\n" << document;
    return document;
  }
  static const std::regex kSeconds(R"([0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?)");
  // The value is checked to be a plain number before the mask hides it.
  EXPECT_TRUE(std::regex_match(match[2].str(), kSeconds)) << "the duration " << match[2];
  return std::regex_replace(document, kDuration, "$1tolvimark_probe_duration_seconds <duration>\n");
}

std::string ProbeDocumentOf(const std::string& promDocument, const std::string& profileName,
                            const std::string& bound) {
  std::string document = promDocument;
  // The first form drops the braces with a lone label; the second keeps the labels after it:
  // {profile="Line3.prf",unit="pcs"} becomes {unit="pcs"}.
  for (const std::string& label : {"{profile=\"" + profileName + "\"}", "profile=\"" + profileName + "\","}) {
    for (std::size_t at; (at = document.find(label)) != std::string::npos;) document.erase(at, label.size());
  }
  return document + GaugeHead("tolvimark_probe_duration_seconds") +
         "tolvimark_probe_duration_seconds <duration>\n" + GaugeHead("tolvimark_probe_timeout_seconds") +
         "tolvimark_probe_timeout_seconds " + bound + "\n";
}

std::optional<double> SampleValue(const std::string& document, const std::string& series) {
  std::istringstream lines(document);
  for (std::string line; std::getline(lines, line);) {
    // The space must follow the series directly, so asking for "a" matches "a 1" but neither "ab
    // 1" nor "a{x="y"} 1". The first match wins.
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ')
      return std::stod(line.substr(series.size() + 1));
  }
  return std::nullopt;
}

}  // namespace tolvimark::exporter_test
