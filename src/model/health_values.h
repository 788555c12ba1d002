// health_values.h -- the CPU's health values ("CPU.<word>"), one row each:
// the system status list (SZL) it is read from, its decoder, its unit and
// what it is in the documents. The item-line parser, the reads of the lists
// and the documents read these rows; the reading order of health items is
// the table's. The decoders are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/error_kind.h"
#include "model/item.h"
#include "model/plc_clock.h"
#include "model/value.h"

namespace tolvimark {

/// One system status list as the CPU answered it: its records, each
/// `recordLength` bytes.
struct SzlReply {
  int recordLength = 0;
  int recordCount = 0;
  std::vector<std::uint8_t> records;
};

/// Which list a health value comes from, and the index it is read with.
struct SzlAddress {
  int id = 0;
  int index = 0;
  friend bool operator==(const SzlAddress&, const SzlAddress&) = default;
};

/// The whole diagnostic buffer, read where a CPU does not serve its newest
/// entry alone.
inline constexpr SzlAddress kWholeDiagnosticBuffer{0x00A0, 0};

/// A health value decoded: its channel value, or the identity's text, or
/// why there is none (the text after the channel name in its record).
struct HealthReading {
  Value value;              ///< the channel's value
  std::string orderNumber;  ///< the identity's order number
  std::string firmware;     ///< the identity's firmware version, "V3.2.6"
  std::string problem;      ///< empty when there is a value
  /// What `problem` is: NoValue (the list holds none), InvalidValue (a time
  /// stamp that is none) or ClockUnknown.
  ErrorKind problemKind = ErrorKind::NoValue;
};

/// What a health value is in the documents.
enum class HealthMeaning {
  Number,    ///< a channel of its number
  RunState,  ///< a channel, 1 in RUN and 0 in any other mode: the CPU's run state
  Identity,  ///< the CPU's order number and firmware version: a text, never a channel
};

/// A health value from its list as the CPU answered it, and the PLC's clock
/// as the run read it (the list is empty for a value of the clock alone).
using HealthDecoder = HealthReading (*)(const SzlReply& reply, const PlcClock& clock);

/// One health value.
struct HealthRow {
  /// The word after "CPU." in the item line: "State".
  std::string_view word;
  /// The list and index it is read from; none for a value of the run's
  /// clock read.
  std::optional<SzlAddress> list;
  /// The whole list, read when the CPU refuses the part `list` names.
  std::optional<SzlAddress> wholeList;
  /// The trace's dump shows every record of the list, not the first alone.
  bool dumpsEveryRecord;
  HealthDecoder decode;
  /// The channel's unit when the line has no unit field. The Nagios dialect
  /// writes it as the channel's unit of measure when it is "ms" or "s",
  /// whatever unit the line names.
  std::string_view unit;
  HealthMeaning meaning;
};

/// Every health value, in the order they are read.
std::span<const HealthRow> HealthRows();

/// The row of "CPU.<word>"; none for a word of no health value.
const HealthRow* HealthRowOf(std::string_view word);

/// A health value an OPC UA server gives ("CPU.<word>" in an OPC UA
/// profile): the standard node it comes from, and its row, the S7 value's
/// where the meaning is the same (its unit and what it is in the
/// documents). Its row's list and decoder are never used.
struct ServerHealthRow {
  std::string_view word;
  ServerHealth source;
  const HealthRow* row;
};

/// Every health value of an OPC UA server, in the order they are reported.
std::span<const ServerHealthRow> ServerHealthRows();

/// The server's health value "CPU.<word>"; none for a word of no such value.
const ServerHealthRow* ServerHealthRowOf(std::string_view word);

}  // namespace tolvimark
