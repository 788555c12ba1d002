// scripted_plc.cpp -- the scripted PLC connection.
#include "support/scripted_plc.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace tolvimark;

namespace tolvimark::testing_support {

namespace {

// The block number counts only for data blocks. Outputs leave the switch for the last return, so
// every path returns a name.
std::string AreaName(PlcArea area, int block) {
  switch (area) {
    case PlcArea::Counters:
      return "Z";
    case PlcArea::Timers:
      return "T";
    case PlcArea::DataBlock:
      return "DB" + std::to_string(block);
    case PlcArea::Merkers:
      return "M";
    case PlcArea::Inputs:
      return "E";
    case PlcArea::Outputs:
      break;
  }
  return "A";
}

// Start and amount are counted in elements, not bytes: block 10, start 4, amount 2 gives "DB10 4
// 2".
std::string LocationText(const Location& at) {
  return AreaName(at.area, at.block) + " " + std::to_string(at.start) + " " + std::to_string(at.amount);
}

// Plays the PLC for one connection: a call is noted in the script's list and then answered from
// the script. A failure at the connection is kept in failure_ by Remember, and from then on the
// reading calls return it before they are noted. Nothing clears it, neither a new connect nor
// Disconnect, so reading again takes a new connection object.
class Connection final : public PlcConnection {
 public:
  // The count goes up here and down in the destructor, so a test can check that a run let go of
  // its connections. The destructor writes to the script, which must therefore still exist.
  explicit Connection(PlcScript& script) : script_(script) { ++script_.connections; }
  ~Connection() override { --script_.connections; }

  void Prepare(const ConnectOptions& options) override {
    // An option that is not set leaves no words: type 1 and a timeout of 2000 without a port give
    // "Prepare type 1 timeout 2000".
    std::string call = "Prepare";
    if (options.connectionType) call += " type " + std::to_string(*options.connectionType);
    if (options.port) call += " port " + std::to_string(*options.port);
    if (options.timeoutMs) call += " timeout " + std::to_string(*options.timeoutMs);
    script_.calls.push_back(call);
  }
  PlcResult ConnectByRackAndSlot(const std::string& address, int rack, int slot) override {
    script_.calls.push_back("Connect " + address + " " + std::to_string(rack) + " " + std::to_string(slot));
    return Connect();
  }
  PlcResult ConnectByTsaps(const std::string& address, std::uint16_t localTsap, std::uint16_t remoteTsap) override {
    // TSAPs are noted in decimal, so 0x0100 and 0x0102 appear as "TSAP 256 258".
    script_.calls.push_back("Connect " + address + " TSAP " + std::to_string(localTsap) + " " +
                            std::to_string(remoteTsap));
    return Connect();
  }
  bool Connected() override { return connected_; }
  PduLengths Pdu() override { return script_.pdu; }
  PlcResult SendPassword(const std::string&) override {
    // The call is noted without the password's text, so expected call lists do not contain it.
    script_.calls.push_back("Password");
    return Remember(script_.password);
  }
  PlcResult ReadClock(ClockReading& clock) override {
    if (!failure_.Ok()) return failure_;
    script_.calls.push_back("ReadClock");
    // The exception comes after the call is noted and before Remember, so it leaves failure_ as it
    // was.
    if (script_.clockRaises) throw std::runtime_error("the clock read raised");
    if (script_.clockResult.Ok()) clock = script_.clock;
    return Remember(script_.clockResult);
  }
  PlcResult Read(const Location& location, std::span<std::uint8_t> data) override {
    if (!failure_.Ok()) return failure_;
    script_.calls.push_back("Read " + LocationText(location));
    return Remember(Fill(location, data));
  }
  PlcResult ReadCombined(std::span<CombinedItem> items) override {
    std::string call = "ReadCombined ";
    for (const CombinedItem& item : items) call += (&item == items.data() ? "" : ", ") + LocationText(item.location);
    if (failure_.Ok()) script_.calls.push_back(call);
    // An earlier failure at the connection comes first, then the result scripted for combined
    // requests. Only when neither applies are the items answered one by one.
    PlcResult whole = !failure_.Ok() ? failure_ : script_.combinedResult.value_or(PlcResult());
    if (whole.Ok()) {
      for (CombinedItem& item : items) {
        // A failure of one item stays with that item: the rest are still filled and the request as
        // a whole succeeds.
        item.result = Fill(item.location, item.data);
        if (item.result.AtConnection()) {
          // Nothing more comes on this connection: the request failed as a whole.
          whole = item.result;
          break;
        }
      }
    }
    if (!whole.Ok()) {
      // Overwrites the results of items that were already filled too, so no item looks good in a
      // request that failed.
      for (CombinedItem& item : items) item.result = whole;
    }
    return Remember(whole);
  }
  PlcResult ReadStatusList(int id, int index, SzlReply& reply) override {
    char call[48];
    std::snprintf(call, sizeof call, "ReadStatusList 0x%04X %d", static_cast<unsigned>(id), index);
    // Cleared before any return, so a failed call cannot leave the caller with an earlier list.
    reply = {};
    if (!failure_.Ok()) return failure_;
    script_.calls.push_back(call);
    // A scripted failure wins over a list held under the same ID and index.
    if (const auto failed = script_.listFailures.find({id, index}); failed != script_.listFailures.end()) {
      return Remember(failed->second);
    }
    const auto list = script_.lists.find({id, index});
    if (list == script_.lists.end()) return Failed(ErrorKind::ItemNotAvailable, "SPS CPU : Item not available");
    reply = list->second;
    return {};
  }
  void Disconnect() override {
    script_.calls.push_back("Disconnect");
    connected_ = false;
  }
  bool ConnectionFailed() const override { return !failure_.Ok(); }

