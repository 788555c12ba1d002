// health_values.cpp -- the table of the CPU's health values and each one's
// decoder of its system status list.
#include "model/health_values.h"

#include <algorithm>
#include <array>

#include "model/bytes.h"
#include "model/calendar.h"

namespace tolvimark {

namespace {

// The operating states SZL 0x0424 reports in the fourth byte of its record,
// as the CPU's status word does.
constexpr std::uint8_t kStateUnknown = 0x00;
constexpr std::uint8_t kStateRun = 0x08;

// Where each value lies in the first record of its list.
constexpr std::size_t kStateByte = 3;
constexpr std::size_t kCycleMinByte = 8;
constexpr std::size_t kCycleMaxByte = 10;
constexpr std::size_t kPgConnectionsByte = 6;
constexpr std::size_t kOpConnectionsByte = 8;
constexpr std::size_t kS7ConnectionsByte = 12;
constexpr std::size_t kFreeConnectionsByte = 14;
constexpr std::size_t kBasicConnectionsByte = 35;
constexpr std::size_t kEventIdByte = 0;
constexpr std::size_t kTimeStampByte = 12;
constexpr std::size_t kTimeStampBytes = 8;

// The identity records of SZL 0x0011: the module's order number and its
// firmware version.
constexpr int kOrderNumberIndex = 0x0001;
constexpr int kFirmwareIndex = 0x0007;
constexpr std::size_t kOrderNumberByte = 2;
constexpr std::size_t kOrderNumberLength = 20;
constexpr std::size_t kVersionBytes = 4;

constexpr std::string_view kTooShort = "reply too short";

// The big-endian word at `at`.
std::int64_t Word(Bytes record, std::size_t at) { return DecodeUnsigned(record.subspan(at, 2)); }

// The first record, when the reply has one of at least `needed` bytes.
std::optional<Bytes> FirstRecord(const SzlReply& reply, std::size_t needed) {
  const auto length = static_cast<std::size_t>(reply.recordLength);
  if (reply.recordCount < 1 || length < needed || reply.records.size() < length) return std::nullopt;
  return Bytes(reply.records.data(), length);
}

// The record whose index word is `index`, when it is there in full.
std::optional<Bytes> RecordWithIndex(const SzlReply& reply, int index) {
  const auto length = static_cast<std::size_t>(reply.recordLength);
  if (length < 2) return std::nullopt;
  for (std::size_t at = 0;
       at + length <= reply.records.size() && at / length < static_cast<std::size_t>(reply.recordCount);
       at += length) {
    const Bytes record(reply.records.data() + at, length);
    if (Word(record, 0) == index) return record;
  }
  return std::nullopt;
}

HealthReading Count(std::int64_t value) { return {Value::Unsigned(value), {}, {}, {}}; }
HealthReading Problem(std::string_view problem, ErrorKind kind = ErrorKind::NoValue) {
  return {{}, {}, {}, std::string(problem), kind};
}

// The decoders, one per value, in the table's order.

HealthReading StateValue(const SzlReply& reply, const PlcClock&) {
  const auto record = FirstRecord(reply, kStateByte + 1);
  if (!record) return Problem(kTooShort);
  const std::uint8_t state = (*record)[kStateByte];
  if (state == kStateUnknown) return Problem("CPU state unknown");
  return Count(state == kStateRun ? 1 : 0);
}

// OB1's shortest or longest cycle, from the same record.
HealthReading CycleValue(const SzlReply& reply, std::size_t at) {
  const auto record = FirstRecord(reply, kCycleMaxByte + 2);
  if (!record) return Problem(kTooShort);
  return Count(Word(*record, at));
}

HealthReading CycleMinValue(const SzlReply& reply, const PlcClock&) {
  return CycleValue(reply, kCycleMinByte);
}

HealthReading CycleMaxValue(const SzlReply& reply, const PlcClock&) {
  return CycleValue(reply, kCycleMaxByte);
}

// The PG, OP, S7 and S7 basic connections in use.
HealthReading ConnectionsValue(const SzlReply& reply, const PlcClock&) {
  const auto record = FirstRecord(reply, kBasicConnectionsByte + 1);
  if (!record) return Problem(kTooShort);
  return Count(Word(*record, kPgConnectionsByte) + Word(*record, kOpConnectionsByte) +
               Word(*record, kS7ConnectionsByte) + (*record)[kBasicConnectionsByte]);
}

HealthReading ConnectionsFreeValue(const SzlReply& reply, const PlcClock&) {
  const auto record = FirstRecord(reply, kFreeConnectionsByte + 2);
  if (!record) return Problem(kTooShort);
  return Count(Word(*record, kFreeConnectionsByte));
}

// The newest diagnostic entry, when the buffer has one whole.
std::optional<Bytes> NewestEntry(const SzlReply& reply) {
  return FirstRecord(reply, kTimeStampByte + kTimeStampBytes);
}

// The newest entry's event ID; 0 for an empty buffer.
HealthReading DiagEventValue(const SzlReply& reply, const PlcClock&) {
  if (reply.recordCount == 0) return Count(0);
  const auto entry = NewestEntry(reply);
  if (!entry) return Problem(kTooShort);
  return Count(Word(*entry, kEventIdByte));
}

// Whole seconds from the newest entry to the PLC's clock, the milliseconds
// of neither counted. An entry stamped after the PLC clock has a negative age.
HealthReading DiagAgeValue(const SzlReply& reply, const PlcClock& clock) {
  if (reply.recordCount == 0) return Problem("diagnostic buffer empty");
  const auto entry = NewestEntry(reply);
  if (!entry) return Problem(kTooShort);
  const Bytes bytes = entry->subspan(kTimeStampByte, kTimeStampBytes);
  const std::optional<Timestamp> stamp = DecodeDateAndTime(bytes, false);
  if (!stamp)
    return Problem("diagnostic time stamp invalid (" + ByteText(bytes) + ")", ErrorKind::InvalidValue);
  if (!ClockKnown(clock)) return Problem(kClockUnknown, ErrorKind::ClockUnknown);
  return {Value::Signed((MillisecondsFromEpoch(clock.time) - MillisecondsFromEpoch(stamp->time)) / 1000),
          {},
          {},
          {}};
}

HealthReading IdentityValue(const SzlReply& reply, const PlcClock&) {
  const auto module = RecordWithIndex(reply, kOrderNumberIndex);
  const auto firmware = RecordWithIndex(reply, kFirmwareIndex);
  if (!module || !firmware || module->size() < kOrderNumberByte + kOrderNumberLength ||
      firmware->size() < 2 + kVersionBytes) {
    return Problem(kTooShort);
  }
  std::string orderNumber(reinterpret_cast<const char*>(module->data() + kOrderNumberByte),
                          kOrderNumberLength);
  orderNumber = TrimText(orderNumber);
  const Bytes version = firmware->last(kVersionBytes);
  std::string text = "V";
  text.append(std::to_string(version[1]))
      .append(".")
      .append(std::to_string(version[2]))
      .append(".")
      .append(std::to_string(version[3]));
  return {{}, orderNumber, text, {}};
}

// The PLC's clock minus the host's, as the run's clock read measured it, in
// seconds to the millisecond.
HealthReading ClockOffsetValue(const SzlReply&, const PlcClock& clock) {
  if (!ClockKnown(clock) || !clock.offsetMs) return Problem(kClockUnknown, ErrorKind::ClockUnknown);
  return {Value::Seconds(*clock.offsetMs), {}, {}, {}};
}

using enum HealthMeaning;

constexpr SzlAddress kOperatingState{0x0424, 0};
constexpr SzlAddress kCycleTimes{0x0222, 1};           // OB1's
constexpr SzlAddress kCommunicationStatus{0x0132, 1};  // the connection resources
constexpr SzlAddress kNewestDiagnosticEntry{0x01A0, 1};
constexpr SzlAddress kModuleIdentity{0x0011, 0};

// clang-format off
constexpr std::array kHealthValues = std::to_array<HealthRow>({
    // word, list, whole list, dumps every record, decoder, unit, meaning
    {"State", kOperatingState, {}, false, StateValue, "", RunState},
    {"CycleMin", kCycleTimes, {}, false, CycleMinValue, "ms", Number},
    {"CycleMax", kCycleTimes, {}, false, CycleMaxValue, "ms", Number},
    {"Connections", kCommunicationStatus, {}, false, ConnectionsValue, "", Number},
    {"ConnectionsFree", kCommunicationStatus, {}, false, ConnectionsFreeValue, "", Number},
    {"DiagEvent", kNewestDiagnosticEntry, kWholeDiagnosticBuffer, false, DiagEventValue, "", Number},
    {"DiagAge", kNewestDiagnosticEntry, kWholeDiagnosticBuffer, false, DiagAgeValue, "s", Number},
    {"Identity", kModuleIdentity, {}, true, IdentityValue, "", Identity},
    {"ClockOffset", {}, {}, false, ClockOffsetValue, "s", Number},
});
// clang-format on

// The values only an OPC UA server gives: no list, no decoder of one.
HealthReading NoListValue(const SzlReply&, const PlcClock&) { return Problem("no status list"); }

constexpr HealthRow kSessionsRow{"Sessions", {}, {}, false, NoListValue, "", Number};
constexpr HealthRow kSessionsTotalRow{"SessionsTotal", {}, {}, false, NoListValue, "", Number};

constexpr const HealthRow* S7Row(std::string_view word) {
  for (const HealthRow& row : kHealthValues) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

// In the order of the S7 values whose meaning they share: the state, the
// connections (sessions), the identity, the clock.
constexpr std::array kServerHealthValues = std::to_array<ServerHealthRow>({
    {"State", ServerHealth::State, S7Row("State")},
    {"Sessions", ServerHealth::Sessions, &kSessionsRow},
    {"SessionsTotal", ServerHealth::SessionsTotal, &kSessionsTotalRow},
    {"Identity", ServerHealth::Identity, S7Row("Identity")},
    {"ClockOffset", ServerHealth::ClockOffset, S7Row("ClockOffset")},
});

}  // namespace

std::span<const HealthRow> HealthRows() { return kHealthValues; }

std::span<const ServerHealthRow> ServerHealthRows() { return kServerHealthValues; }

const ServerHealthRow* ServerHealthRowOf(std::string_view word) {
  const auto row = std::find_if(kServerHealthValues.begin(), kServerHealthValues.end(),
                                [&](const ServerHealthRow& value) { return value.word == word; });
  return row == kServerHealthValues.end() ? nullptr : &*row;
}

const HealthRow* HealthRowOf(std::string_view word) {
  const auto row = std::find_if(kHealthValues.begin(), kHealthValues.end(),
                                [&](const HealthRow& value) { return value.word == word; });
  return row == kHealthValues.end() ? nullptr : &*row;
}

}  // namespace tolvimark
