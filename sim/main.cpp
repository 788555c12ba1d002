// tolvimark-sim: a simulated S7/LOGO! PLC serving counters, for demos and scripts.
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "simulator.h"

namespace {

constexpr const char *kUsage =
    "Usage: tolvimark-sim [options]\n"
    "A simulated S7/LOGO! PLC serving counters on port 102 (ISO-on-TCP).\n"
    "\n"
    "  --address ADDR        IPv4 address to listen on (default 127.0.0.1)\n"
    "  --counter N=HHHH      counter N holds the bytes HH HH (byte 0, then byte 1),\n"
    "                        e.g. 12=012C; repeatable; unlisted counters read 00 00\n"
    "  --counters FILE       read N=HHHH entries from FILE, one per line; blank lines\n"
    "                        and lines starting with '#' are skipped\n"
    "  --fail N              reads of counter N fail (item not available); repeatable\n"
    "  --read-delay-ms MS    answer each counter read only after MS ms\n"
    "  --stop-after K        answer K counter reads, then drop every client and stop\n"
    "                        listening (the next read gets no answer); the tool\n"
    "                        itself runs on until its lifetime ends\n"
    "  --listen-after-ms MS  start listening only MS ms after start-up\n"
    "  --lifetime-s S        end by itself after S seconds (default 300)\n"
    "  --help                show this text\n"
    "\n"
    "Once it listens it prints one line, \"tolvimark-sim listening on ADDR:102\".\n"
    "It ends at the end of its lifetime or on SIGINT/SIGTERM (Ctrl-C), exit 0.\n"
    "Bad options: exit 2. The address cannot be bound: exit 1.\n";

volatile std::sig_atomic_t g_signalled = 0;

extern "C" void OnSignal(int) { g_signalled = 1; }

int BadOption(const std::string &message) {
  std::fprintf(stderr, "tolvimark-sim: %s\nTry 'tolvimark-sim --help'.\n", message.c_str());
  return 2;
}

// A whole non-negative decimal number no larger than `max`.
bool ParseNumber(std::string_view text, long max, long &value) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) return false;
  value = v;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace tolvimark::sim;
  Options options;
  long lifetimeS = 300;
  std::vector<std::string> counterEntries;  // applied after files, so --counter wins
  std::vector<std::string> counterFiles;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    static const char *const kWithValue[] = {
        "--address",       "--counter",    "--counters",        "--fail",
        "--read-delay-ms", "--stop-after", "--listen-after-ms", "--lifetime-s"};
    bool known = false;
    for (const char *name : kWithValue) known = known || arg == name;
    if (!known) return BadOption("unknown option " + arg);
    if (!hasValue) {
      if (i + 1 >= argc) return BadOption(arg + " needs a value");
      value = argv[++i];
    }
    long n = 0;
    constexpr long kMaxMs = 2147483647L;
    if (arg == "--address") {
      if (value.empty()) return BadOption("--address needs an IPv4 address");
      options.address = value;
    } else if (arg == "--counter") {
      counterEntries.push_back(value);
    } else if (arg == "--counters") {
      counterFiles.push_back(value);
    } else if (arg == "--fail") {
      if (!ParseNumber(value, 65535, n))
        return BadOption("--fail needs a counter number 0 to 65535, not \"" + value + "\"");
      options.failing.insert(static_cast<int>(n));
    } else if (arg == "--read-delay-ms") {
      if (!ParseNumber(value, kMaxMs, n))
        return BadOption("--read-delay-ms needs a number of milliseconds, not \"" + value + "\"");
      options.readDelayMs = static_cast<int>(n);
    } else if (arg == "--stop-after") {
      if (!ParseNumber(value, kMaxMs, n))
        return BadOption("--stop-after needs a number of reads, not \"" + value + "\"");
      options.stopAfterReads = n;
    } else if (arg == "--listen-after-ms") {
      if (!ParseNumber(value, kMaxMs, n))
        return BadOption("--listen-after-ms needs a number of milliseconds, not \"" + value + "\"");
      options.listenAfterMs = static_cast<int>(n);
    } else if (arg == "--lifetime-s") {
      if (!ParseNumber(value, kMaxMs / 1000, n) || n == 0)
        return BadOption("--lifetime-s needs a number of seconds from 1 to 2147483, not \"" + value + "\"");
      lifetimeS = n;
    }
  }
  for (const std::string &file : counterFiles)
    if (auto err = LoadCounterFile(file, options.counters)) return BadOption(*err);
  for (const std::string &entry : counterEntries) {
    int number = 0;
    CounterBytes bytes{};
    if (auto err = ParseCounter(entry, number, bytes)) return BadOption(*err);
    options.counters[number] = bytes;
  }
  options.lifetimeMs = static_cast<int>(lifetimeS * 1000);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  Simulator sim(options);
  if (!sim.Start()) {
    std::fprintf(stderr, "tolvimark-sim: cannot listen on %s: %s\n", sim.Endpoint().c_str(),
                 sim.Error().c_str());
    return 1;
  }
  bool announced = false;
  while (!g_signalled) {
    if (!announced && sim.WaitListening(std::chrono::milliseconds(50))) {
      std::printf("tolvimark-sim listening on %s\n", sim.Endpoint().c_str());
      std::fflush(stdout);
      announced = true;
    }
    if (sim.WaitStopped(std::chrono::milliseconds(50))) break;  // end of lifetime, or listening failed
  }
  sim.Stop();
  if (!sim.Error().empty()) {
    std::fprintf(stderr, "tolvimark-sim: cannot listen on %s: %s\n", sim.Endpoint().c_str(),
                 sim.Error().c_str());
    return 1;
  }
  return 0;
}
