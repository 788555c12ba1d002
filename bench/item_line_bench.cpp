// item_line_bench.cpp -- the cost of one very long item line: its time, and
// the heap it takes at its peak, per byte of the line.
//
// Two ways in: ParseItemLine on the line alone, and the profile reader on a
// profile holding the line (the line assembled from 64 KiB reads, then
// parsed, as a run reads it). Each for an address line and a counter line of
// empty ";" fields with a marker at the end, the worst case for a reader that
// keeps every field. Every allocation of the process is counted by the
// operator new below; "peak_heap_per_byte" is the most heap in use at once
// during one pass over the line, divided by the line's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "profile/item_line.h"
#include "profile/profile.h"

using namespace tolvimark;

namespace {

std::atomic<std::size_t> g_heapInUse{0};
std::atomic<std::size_t> g_heapPeak{0};

void* CountedAllocation(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t inUse = g_heapInUse += malloc_usable_size(block);
  std::size_t peak = g_heapPeak.load();
  while (inUse > peak && !g_heapPeak.compare_exchange_weak(peak, inUse)) {
  }
  return block;
}

void CountedRelease(void* block) {
  if (block == nullptr) return;
  g_heapInUse -= malloc_usable_size(block);
  std::free(block);
}

// The heap in use beyond what was in use when the pass began.
class HeapPeak {
 public:
  HeapPeak() : base_(g_heapInUse.load()) { g_heapPeak = base_; }
  std::size_t Bytes() const { return g_heapPeak.load() - base_; }

 private:
  std::size_t base_;
};

// "* DB10.DBD4:Oven;;;...;Real" or "* Z1:Pieces;;;...;Bcd", `size` bytes.
std::string LongLine(bool counter, std::size_t size) {
  const std::string head = counter ? "* Z1:Pieces" : "* DB10.DBD4:Oven";
  const std::string tail = counter ? ";Bcd" : ";Real";
  return head + std::string(size - head.size() - tail.size(), ';') + tail;
}

void ReportPerByte(benchmark::State& state, std::size_t size, std::size_t peak) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak_heap_per_byte"] = static_cast<double>(peak) / static_cast<double>(size);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void ParseOneLine(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(1)) << 20;
  const std::string line = LongLine(state.range(0) != 0, size);
  std::size_t peak = 0;
  for (auto _ : state) {
    const HeapPeak heap;
    Item item = ParseItemLine(line);
    benchmark::DoNotOptimize(item);
    peak = std::max(peak, heap.Bytes());
  }
  ReportPerByte(state, size, peak);
}

void ReadProfileWithTheLine(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(1)) << 20;
  const std::string file = "IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n" +
                           LongLine(state.range(0) != 0, size) + "\r\n";
  std::size_t peak = 0;
  for (auto _ : state) {
    const HeapPeak heap;
    {
      ProfileReader lines("All", false);
      for (std::size_t at = 0; at < file.size(); at += 65536)
        lines.Feed(std::string_view(file).substr(at, 65536));
      Profile profile = lines.Finish();
      benchmark::DoNotOptimize(profile.items);
    }
    peak = std::max(peak, heap.Bytes());
  }
  ReportPerByte(state, size, peak);
}

// Arguments: 0 for an address line, 1 for a counter line; the size in MiB.
BENCHMARK(ParseOneLine)
    ->ArgNames({"counter", "MiB"})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadProfileWithTheLine)
    ->ArgNames({"counter", "MiB"})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void operator delete(void* block) noexcept { CountedRelease(block); }
void operator delete[](void* block) noexcept { CountedRelease(block); }
void operator delete(void* block, std::size_t) noexcept { CountedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedRelease(block); }

BENCHMARK_MAIN();
