// tolvimark-reference-client: the Snap7 calls of one sensor run and nothing else,
// as the baseline the sensor's run time is measured against.
//
//   tolvimark-reference-client ADDRESS N
//   tolvimark-reference-client --probes P [--port PORT] [--plcs K] ADDRESS N
//
// The first form connects to the PLC at ADDRESS (rack 0, slot 2, as a PG),
// asks for the PDU length and the PLC's clock, reads counters 1..N one
// request each, and disconnects: a sensor run reading one item per request.
//
// The second makes, P times in this one process, the Snap7 calls of one
// probe of the exporter for a profile of counters 1..N: a client created,
// its port and waits set, connected, the PDU length and the clock read, the
// counters in one combined request, disconnected and destroyed. With
// --plcs K, K threads make them side by side, thread k against port
// PORT + k, all K starting each round together: a burst of K PLCs probed at
// once, P rounds. It prints the CPU time of the process per probe and the
// wall time of the probes (median and 99th percentile), in ms.
//
// Exit 0 when every call succeeded, 1 otherwise (the failing call and
// Snap7's error text on stderr), 2 on bad arguments.

// Snap7's headers first: they name `byte` unqualified, which std::byte
// would make ambiguous.
// clang-format off
#include "snap7_libmain.h"
// clang-format on

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

bool Check(int result, const char* call) {
  if (result == 0) return true;
  char text[256] = "";
  Cli_ErrorText(result, text, sizeof text);
  std::fprintf(stderr, "tolvimark-reference-client: %s failed: 0x%08X%s\n", call, unsigned(result), text);
  return false;
}

bool Number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

// A sensor run of N counters, one request each.
bool Run(const char* address, long count) {
  S7Object client = Cli_Create();
  bool ok = Check(Cli_SetConnectionType(client, 1), "Cli_SetConnectionType") &&
            Check(Cli_ConnectTo(client, address, 0, 2), "Cli_ConnectTo");
  if (ok) {
    int requested = 0, negotiated = 0;
    ok = Check(Cli_GetPduLength(client, requested, negotiated), "Cli_GetPduLength");
    tm clock{};
    ok = ok && Check(Cli_GetPlcDateTime(client, clock), "Cli_GetPlcDateTime");
    unsigned char value[2];
    for (long n = 1; ok && n <= count; ++n) ok = Check(Cli_CTRead(client, int(n), 1, value), "Cli_CTRead");
    Cli_Disconnect(client);
  }
  Cli_Destroy(client);
  return ok;
}

// An exporter's probe of counters 1..N, as the sensor's run calls Snap7.
bool Probe(const char* address, std::uint16_t port, long count, std::vector<unsigned char>& values) {
  S7Object client = Cli_Create();
  std::int32_t waitMs = 1875;        // the connection waits of a 10 s bound
  Cli_SetParam(client, 2, &port);    // p_u16_RemotePort
  Cli_SetParam(client, 3, &waitMs);  // p_i32_PingTimeout
  Cli_SetParam(client, 5, &waitMs);  // p_i32_RecvTimeout
  bool ok = Check(Cli_SetConnectionType(client, 1), "Cli_SetConnectionType") &&
            Check(Cli_ConnectTo(client, address, 0, 2), "Cli_ConnectTo");
  int connected = 0;
  ok = ok && Check(Cli_GetConnected(client, connected), "Cli_GetConnected") && connected != 0;
  if (ok) {
    int requested = 0, negotiated = 0;
    ok = Check(Cli_GetPduLength(client, requested, negotiated), "Cli_GetPduLength");
    tm clock{};
    int ms = 0;
    ok = ok && Check(Cli_GetPlcDateTimeMs(client, clock, ms), "Cli_GetPlcDateTimeMs");
    if (ok && count > 0) {
      TS7DataItem item{0x1C, 0x1C, 0, 0, 1, int(count), values.data()};  // counters, from 1
      ok = Check(Cli_ReadMultiVars(client, &item, 1), "Cli_ReadMultiVars") && Check(item.Result, "the item");
    }
    Cli_Disconnect(client);
  }
  Cli_Destroy(client);
  return ok;
}

// The CPU time of the process so far, user and system, in seconds.
double CpuSeconds() {
#ifdef _WIN32
  FILETIME created, ended, system, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &system, &user);
  const auto seconds = [](const FILETIME& time) {  // in units of 100 ns
    return (double(time.dwHighDateTime) * 4294967296.0 + double(time.dwLowDateTime)) / 1e7;
  };
  return seconds(system) + seconds(user);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

int Usage() {
  std::fprintf(stderr,
               "usage: tolvimark-reference-client ADDRESS N   (reads counters 1..N)\n"
               "       tolvimark-reference-client --probes P [--port PORT] [--plcs K] ADDRESS N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long probes = 0, port = 102, plcs = 1, count = -1;
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    const bool known = (std::strcmp(argv[i], "--probes") == 0 && Number(argv[i + 1], 1, 100000000, probes)) ||
                       (std::strcmp(argv[i], "--port") == 0 && Number(argv[i + 1], 1, 65535, port)) ||
                       (std::strcmp(argv[i], "--plcs") == 0 && Number(argv[i + 1], 1, 1000, plcs));
    if (!known) return Usage();
  }
  if (argc - i != 2 || !Number(argv[i + 1], 0, 65535, count) || port + plcs - 1 > 65535) return Usage();
  const char* address = argv[i];
  if (probes == 0) return Run(address, count) ? 0 : 1;

  // Each thread's wall times, and whether all its calls succeeded.
  const auto threads = static_cast<std::size_t>(plcs);
  std::vector<std::vector<double>> walls(threads);
  std::vector<char> failed(threads, 0);
  std::barrier round(plcs);
  const auto probeOne = [&](long k) {
    std::vector<unsigned char> values(std::size_t(count) * 2 + 1);
    for (long p = 0; p < probes; ++p) {
      round.arrive_and_wait();
      const auto start = std::chrono::steady_clock::now();
      if (!failed[std::size_t(k)] && !Probe(address, std::uint16_t(port + k), count, values))
        failed[std::size_t(k)] = 1;
      walls[std::size_t(k)].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  };
  const double cpu = CpuSeconds();
  std::vector<std::thread> others;
  for (long k = 1; k < plcs; ++k) others.emplace_back(probeOne, k);
  probeOne(0);
  for (std::thread& thread : others) thread.join();
  const double cpuPerProbe = (CpuSeconds() - cpu) * 1000 / double(probes * plcs);
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return 1;

  std::vector<double> wall;
  for (const std::vector<double>& times : walls) wall.insert(wall.end(), times.begin(), times.end());
  std::sort(wall.begin(), wall.end());
  const auto at = [&](double share) {
    return wall[std::min(wall.size() - 1, std::size_t(share * double(wall.size())))];
  };
  std::printf("probes %ld cpu_ms %.4f wall_p50_ms %.3f wall_p99_ms %.3f\n", probes * plcs, cpuPerProbe,
              at(0.5), at(0.99));
  return 0;
}
