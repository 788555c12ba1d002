// plc_replies.h -- the PLC's replies to the real Snap7 client from bytes: a
// loopback peer that answers the client's requests with them (the input
// format is described in plc_replies.cpp). The fuzz target and the tests that
// replay its seeds share it.
#pragma once

#include <cstddef>
#include <cstdint>

/// Connects a client to a peer that answers with the replies `data` holds,
/// makes the read it names and returns the result: 0 when the read and every
/// value in it succeeded, else the first code. Traps when a read succeeds
/// with fewer bytes than its values need. `timeoutMs` bounds the client's
/// waits: a reply cut short costs that much.
int ExercisePlcReplies(const std::uint8_t* data, std::size_t size, std::int32_t timeoutMs);
