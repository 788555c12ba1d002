// fuzz_opcua_replies.cpp -- arbitrary bytes as an OPC UA server's replies to
// the real client: no reply may crash it, hang a call past its bound, or end
// a call other than with a failure of the client's own.
#include <cstddef>
#include <cstdint>

#include "ua_replies.h"

namespace {

// Loopback answers come at once: a short bound keeps replies that are cut
// short, or never come, from slowing the search.
constexpr std::int32_t kTimeoutMs = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExerciseUaReplies(data, size, kTimeoutMs, true);
  return 0;
}
