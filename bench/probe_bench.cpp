// tolvimark-bench-probe: the CPU of the exporter's probe without its HTTP
// layer, for bench/probe_floor.sh to set beside the whole exporter and the
// reference client.
//
//   tolvimark-bench-probe PROFILE ADDRESS PORT PROBES
//
// Loads PROFILE as the exporter loads a module and makes PROBES probes of
// the PLC at ADDRESS:PORT one after another, three times: the sensor's run
// alone (RunProfile, on this thread) without a trace, the same with its
// trace kept as the history keeps it, then through the prober (its PLC's
// turn, a place, the run on a thread of the pool, the answer), the trace
// kept. Prints the CPU time of the process per probe of each, in ms. Exit 1
// when a probe does not answer its PLC's values, 2 on bad arguments.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "exporter/modules.h"
#include "exporter/prober.h"
#include "run/run.h"

using namespace tolvimark;
using namespace tolvimark::exporter;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU ms per probe of `probe`, which answers whether the PLC was read.
template <typename Probe>
double CpuPerProbe(long probes, Probe probe) {
  const double start = CpuSeconds();
  for (long i = 0; i < probes; ++i) {
    if (!probe()) {
      std::fprintf(stderr, "tolvimark-bench-probe: probe %ld did not read its PLC\n", i);
      std::exit(1);
    }
  }
  return (CpuSeconds() - start) * 1000 / double(probes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tolvimark-bench-probe PROFILE ADDRESS PORT PROBES\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  auto checked = CheckModule(path.stem().string(), text.str(), path.parent_path().string());
  if (!std::holds_alternative<Module>(checked)) {
    std::fprintf(stderr, "tolvimark-bench-probe: %s: %s\n", argv[1],
                 std::get<ModuleFailure>(checked).reason.c_str());
    return 2;
  }
  const auto modules = std::make_shared<const ModuleSet>(ModuleSet{{"Bench", std::get<Module>(checked)}});
  ProbeOrder order;
  order.modules = modules;
  order.module = &modules->at("Bench");
  order.address = argv[2];
  order.port = std::atoi(argv[3]);
  const long probes = std::atol(argv[4]);
  if (probes < 1) return 2;

  const double run = CpuPerProbe(probes, [&] { return RunProfile(order, ::Run).summary.Clean(); });
  order.keepTrace = true;
  const double traced = CpuPerProbe(probes, [&] {
    const RunOutcome outcome = RunProfile(order, ::Run);
    return outcome.summary.Clean() && !outcome.trace.empty();
  });
  Prober prober(128, [](const ProbeOrder& o) { return RunProfile(o, ::Run); });
  const double probed =
      CpuPerProbe(probes, [&] { return prober.Probe(order).result == ProbeResult::Success; });
  std::printf("probes %ld run_cpu_ms %.4f traced_run_cpu_ms %.4f prober_cpu_ms %.4f\n", probes, run, traced,
              probed);
  return 0;
}
