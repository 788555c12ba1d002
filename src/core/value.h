// value.h -- a value read from the PLC as a typed number, and the one way
// every document writes it.
#pragma once

#include <cstdint>
#include <string>

/// One value as a number of its kind.
struct Value {
  enum class Kind {
    Unsigned,      ///< unsigned binary, BCD, a bit, a health count
    Signed,        ///< two's complement ("Int"), an age that may be negative
    Real,          ///< IEEE 754 single precision ("Real")
    Milliseconds,  ///< a timer's S5TIME, in ms
  };
  Kind kind = Kind::Unsigned;
  std::int64_t integer = 0;  ///< every kind but Real
  float real = 0;            ///< Real

  static Value Unsigned(std::int64_t number) { return {Kind::Unsigned, number, 0}; }
  static Value Signed(std::int64_t number) { return {Kind::Signed, number, 0}; }
  static Value Real(float number) { return {Kind::Real, 0, number}; }
  static Value Milliseconds(std::int64_t ms) { return {Kind::Milliseconds, ms, 0}; }
};

/// The value as every document writes it: an integer in decimal ("300",
/// "-1", "127000" ms), a REAL as the shortest decimal text that reads back as
/// the same float, without exponent ("21.5", "-0.125", "3"). A REAL is
/// always finite: the decoder turns NaN and the infinities into an error.
std::string FormatValue(const Value& value);

/// The value as a number for its warning and critical ranges: a REAL as the
/// decimal number its text shows (0.1, not the float nearest it), so that a
/// range written with the number a document shows holds that value.
double NumberOf(const Value& value);
