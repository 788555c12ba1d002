// node_opcua.h -- an OPC UA server of tests/opcua/server.mjs (node-opcua, a
// stack apart from the sensor's) as a child process of a test: started,
// waited for until it listens, ended with the object. POSIX only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace tolvimark::testing_support {

/// The folder of the servers' script and its packages (tests/opcua).
std::string NodeOpcUaFolder();

class NodeOpcUaServer {
 public:
  /// Starts the server of `shape` ("s7-1500", "s7-1200", "limits", "silent")
  /// on `address`:`port` with the script's further `options`, and waits for
  /// its "listening on" line (at most a minute: the first start makes the
  /// server's certificate). When it does not come, the current test fails
  /// and Listening() is false. The server writes its certificate to
  /// CertificatePath().
  NodeOpcUaServer(const std::string& shape, const std::string& address, int port,
                  const std::vector<std::string>& options = {});
  ~NodeOpcUaServer();
  NodeOpcUaServer(const NodeOpcUaServer&) = delete;
  NodeOpcUaServer& operator=(const NodeOpcUaServer&) = delete;

  bool Listening() const { return listening_; }
  /// "opc.tcp://ADDRESS:PORT".
  std::string Endpoint() const { return endpoint_; }
  /// The server's certificate (DER), written when it started; none for "silent".
  std::string CertificatePath() const;
  /// Everything it wrote to standard output and standard error so far.
  std::string Log() const;

  /// Ends it with SIGTERM; its exit status (-1 when it had to be killed
  /// after 10 s, or has ended before).
  int Stop();
  /// Closes its standard input, as a parent that goes away does, and waits
  /// for it to end (10 s, then it is killed); its exit status as for Stop().
  int CloseInput();

 private:
  int WaitForEnd();

  Sandbox box_;
  std::string endpoint_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool listening_ = false;
};

}  // namespace tolvimark::testing_support
