// connection_type.h -- the S7 connection types a profile can name: the letter
// of its "SPS-ConTyp.: " line, the code Snap7 takes and the trace's label.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvimark {

struct ConnectionType {
  std::string_view letter;
  std::uint16_t code;
  std::string_view label;
};

inline constexpr std::array<ConnectionType, 3> kConnectionTypes{{
    {"P", 1, "PG"},
    {"O", 2, "OP"},
    {"S", 3, "S7 Basic"},
}};

/// The code of a profile's connection-type letter; 0 for any other text.
inline std::uint16_t ConnectionTypeCode(std::string_view letter) {
  for (const ConnectionType& type : kConnectionTypes) {
    if (type.letter == letter) return type.code;
  }
  return 0;
}

/// The trace label of a connection type code; "unknown (N)" for a code no
/// letter gives.
inline std::string ConnectionTypeLabel(std::uint16_t code) {
  for (const ConnectionType& type : kConnectionTypes) {
    if (type.code == code) return std::string(type.label);
  }
  return "unknown (" + std::to_string(code) + ")";
}

}  // namespace tolvimark