 private:
  PlcResult Connect() {
    PlcResult result;
    // The position belongs to this object, so each new connection starts at the first scripted
    // result. A failed connect is returned without passing through Remember.
    if (next_ < script_.connects.size()) result = script_.connects[next_++];
    connected_ = result.Ok();
    return result;
  }

  // The bytes of `at` from memory, or the failure a test put there.
  PlcResult Fill(const Location& at, std::span<std::uint8_t> data) const {
    // Failures are looked up before memory, so one can be placed in an area that holds no memory.
    // A failure at element 5 hits a read of 2 from 4, but not one from 6.
    for (int element = at.start; element < at.start + at.amount; ++element) {
      const auto failed = script_.failures.find({at.area, at.block, element});
      if (failed != script_.failures.end()) return failed->second;
    }
    const auto memory = script_.memory.find({at.area, at.block});
    if (memory == script_.memory.end()) return Failed(ErrorKind::ItemNotAvailable, "SPS CPU : Item not available");
    // From here on the count is in bytes: counter 3, at 2 bytes each, starts at byte 6, and a
    // buffer of 4 bytes then needs a memory of at least 10. The buffer's size, not the amount,
    // sets how much is copied.
    const auto first = static_cast<std::size_t>(at.start * ElementBytes(at.area));
    if (first + data.size() > memory->second.size()) {
      return Failed(ErrorKind::AddressOutOfRange, "SPS CPU : Address out of range");
    }
    std::copy_n(memory->second.begin() + static_cast<std::ptrdiff_t>(first), data.size(), data.begin());
    return {};
  }

  PlcResult Remember(const PlcResult& result) {
    // Only a failure at the connection is kept; one of a single item or list lets later reads go
    // on.
    if (result.AtConnection()) failure_ = result;
    return result;
  }

  PlcScript& script_;
  std::size_t next_ = 0;
  bool connected_ = false;
  PlcResult failure_;  // the failure at the connection that ended reading
};

}  // namespace

PlcResult Failed(ErrorKind kind, std::string text, bool atConnection) {
  return PlcResult::Failure(kind, std::move(text), atConnection);
}

std::unique_ptr<PlcConnection> ScriptedConnection(PlcScript& script) { return std::make_unique<Connection>(script); }

PlcConnector ScriptedConnector(PlcScript& script) {
  // The script is captured by reference, so all connections made here share its call list and must
  // not outlive it.
  return [&script] { return ScriptedConnection(script); };
}

std::vector<std::uint8_t> Bytes(std::size_t size, std::size_t at, std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> memory(size);
  // The copy does not check the size: `at` plus the number of bytes must not exceed it. Bytes(4,
  // 1, {7, 8}) gives 0, 7, 8, 0.
  std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(at));
  return memory;
}

}  // namespace tolvimark::testing_support
