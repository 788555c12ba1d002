// ua_value.h -- a value as the OPC UA client hands it on: the server's type,
// one element or an array of them, and the status the server gave it. Neutral
// of the library, so that the conversion to the sensor's values is pure.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tolvimark {

/// The built-in types a value can have; Other for every type the sensor
/// does not read (its name in UaValue::typeName).
enum class UaType {
  Boolean,
  SByte,
  Byte,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float,
  Double,
  String,
  DateTime,  ///< 100 ns ticks since 1601-01-01 UTC, signed
  LocalizedText,
  ByteString,
  StatusCode,
  Other,
};

/// One element: a number by its class, or text (String, LocalizedText's
/// text, ByteString's bytes as they are).
using UaElement = std::variant<bool, std::int64_t, std::uint64_t, double, std::string>;

struct UaValue {
  std::uint32_t status = 0;  ///< the status code, 0 Good
  std::string statusName;    ///< "Good", "BadNodeIdUnknown", ...
  UaType type = UaType::Other;
  std::string typeName;      ///< the server's type's name, for Other
  bool isArray = false;
  bool empty = true;         ///< no value at all (a Bad status)
  std::vector<UaElement> elements;  ///< one for a scalar
};

/// The status code's severity, its two top bits.
inline bool IsGood(std::uint32_t status) { return (status >> 30) == 0; }
inline bool IsUncertain(std::uint32_t status) { return (status >> 30) == 1; }
inline bool IsBad(std::uint32_t status) { return (status >> 30) >= 2; }

}  // namespace tolvimark
