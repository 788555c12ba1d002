// read_nodes.h -- a run over OPC UA: connect, the server's status and clock,
// every item's node in as few Reads as the server allows, each reported at
// its turn as the S7 items are, then the server's health.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "model/item.h"
#include "model/profile_header.h"
#include "plc/check_result.h"
#include "plc/ua_connection.h"

namespace tolvimark {


/// The endpoint and security of `settings` as the connection takes them.
UaConnectOptions UaOptionsOf(const ConnectionSettings& settings);

/// Connects; true when the session stands, a failure already reported
/// ("Unit Connection: OPC UA : BadTimeout").
bool ConnectUa(UaConnection& connection, const ConnectionSettings& settings, const PlcReport& report);

/// Reads and reports every item, in order, health items last. Each value is
/// shown as an item of its own (its type's marker and unit; an array's
/// elements their names), kept in `elements` as long as the run's readings
/// point at them.
void ReadNodes(UaConnection& connection, const std::vector<Item>& items, std::deque<Item>& elements,
               const PlcReport& report);

/// The parts of `count` nodes for Reads of at most `limit` each (0: one Read).
std::vector<std::size_t> ReadSizes(std::size_t count, std::uint32_t limit);

/// The kind of an item's Bad status.
ErrorKind UaStatusKind(const std::string& statusName);

}  // namespace tolvimark
