// fetch.h -- fetching items' values from the PLC: one value per request, or
// ahead of their turn in as few combined requests as the PDU allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plc/connection.h"
#include "plc/read_plan.h"

namespace tolvimark {

class Trace;
struct Item;

/// The text of a value that is never sent, because a number of its address
/// is one the protocol cannot carry: the text Snap7 gives such a request.
inline constexpr std::string_view kNotSentText = "SPS CLI : invalid param(s) supplied";

/// True for a counter line read as a counter: one whose address and fields
/// are understood. Any other counter line is reported as its problem.
bool ReadsAsCounter(const Item& item);

/// True for a counter whose number is no number at all: its turn ends the run.
bool EndsTheRun(const Item& item);

/// Where an item's value lies; nothing when it is not sent (an address that
/// is not understood or out of range, a counter number beyond 32 bits or no
/// number at all). A bit is read as its whole byte.
std::optional<Location> LocationOf(const Item& item);

/// An item's bytes as combined requests fetched them, in one piece or in
/// several: the item's result (the first failed piece's), and on success
/// its bytes.
struct Fetched {
  PlcResult result;
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;  ///< bytes fetched so far, from the first: a piece follows the one before

  bool Whole() const { return filled == bytes.size(); }
};

/// Gives a value at `location` its bytes in `buffer`: `fetched` when
/// combined requests have read them, else a read of its own now. A value
/// without a location is never sent: OutOfRange.
PlcResult FetchValue(PlcConnection& connection, const std::optional<Location>& location, const Fetched* fetched,
                     std::span<std::uint8_t> buffer);

/// Fetches the values of a run's items ahead of their turn, in as few
/// combined requests as the PDU allows, until the PLC refuses a combined
/// request; from then on every item is read at its turn on its own.
class CombinedFetcher {
 public:
  CombinedFetcher(PlcConnection& connection, const std::vector<const Item*>& items, int pduLength, Trace& trace);

  /// What was fetched for item `i`, fetching from it on first when it is
  /// not fetched yet; null when the item is to be read on its own (it needs
  /// no read, the PLC refused combined requests, or not all its pieces came).
  const Fetched* For(std::size_t i);

 private:
  enum class Mode { Combined, OnePerRequest };

  void FetchFrom(std::size_t first);
  std::vector<PlannedValue> Fetch(const std::vector<ReadUnit>& units);
  bool Deliver(const ReadUnit& unit, const PlcResult& result, std::span<const std::uint8_t> data);

  PlcConnection& connection_;
  Trace& trace_;
  const std::vector<const Item*>& items_;
  std::vector<std::optional<Location>> locations_;  // where each item's value lies, if it is sent
  std::vector<std::optional<Fetched>> fetched_;     // what was read ahead for each item
  const int pduLength_;
  std::size_t readAhead_ = 0;  // the items before this one are fetched or need no read
  Mode mode_ = Mode::Combined;
};

}  // namespace tolvimark
