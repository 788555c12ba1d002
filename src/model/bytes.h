// bytes.h -- the numbers, BCD digits, reals and stamps in the big-endian
// bytes a PLC answers, and the bytes as error texts show them. Pure
// functions: no I/O, no run state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "text/text.h"

namespace tolvimark {

using Bytes = std::span<const std::uint8_t>;

/// The bytes as error texts show them: "0A F5".
std::string ByteText(Bytes bytes);

/// The bytes as one unsigned big-endian number (at most 4 bytes).
std::int64_t DecodeUnsigned(Bytes bytes);

/// Eight bytes as one unsigned big-endian number.
std::uint64_t DecodeUnsigned64(Bytes bytes);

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

/// A point in time as the PLC stamps it: a date and time, and the
/// milliseconds of its second.
struct Timestamp {
  DateTime time;
  int milliseconds = 0;
};

/// A DATE_AND_TIME, eight BCD bytes: year (90 to 99 the 1990s, 00 to 89
/// 2000 to 2089), month, day, hour, minute, second, then the milliseconds'
/// three digits (byte 6, the high half of byte 7) and the weekday (the low
/// half of byte 7, not checked). Nothing when a half is above 9 or the date
/// or time does not exist. The CPU stamps its diagnostic entries so too;
/// their age counts whole seconds, so without `withMilliseconds` the last
/// two bytes are neither checked nor read (the milliseconds are 0).
std::optional<Timestamp> DecodeDateAndTime(Bytes bytes, bool withMilliseconds = true);

/// A stamp as text: "2024-05-17T08:30:00.250".
std::string StampText(const Timestamp& stamp);

}  // namespace tolvimark
