// scripted_plc.h -- a PLC connection that answers each call as the test's
// script says: memory to read, failures where the test puts them, status
// lists, a clock. For the read path and the faults a live peer cannot
// easily produce, in-process, without a socket.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plc/connection.h"

namespace tolvimark::testing_support {

/// A failure as a PLC library would report it.
PlcResult Failed(ErrorKind kind, std::string text, bool atConnection = false);

/// What the scripted PLC holds and how it answers.
struct PlcScript {
  /// The result of each connect in turn; success once they are used up.
  std::vector<PlcResult> connects;
  PduLengths pdu{480, 240};
  PlcResult password;
  ClockReading clock{{2026, 5, 17, 8, 30, 0}, 0};
  PlcResult clockResult;
  bool clockRaises = false;

  /// Memory by area and block (0 outside data blocks): the bytes from the
  /// first element on (2 per counter or timer). An area or block not here
  /// is ItemNotAvailable, a read past its end AddressOutOfRange.
  std::map<std::pair<PlcArea, int>, std::vector<std::uint8_t>> memory;
  /// A read that takes in this element of this area and block fails so,
  /// alone or in a combined request. A failure at the connection ends
  /// reading: every later call gets it at once.
  std::map<std::tuple<PlcArea, int, int>, PlcResult> failures;
  /// Not empty: every combined request fails so as a whole.
  std::optional<PlcResult> combinedResult;

  /// The status lists by ID and index; a list not here is ItemNotAvailable.
  std::map<std::pair<int, int>, SzlReply> lists;
  std::map<std::pair<int, int>, PlcResult> listFailures;

  /// Every call the run made, in order, but for reads a failure at the
  /// connection kept from going out: "Connect 10.0.0.1 0 2", "Read DB10 4 2",
  /// "ReadCombined DB10 0 8, M 4 1", "ReadStatusList 0x0424 0", "ReadClock",
  /// "Password", "Disconnect".
  std::vector<std::string> calls;
  int connections = 0;  ///< connections made and not yet gone
};

/// A connection that answers from `script`, which must outlive it.
std::unique_ptr<PlcConnection> ScriptedConnection(PlcScript& script);

/// A connector that makes connections on `script`.
PlcConnector ScriptedConnector(PlcScript& script);

/// Memory of `size` bytes, zero but for `bytes` written from `at`.
std::vector<std::uint8_t> Bytes(std::size_t size, std::size_t at = 0, std::vector<std::uint8_t> bytes = {});

}  // namespace tolvimark::testing_support
