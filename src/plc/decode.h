// decode.h -- turning the bytes a PLC answered into numbers and into the
// texts that show them. Pure functions: no I/O, no run state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

using Bytes = std::span<const std::uint8_t>;

/// The trace's dump of `bytes`: each as two upper-case hexadecimal digits and
/// a blank, then " .." until the text is at least 40 characters long.
std::string HexDump(Bytes bytes);

/// The bytes as error texts show them: "0A F5".
std::string ByteText(Bytes bytes);

/// The bytes as one unsigned big-endian number (at most 4 bytes).
std::int64_t DecodeUnsigned(Bytes bytes);

/// A counter's three BCD digits: the low half of byte 0, then both halves of
/// byte 1. Nothing when a digit is above 9.
std::optional<std::int64_t> DecodeCounterBcd(Bytes bytes);
