// health.cpp -- the CPU's health values, decoded from its system status
// lists, and the run's reads of those lists.
#include "plc/health.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "core/calendar.h"
#include "core/readings.h"
#include "core/trace.h"
#include "plc/check_result.h"
#include "plc/connection.h"
#include "plc/decode.h"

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

// PRTG's value lookup for the state, tolvimark.cpustate.ovl: 1 RUN, 0 any other mode.
constexpr std::string_view kCpuStateLookup = "tolvimark.cpustate";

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
  for (std::size_t at = 0; at + length <= reply.records.size() &&
                           at / length < static_cast<std::size_t>(reply.recordCount);
       at += length) {
    const Bytes record(reply.records.data() + at, length);
    if (Word(record, 0) == index) return record;
  }
  return std::nullopt;
}

HealthReading Count(std::int64_t value) { return {Value::Unsigned(value), {}, {}, {}}; }
HealthReading Problem(std::string problem) { return {{}, {}, {}, std::move(problem)}; }

HealthReading DecodeDiagnostic(HealthValue value, const SzlReply& reply, const DateTime& plcClock) {
  if (reply.recordCount == 0) {
    if (value == HealthValue::DiagEvent) return Count(0);
    return Problem("diagnostic buffer empty");
  }
  const auto entry = FirstRecord(reply, kTimeStampByte + kTimeStampBytes);
  if (!entry) return Problem(std::string(kTooShort));
  if (value == HealthValue::DiagEvent) return Count(Word(*entry, kEventIdByte));
  const Bytes bytes = entry->subspan(kTimeStampByte, kTimeStampBytes);
  const std::optional<Timestamp> stamp = DecodeDateAndTime(bytes, false);
  if (!stamp) return Problem("diagnostic time stamp invalid (" + ByteText(bytes) + ")");
  if (plcClock == kZeroDateTime) return Problem("PLC clock unknown");
  // Whole seconds, the milliseconds of neither clock counted. An entry
  // stamped after the PLC clock has a negative age.
  return {Value::Signed((MillisecondsFromEpoch(plcClock) - MillisecondsFromEpoch(stamp->time)) / 1000),
          {},
          {},
          {}};
}

HealthReading DecodeIdentity(const SzlReply& reply) {
  const auto module = RecordWithIndex(reply, kOrderNumberIndex);
  const auto firmware = RecordWithIndex(reply, kFirmwareIndex);
  if (!module || !firmware || module->size() < kOrderNumberByte + kOrderNumberLength ||
      firmware->size() < 2 + kVersionBytes) {
    return Problem(std::string(kTooShort));
  }
  std::string orderNumber(reinterpret_cast<const char*>(module->data() + kOrderNumberByte), kOrderNumberLength);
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

}  // namespace

SzlAddress SzlOf(HealthValue value) {
  switch (value) {
    case HealthValue::State:
      return {0x0424, 0};
    case HealthValue::CycleMin:
    case HealthValue::CycleMax:
      return {0x0222, 1};
    case HealthValue::Connections:
    case HealthValue::ConnectionsFree:
      return {0x0132, 1};
    case HealthValue::DiagEvent:
    case HealthValue::DiagAge:
      return {0x01A0, 1};
    case HealthValue::Identity:
    case HealthValue::ClockOffset:  // read with the clock, not from a list
      break;
  }
  return {0x0011, 0};
}

HealthReading DecodeHealth(HealthValue value, const SzlReply& reply, const DateTime& plcClock) {
  switch (value) {
    case HealthValue::State: {
      const auto record = FirstRecord(reply, kStateByte + 1);
      if (!record) return Problem(std::string(kTooShort));
      const std::uint8_t state = (*record)[kStateByte];
      if (state == kStateUnknown) return Problem("CPU state unknown");
      return Count(state == kStateRun ? 1 : 0);
    }
    case HealthValue::CycleMin:
    case HealthValue::CycleMax: {
      const auto record = FirstRecord(reply, kCycleMaxByte + 2);
      if (!record) return Problem(std::string(kTooShort));
      return Count(Word(*record, value == HealthValue::CycleMin ? kCycleMinByte : kCycleMaxByte));
    }
    case HealthValue::Connections: {
      const auto record = FirstRecord(reply, kBasicConnectionsByte + 1);
      if (!record) return Problem(std::string(kTooShort));
      return Count(Word(*record, kPgConnectionsByte) + Word(*record, kOpConnectionsByte) +
                   Word(*record, kS7ConnectionsByte) + (*record)[kBasicConnectionsByte]);
    }
    case HealthValue::ConnectionsFree: {
      const auto record = FirstRecord(reply, kFreeConnectionsByte + 2);
      if (!record) return Problem(std::string(kTooShort));
      return Count(Word(*record, kFreeConnectionsByte));
    }
    case HealthValue::DiagEvent:
    case HealthValue::DiagAge:
      return DecodeDiagnostic(value, reply, plcClock);
    case HealthValue::Identity:
    case HealthValue::ClockOffset:
      break;
  }
  return DecodeIdentity(reply);
}

