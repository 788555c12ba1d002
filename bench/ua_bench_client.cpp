// ua_bench_client.cpp -- the OPC UA client's calls of a sensor run and
// nothing else, for bench/opcua_bench.sh: connect (security None, or a mode
// and policy with the client's certificate and the server's thumbprint), the
// SIMATIC namespace's index, the server's status and limits, then N nodes
// "Bench"."V1" .. "Bench"."VN" in as few Reads as the server's
// MaxNodesPerRead allows, and disconnect. Prints "reads=R values=V" (every
// Read call of the run, and the values that came Good); exit 1 when a call
// fails or a value is not Good.
//
//   tolvimark-ua-bench-client ENDPOINT N [MODE POLICY CERT KEY THUMBPRINT]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/trace.h"
#include "plc/open62541_connection.h"
#include "plc/read_nodes.h"
#include "plc/ua_connection.h"

namespace {

constexpr const char* kSimaticNamespace = "http://www.siemens.com/simatic-s7-opcua";

int Fail(const char* call, const tolvimark::PlcResult& result) {
  std::fprintf(stderr, "%s: %s\n", call, result.Text().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 8) {
    std::fprintf(stderr, "usage: %s ENDPOINT N [MODE POLICY CERT KEY THUMBPRINT]\n", argv[0]);
    return 2;
  }
  tolvimark::UaConnectOptions options;
  options.endpoint = argv[1];
  options.timeoutMs = 5000;
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  if (argc == 8) {
    const std::string mode = argv[3];
    options.mode = mode == "Sign" ? tolvimark::UaMode::Sign : tolvimark::UaMode::SignAndEncrypt;
    options.policy = argv[4];
    options.certificateFile = argv[5];
    options.keyFile = argv[6];
    options.thumbprint = argv[7];
  }
  tolvimark::Trace trace;
  const auto connection = tolvimark::MakeOpen62541Connection(trace);
  if (const auto result = connection->Connect(options); !result.Ok()) return Fail("connect", result);
  std::uint16_t simatic = 0;
  if (const auto result = connection->NamespaceIndex(kSimaticNamespace, simatic); !result.Ok()) {
    return Fail("namespace", result);
  }
  tolvimark::UaServerStatus status;
  if (const auto result = connection->ReadServerStatus(status); !result.Ok()) return Fail("status", result);
  // The namespace array's Read, the limit's, the status's (one, or more under a small limit).
  std::size_t reads = 1 + 1 + tolvimark::ReadSizes(3, status.maxNodesPerRead).size();

  std::vector<tolvimark::UaReadNode> nodes(count);
  for (std::size_t i = 0; i < count; ++i) {
    nodes[i].node.namespaceIndex = simatic;
    nodes[i].node.kind = tolvimark::UaNodeId::Kind::String;
    nodes[i].node.text = "\"Bench\".\"V" + std::to_string(i + 1) + "\"";
  }
  std::size_t good = 0;
  std::size_t at = 0;
  for (const std::size_t size : tolvimark::ReadSizes(count, status.maxNodesPerRead)) {
    std::vector<tolvimark::UaValue> values;
    const auto result = connection->Read(std::span(nodes).subspan(at, size), values);
    if (!result.Ok()) return Fail("read", result);
    ++reads;
    for (const auto& value : values) good += tolvimark::IsGood(value.status) && !value.empty;
    at += size;
  }
  connection->Disconnect();
  std::printf("reads=%zu values=%zu\n", reads, good);
  return good == count ? 0 : 1;
}
