// fuzz_plc_replies.cpp -- arbitrary bytes as the PLC's replies to the real
// Snap7 client: no reply may make a read write past its buffer, hang, or
// succeed with fewer bytes than its values need.
#include <cstddef>
#include <cstdint>

#include "plc_replies.h"

namespace {

// Loopback answers come at once: a short bound keeps replies that are cut
// short from slowing the search.
constexpr std::int32_t kTimeoutMs = 25;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExercisePlcReplies(data, size, kTimeoutMs);
  return 0;
}
