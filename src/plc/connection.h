// connection.h -- a connection to one PLC as a run uses it, in the sensor's
// own terms: connect, the PDU, the password, the clock, reads of values and
// of status lists, disconnect. The Snap7 client is one implementation
// (snap7_connection.h); the tests script another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/error_kind.h"
#include "model/health_values.h"
#include "text/text.h"

namespace tolvimark {

/// The PLC memory a read addresses.
enum class PlcArea {
  Counters,   ///< "Z": 2 bytes per counter
  Timers,     ///< "T": 2 bytes per timer
  DataBlock,  ///< "DB" (a LOGO!'s V memory is DB1)
  Merkers,    ///< "M"
  Inputs,     ///< "E" or "I"
  Outputs,    ///< "A" or "Q"
};

/// Bytes of one element of `area`: counters and timers are words, the
/// others are read byte by byte.
constexpr int ElementBytes(PlcArea area) {
  return area == PlcArea::Counters || area == PlcArea::Timers ? 2 : 1;
}

/// Where a value lies: consecutive elements of one area.
struct Location {
  PlcArea area = PlcArea::DataBlock;
  int block = 0;   ///< data block number, 0 outside data blocks
  int start = 0;   ///< first element: byte, counter or timer
  int amount = 0;  ///< elements

  int Bytes() const { return amount * ElementBytes(area); }
  friend bool operator==(const Location&, const Location&) = default;
};

/// The result of one call on a connection: success, or a failure with its
/// kind and its text.
class PlcResult {
 public:
  PlcResult() = default;
  /// A failure. `atConnection`: the connection itself failed, so nothing
  /// more goes out on it.
  static PlcResult Failure(ErrorKind kind, std::string text, bool atConnection = false) {
    PlcResult result;
    result.failed_ = true;
    result.kind_ = kind;
    result.text_ = std::move(text);
    result.atConnection_ = atConnection;
    return result;
  }

  bool Ok() const { return !failed_; }
  ErrorKind Kind() const { return kind_; }
  /// The failure as the documents show it: "SPS CPU : Item not available".
  const std::string& Text() const { return text_; }
  bool AtConnection() const { return failed_ && atConnection_; }

 private:
  bool failed_ = false;
  ErrorKind kind_ = ErrorKind::PlcError;
  std::string text_;
  bool atConnection_ = false;
};

/// One value of a request that reads several, and after the read its own
/// result.
struct CombinedItem {
  Location location;
  std::span<std::uint8_t> data;  ///< location.Bytes() bytes
  PlcResult result;
};

/// The PLC's clock as it answered: the zero date and time when the PLC's
/// date or time is not valid, and the milliseconds of its second (0 with
/// the zero date and time).
struct ClockReading {
  DateTime time = kZeroDateTime;
  int milliseconds = 0;
};

/// The PDU lengths the client asked for and the PLC granted.
struct PduLengths {
  int requested = 0;
  int negotiated = 0;
};

/// What is set once before connecting; what is not given keeps the
/// library's own value and is not set at all.
struct ConnectOptions {
  std::optional<std::uint16_t> connectionType;  ///< S7: 1 PG, 2 OP, 3 S7 Basic
  std::optional<std::uint16_t> port;            ///< the PLC's TCP port
  /// Bounds both the TCP connect and each wait for a reply.
  std::optional<std::int32_t> timeoutMs;
};

/// A connection to one PLC, made with the object and gone with it.
///
/// Once a call fails at the connection level, the connection sends nothing
/// more: every later read returns that failure at once.
class PlcConnection {
 public:
  virtual ~PlcConnection() = default;

  virtual void Prepare(const ConnectOptions& options) = 0;
  /// Connects the S7 way, by rack and slot.
  virtual PlcResult ConnectByRackAndSlot(const std::string& address, int rack, int slot) = 0;
  /// Connects the LOGO! way, by a pair of TSAPs.
  virtual PlcResult ConnectByTsaps(const std::string& address, std::uint16_t localTsap,
                                   std::uint16_t remoteTsap) = 0;
  /// True only when the connection stands.
  virtual bool Connected() = 0;
  virtual PduLengths Pdu() = 0;
  /// Sends the CPU's protection password on the connection that stands.
  virtual PlcResult SendPassword(const std::string& password) = 0;
  /// Reads the PLC's clock into `clock`. May throw: the run then ends.
  virtual PlcResult ReadClock(ClockReading& clock) = 0;
  /// Reads one value in a request of its own (split into as many requests
  /// as it needs) into `data`, location.Bytes() bytes.
  virtual PlcResult Read(const Location& location, std::span<std::uint8_t> data) = 0;
  /// Reads several values in one request; when the request as a whole
  /// succeeds, each item's own result is in its `result`, else every item
  /// has the request's.
  virtual PlcResult ReadCombined(std::span<CombinedItem> items) = 0;
  /// Reads the system status list `id` with `index` into `reply`.
  virtual PlcResult ReadStatusList(int id, int index, SzlReply& reply) = 0;
  virtual void Disconnect() = 0;
  /// The failure at the connection level that ended reading, if any.
  virtual bool ConnectionFailed() const = 0;
};

/// Makes the run's connection, before it connects.
using PlcConnector = std::function<std::unique_ptr<PlcConnection>()>;

}  // namespace tolvimark
