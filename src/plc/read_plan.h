// read_plan.h -- how a run's items go into as few requests as the PLC's PDU
// allows: adjacent values of one area merged into one range, ranges packed
// into multi-item requests. Pure functions: no I/O, no run state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plc/connection.h"

namespace tolvimark {

/// One range a request reads, and the items whose values (or a piece of
/// them) lie in it.
struct ReadUnit {
  Location location;
  std::vector<std::size_t> items;  ///< indices of the items it serves
};

/// The value an item needs, sent alone or as part of a range.
struct PlannedValue {
  std::size_t item = 0;  ///< index of the item
  Location location;
};

/// Bytes of a request's and a reply's header and parameters, and of one item
/// in each, as the S7 protocol lays them out.
inline constexpr int kRequestHeaderBytes = 10 + 2;
inline constexpr int kRequestItemBytes = 12;
inline constexpr int kReplyHeaderBytes = 12 + 2;
inline constexpr int kReplyItemBytes = 4;
/// Snap7 reads at most this many items in one request.
inline constexpr int kMaxItemsPerRequest = 20;

/// The smallest PDU that carries a request of one value of four bytes.
inline constexpr int kSmallestPdu = kRequestHeaderBytes + kRequestItemBytes;

/// The longest range one reply of a request with one item carries, in bytes,
/// with the fill byte an odd length may need.
int MaxUnitBytes(int pduLength);

/// Merges values that lie close together in one area into ranges, in their
/// order; each range's reply still fits into a PDU of `pduLength` bytes. A
/// value longer than MaxUnitBytes (a long STRING or WSTRING) is cut into
/// consecutive pieces of that length and the rest, one unit each, in order;
/// values after it may merge into its last piece. `merge` false keeps one
/// unit per value or piece.
std::vector<ReadUnit> PlanUnits(const std::vector<PlannedValue>& values, int pduLength, bool merge = true);

/// The units of PlanUnits, merged or not, whichever takes fewer requests
/// (merged when both take as many).
std::vector<ReadUnit> PlanFewestRequests(const std::vector<PlannedValue>& values, int pduLength);

/// Packs units into requests, in their order: at most 20 units each, each
/// request and its reply no longer than `pduLength`. Returns, per request,
/// the indices of its units.
std::vector<std::vector<std::size_t>> PlanRequests(const std::vector<ReadUnit>& units, int pduLength);

}  // namespace tolvimark
