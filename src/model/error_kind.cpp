// error_kind.cpp -- the names of the error kinds.
#include "model/error_kind.h"

namespace tolvimark {

namespace {

// The table is in the enum's order, so that a kind's row is found by its
// number; a kind added to the enum and not to the table fails here.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kErrorKindTable.size(); ++i) {
    if (static_cast<std::size_t>(kErrorKindTable[i].kind) != i) return false;
  }
  return static_cast<std::size_t>(ErrorKind::NoValue) + 1 == kErrorKindTable.size();
}
static_assert(InEnumOrder(), "kErrorKindTable lists every ErrorKind once, in the enum's order");

}  // namespace

std::string_view ErrorKindName(ErrorKind kind) {
  const auto row = static_cast<std::size_t>(kind);
  return row < kErrorKindTable.size() ? kErrorKindTable[row].name : "PlcError";
}

}  // namespace tolvimark