namespace {

// One list as the run read it.
struct ReadList {
  SzlAddress address;
  PlcResult result;
  SzlReply reply;
};

// The kind of a health value's problem.
ErrorKind HealthProblemKind(const std::string& problem) {
  if (problem == "PLC clock unknown") return ErrorKind::ClockUnknown;
  if (problem.starts_with("diagnostic time stamp invalid")) return ErrorKind::InvalidValue;
  return ErrorKind::NoValue;
}

std::string SetLine(const Item& item, const SzlAddress& address) {
  char text[48];
  std::snprintf(text, sizeof text, ", SZL=0x%04X, Index=%d", static_cast<unsigned>(address.id), address.index);
  return "Set " + item.address + text;
}

// The bytes the trace shows of a list: its first record, or for the
// identity every record.
Bytes DumpedBytes(const Item& item, const SzlReply& reply) {
  std::size_t bytes = reply.records.size();
  if (item.health != HealthValue::Identity && reply.recordCount > 0) {
    bytes = std::min(bytes, static_cast<std::size_t>(reply.recordLength));
  }
  return {reply.records.data(), bytes};
}

ReadList Read(PlcConnection& connection, const Item& item, Trace& trace) {
  ReadList list{SzlOf(item.health), {}, {}};
  trace.Write(SetLine(item, list.address));
  list.result = connection.ReadStatusList(list.address.id, list.address.index, list.reply);
  const bool diagnostic = item.health == HealthValue::DiagEvent || item.health == HealthValue::DiagAge;
  if (diagnostic && !list.result.Ok() && !list.result.AtConnection()) {
    // Not every CPU serves the newest entry alone: the whole buffer, newest
    // entry first, serves as well.
    trace.Write("SPS " + item.address + " --> " + list.result.Text() + ", reading the whole buffer");
    trace.Write(SetLine(item, kWholeDiagnosticBuffer));
    list.result = connection.ReadStatusList(kWholeDiagnosticBuffer.id, kWholeDiagnosticBuffer.index, list.reply);
  }
  if (list.result.Ok()) trace.Write("DMP " + HexDump(DumpedBytes(item, list.reply)));
  return list;
}

}  // namespace

void ReadHealthItems(PlcConnection& connection, const std::vector<const Item*>& items, const PlcClock& clock,
                     const PlcReport& report) {
  const DateTime& plcClock = clock.time;
  std::vector<ReadList> lists;
  for (const Item* item : items) {
    if (!item->problem.empty()) {
      ReportItemProblem(report, *item, item->problem, ErrorKind::ItemLine);
      continue;
    }
    if (item->health == HealthValue::ClockOffset) {
      if (clock.offsetMs) {
        report.readings.Channel(ReadingOf(*item, Value::Seconds(*clock.offsetMs)));
      } else {
        ReportItemProblem(report, *item, "PLC clock unknown", ErrorKind::ClockUnknown);
      }
      continue;
    }
    const SzlAddress address = SzlOf(item->health);
    auto list = std::find_if(lists.begin(), lists.end(), [&](const ReadList& l) { return l.address == address; });
    if (list == lists.end()) {
      lists.push_back(Read(connection, *item, report.trace));
      list = lists.end() - 1;
    }
    if (!CheckResult(report, list->result, item->address + "-Read", item)) continue;
    const HealthReading reading = DecodeHealth(item->health, list->reply, plcClock);
    if (!reading.problem.empty()) {
      ReportItemProblem(report, *item, reading.problem, HealthProblemKind(reading.problem));
    } else if (item->health == HealthValue::Identity) {
      report.readings.Text({TextReading::Kind::Identity, item, reading.orderNumber, reading.firmware, {}});
    } else {
      // PRTG shows the state as RUN or STOP through its value lookup.
      const std::string_view lookup = item->health == HealthValue::State ? kCpuStateLookup : std::string_view();
      report.readings.Channel(ReadingOf(*item, reading.value, lookup));
    }
  }
}
