// node_opcua.cpp -- the node-opcua test servers as child processes: fork and
// exec of node with the script, its output into a log file in a sandbox of
// its own, its standard input a pipe only this object holds (so that the
// server also ends when the test process dies).
#include "support/node_opcua.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tolvimark::testing_support {

namespace {

// The child's exit status once it has ended, nothing while it runs.
std::optional<int> Ended(pid_t pid) {
  // WNOHANG makes waitpid return 0 while the child still runs. A returned status also reaps the
  // child, so its pid must not be used afterwards. A child ended by a signal has no exit status
  // and gives -1.
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Calls `done` every 20 ms until it is true or `limit` has passed.
template <typename Done>
bool Within(std::chrono::milliseconds limit, Done done) {
  // The steady clock keeps the limit right when the system time is changed. `done` is tested
  // before the clock, so it runs at least once even with a limit of 0.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

std::string NodeOpcUaFolder() { return TOLVIMARK_OPCUA_SERVERS; }

NodeOpcUaServer::NodeOpcUaServer(const std::string& shape, const std::string& address, int port,
                                 const std::vector<std::string>& options)
    : endpoint_("opc.tcp://" + address + ":" + std::to_string(port)) {
  std::vector<std::string> argv{
      TOLVIMARK_NODE,      NodeOpcUaFolder() + "/server.mjs", shape, "--address", address, "--port",
      std::to_string(port)};
  // The "silent" shape has no certificate, so it is started without the options for one.
  if (shape != "silent")
    argv.insert(argv.end(), {"--cert-out", CertificatePath(), "--pki", box_.DirText() + "/pki"});
  argv.insert(argv.end(), options.begin(), options.end());
  // execv wants a null-terminated array of char pointers. They point into the strings of `argv`,
  // which must not grow or change from here on.
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const std::string log = (box_.Dir() / "server.log").string();

  // O_CLOEXEC keeps the write end out of every program that is exec'd. A copy left open in one of
  // them would keep the server from seeing the end of its input in CloseInput().
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  const pid_t pid = ::fork();
  // The arguments and the log path were built before the fork, so the child has only system calls
  // left to make. It leaves with _exit, which skips the exit handlers and stdio buffers copied
  // from the test process.
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) _exit(126);
    ::dup2(input[0], 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execv(pointers[0], pointers.data());
    _exit(127);
  }
  ::close(input[0]);
  if (pid < 0) {
    ::close(input[1]);
    ADD_FAILURE() << "fork failed";
    return;
  }
  pid_ = pid;
  input_ = input[1];

  // The closing newline keeps port 4840 from matching a line about port 48401, and a half-written
  // line from counting.
  const std::string line = "listening on " + address + ":" + std::to_string(port) + "\n";
  std::optional<int> exited;
  listening_ = Within(std::chrono::seconds(60), [&] {
    // The exit is looked at before the log, so a server that wrote its line and then died does not
    // count as listening.
    exited = Ended(pid_);
    return exited || Log().find(line) != std::string::npos;
  });
  listening_ = listening_ && !exited;
  // Ended() has already reaped this child. Its pid may be given to another process, so Stop() must
  // not signal it.
  if (exited) pid_ = -1;
  if (!listening_) {
    ADD_FAILURE() << "the node-opcua " << shape << " server "
                  << (exited ? "exited with " + std::to_string(*exited) : "never listened") << " on "
                  << endpoint_ << " (are its packages installed? tools/install-deps.sh installs them in "
                  << NodeOpcUaFolder() << "); its output:\n"
                  << Log();
    Stop();
  }
}

NodeOpcUaServer::~NodeOpcUaServer() { Stop(); }

std::string NodeOpcUaServer::CertificatePath() const { return (box_.Dir() / "server.der").string(); }

std::string NodeOpcUaServer::Log() const { return box_.Exists("server.log") ? box_.Read("server.log") : ""; }

int NodeOpcUaServer::Stop() {
  // The guard matters: kill with a pid of -1 would signal every process this user may signal.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  return WaitForEnd();
}

int NodeOpcUaServer::CloseInput() {
  if (input_ >= 0) ::close(input_);
  // Marked as closed so that WaitForEnd() does not close the same descriptor number again, which
  // may belong to something else by then.
  input_ = -1;
  return WaitForEnd();
}

int NodeOpcUaServer::WaitForEnd() {
  int result = -1;
  if (pid_ > 0) {
    std::optional<int> status;
    // The status is kept from the one call that reaps the child, because a second waitpid could
    // not fetch it again.
    if (Within(std::chrono::seconds(10), [&] { return (status = Ended(pid_)).has_value(); })) {
      result = *status;
    } else {
      ADD_FAILURE() << "the node-opcua server on " << endpoint_ << " did not end; its output:\n" << Log();
      ::kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block. It reaps the child, and the result stays
      // -1.
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
    pid_ = -1;
  }
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  return result;
}

}  // namespace tolvimark::testing_support
