// decode.h -- turning the bytes a PLC answered into numbers and into the
// texts of the trace and the error records. Pure functions: no I/O, no run state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/value.h"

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

/// The bytes as one two's-complement big-endian number (1, 2 or 4 bytes).
std::int64_t DecodeSigned(Bytes bytes);

/// Two BCD digits per byte, the high half first. Nothing when a digit is
/// above 9.
std::optional<std::int64_t> DecodeBcd(Bytes bytes);

/// An S5TIME timer value in milliseconds: three BCD digits (the low half of
/// byte 0, then byte 1) times the time base in bits 4 and 5 of byte 0 (10 ms,
/// 100 ms, 1 s, 10 s). Nothing when a digit is above 9.
std::optional<std::int64_t> DecodeS5Time(Bytes bytes);

/// Four bytes as an IEEE 754 single, big-endian. Nothing for NaN and the
/// infinities.
std::optional<float> DecodeReal(Bytes bytes);

struct Item;

/// What an item's bytes show: the value, or why there is none.
struct DecodedValue {
  Value value;
  std::string problem;  ///< for the error record after the name; empty when decoded
};

/// Decodes the bytes one read of `item` delivered, by its width and marker.
DecodedValue DecodeItemValue(const Item& item, Bytes bytes);
