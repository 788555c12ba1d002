// value.h -- a value read from the PLC as a typed number, and the one way
// every document writes it.
#pragma once

#include <cstdint>
#include <string>

namespace tolvimark {

/// One value as a number of its kind.
struct Value {
  enum class Kind {
    Unsigned,      ///< unsigned binary, BCD, a bit, a health count
    Signed,        ///< two's complement ("Int"), an age that may be negative
    Real,          ///< IEEE 754 single precision ("Real")
    Milliseconds,  ///< a timer's S5TIME, in ms
    Seconds,       ///< seconds to the millisecond, held as ms: "3600.012", "-0.250"
    Double,        ///< IEEE 754 double precision ("LReal")
    Unsigned64,    ///< unsigned 64-bit ("ULInt"), in `wide`
    Nanoseconds,   ///< an LTIME, held in ns, written in ms with up to 6 decimals
  };
  Kind kind = Kind::Unsigned;
  std::int64_t integer = 0;  ///< every kind but Real, Double and Unsigned64
  float real = 0;            ///< Real
  double real64 = 0;         ///< Double
  std::uint64_t wide = 0;    ///< Unsigned64

  static Value Unsigned(std::int64_t number) { return {Kind::Unsigned, number}; }
  static Value Signed(std::int64_t number) { return {Kind::Signed, number}; }
  static Value Real(float number) { return {Kind::Real, 0, number}; }
  static Value Milliseconds(std::int64_t ms) { return {Kind::Milliseconds, ms}; }
  static Value Seconds(std::int64_t ms) { return {Kind::Seconds, ms}; }
  static Value Double(double number) { return {Kind::Double, 0, 0, number}; }
  static Value Unsigned64(std::uint64_t number) { return {Kind::Unsigned64, 0, 0, 0, number}; }
  static Value Nanoseconds(std::int64_t ns) { return {Kind::Nanoseconds, ns}; }

  /// True for the kinds a document marks as fractional (PRTG's <Float>).
  bool Fractional() const {
    return kind == Kind::Real || kind == Kind::Seconds || kind == Kind::Double || kind == Kind::Nanoseconds;
  }
};

/// How a document writes a REAL; integers are the same decimal in each.
enum class RealForm {
  /// Every digit before the point that the float holds, then the shortest
  /// fraction that reads back the same, never an exponent: 1e20 as
  /// "100000002004087734272". PRTG and the two line dialects.
  Digits,
  /// The shortest decimal that reads back the same float, with an exponent
  /// where that is shorter: "1e+20", "1e-05". Prometheus and JSON.
  Shortest,
  /// The digits of the shortest form, written out without an exponent:
  /// "100000000000000000000", "0.00001". Nagios performance data.
  ShortestPlain,
};

/// The value as a document writes it: an integer in decimal ("300", "-1",
/// "127000" ms, "18446744073709551615"), seconds with three decimals
/// ("3600.012", "-0.250"), nanoseconds as milliseconds with the decimals
/// they need, at most 6 ("1.5", "-0.000001", "3"), a REAL in `form` ("21.5",
/// "-0.125", "3" in every form). An LREAL is the shortest decimal that
/// reads back the same double: with an exponent where that is shorter in
/// the Shortest form, written out in the two others. A REAL or LREAL is
/// always finite: the decoder turns NaN and the infinities into an error.
std::string FormatValue(const Value& value, RealForm form = RealForm::Digits);

/// The value as a number for its warning and critical ranges: a REAL as the
/// decimal number its text in `form` shows (0.1, not the float nearest it),
/// so that a range written with the number a document shows holds that
/// value. The two shortest forms show the same number.
double NumberOf(const Value& value, RealForm form = RealForm::Shortest);

}  // namespace tolvimark
