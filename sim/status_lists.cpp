// The system status lists of the simulated CPU; their layouts are in status_lists.h.
#include "status_lists.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

#include "model/calendar.h"

using namespace tolvimark;

namespace tolvimark::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the high byte first, so 0x4302 goes out as 43 02. Bits above the low 16 are dropped
// without notice; CheckCpuStatus keeps the configured counts and cycle times within range.
void Word(Bytes &b, int value) {
  b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  b.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void Append(Bytes &b, const std::array<std::uint8_t, 8> &bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
}

// A list of `count` records of `length` bytes: its header, the records to follow.
Bytes ListHeader(int length, int count) {
  Bytes b;
  Word(b, length);
  Word(b, count);
  return b;
}

// Packs two decimal digits into one byte, so 59 becomes 0x59. It holds only for 0 to 99, which is
// why DateAndTime splits the year and the milliseconds first.
std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

// Record lengths in bytes, without the 4-byte list header. Each goes into the header as the
// announced length, so a builder must append exactly that many bytes per record.
constexpr int kStateRecord = 20;
constexpr int kCycleRecord = 28;
constexpr int kCommunicationRecord = 40;
constexpr int kIdentityRecord = 28;
constexpr int kDiagnosticRecord = 20;

// Snap7's client reads the state from record byte 3 of list 0x0424 (Cli_GetPlcStatus).
Bytes StateList(CpuState state, const DateTime &since) {
  Bytes b = ListHeader(kStateRecord, 1);
  // The event word follows the state; anything other than run or stop, here startup, gets 0x4301.
  const int event = state == CpuState::kRun ? 0x4302 : state == CpuState::kStop ? 0x4304 : 0x4301;
  Word(b, event);
  b.push_back(0xFF);
  b.push_back(static_cast<std::uint8_t>(state));
  // Eight zero bytes bring the record to 12, so the 8-byte time stamp ends it at exactly
  // kStateRecord.
  b.resize(b.size() + 8, 0x00);
  Append(b, DateAndTime(since));
  return b;
}

Bytes CycleList(const CpuStatus &cpu, const DateTime &now) {
  Bytes b = ListHeader(kCycleRecord, 1);
  // OB1's start information: event class 11, a cycle ended (03), priority 1, OB 1.
  b.insert(b.end(), {0x11, 0x03, 0x01, 0x01, 0x00, 0x00});
  // No separate last cycle time is configured, so the shortest one stands in for it and appears
  // twice.
  Word(b, cpu.cycleMinMs);  // the last cycle
  Word(b, cpu.cycleMinMs);
  Word(b, cpu.cycleMaxMs);
  Append(b, DateAndTime(now));
  b.insert(b.end(), {0x00, 0x10, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00});
  return b;
}

Bytes CommunicationList(const Connections &c) {
  Bytes b = ListHeader(kCommunicationRecord, 1);
  // Offset of the record behind the list header; the fixed positions below count from here, not
  // from the start of the list.
  const std::size_t record = b.size();
  Word(b, 0x0001);
  Word(b, 1);  // PG connections reserved
  Word(b, 1);  // OP connections reserved
  Word(b, c.pg);
  Word(b, c.op);
  Word(b, 0);  // S7 connections configured
  Word(b, c.s7);
  Word(b, c.free);
  Word(b, 0);
  Word(b, 20);  // the communication load the CPU allows, in %
  // The ten words fill 20 bytes; the record is padded to full length first so that bytes 35 and 39
  // exist before they are set by index.
  b.resize(record + kCommunicationRecord, 0x00);
  b[record + 35] = static_cast<std::uint8_t>(c.basic);
  b[record + 39] = 0x03;
  return b;
}

void IdentityRecord(Bytes &b, const CpuStatus &cpu, int index) {
  Word(b, index);
  // Index 0x0007 carries the firmware version in its last four bytes, so its order number stays
  // blank; the other indexes carry the order number. Both are padded to 20 characters, giving 2 +
  // 20 + 2 + 4 = 28 bytes.
  std::string mlfb = index == 0x0007 ? std::string() : cpu.orderNumber;
  mlfb.resize(kOrderNumberChars, ' ');
  b.insert(b.end(), mlfb.begin(), mlfb.end());
  Word(b, 0x00C0);
  if (index == 0x0007)
    b.insert(b.end(), {'V', cpu.firmware[0], cpu.firmware[1], cpu.firmware[2]});
  else
    b.insert(b.end(), {0x00, 0x04, 0x00, 0x01});
}

// Both the records of the full list and the indexes accepted for list 0x0111. The count 3 in
// IdentityList must match its length.
constexpr int kIdentityIndexes[] = {0x0001, 0x0006, 0x0007};

// Without `only` every record is listed. An index not in the table would leave a header announcing
// one record with none behind it, so AnswerStatusList checks the index first.
Bytes IdentityList(const CpuStatus &cpu, std::optional<int> only) {
  Bytes b = ListHeader(kIdentityRecord, only ? 1 : 3);
  for (const int index : kIdentityIndexes)
    if (!only || *only == index) IdentityRecord(b, cpu, index);
  return b;
}

Bytes DiagnosticList(const std::vector<DiagnosticEntry> &entries, std::size_t count) {
  // Asking for more entries than exist yields those there are, and the header counts only these.
  // An empty buffer gives the bare 4-byte header.
  count = std::min(count, entries.size());
  Bytes b = ListHeader(kDiagnosticRecord, static_cast<int>(count));
  for (std::size_t i = 0; i < count; ++i) {
    Word(b, entries[i].eventId);
    b.resize(b.size() + 10, 0x00);
    Append(b, DateAndTime(entries[i].time));
  }
  return b;
}

}  // namespace

int Weekday(int year, int month, int day) {
  const std::int64_t days = DaysFromCivil(year, month, day);
  return static_cast<int>((days % 7 + 11) % 7) + 1;  // 1970-01-01 was a Thursday (5)
}

bool ValidDateTime(const DateTime &t) {
  return t.year >= 1990 && t.year <= 2089 && IsDayOfMonth(t.year, t.month, t.day) && t.hour >= 0 &&
         t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
         t.millisecond >= 0 && t.millisecond <= 999;
}

// Returns the first problem found as text, or nothing when the status can be served.
std::optional<std::string> CheckCpuStatus(const CpuStatus &cpu) {
  const auto word = [](int v) { return v >= 0 && v <= 0xFFFF; };
  if (!word(cpu.cycleMinMs) || !word(cpu.cycleMaxMs) || cpu.cycleMinMs > cpu.cycleMaxMs)
    return "the cycle times must be 0 to 65535 ms, the shortest first";
  const Connections &c = cpu.connections;
  if (!word(c.pg) || !word(c.op) || !word(c.s7) || !word(c.free) || c.basic < 0 || c.basic > 0xFF)
    return "the connection counts must be 0 to 65535 (S7 basic 0 to 255)";
  if (cpu.diagnostics.size() > static_cast<std::size_t>(kMaxDiagnostics))
    return "the diagnostic buffer holds at most " + std::to_string(kMaxDiagnostics) + " entries";
  for (const DiagnosticEntry &e : cpu.diagnostics)
    if (!ValidDateTime(e.time)) return "a diagnostic entry's time must be a date from 1990 to 2089";
  const std::string &mlfb = cpu.orderNumber;
  if (mlfb.empty() || mlfb.size() > static_cast<std::size_t>(kOrderNumberChars) ||
      !std::all_of(mlfb.begin(), mlfb.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; }))
    return "the order number must be 1 to 20 printable ASCII characters";
  // AnswerStatusList cuts only lists it builds itself, so a short reply for another ID would have
  // no effect. Refused lists need no such check, as any ID can be refused.
  for (const int id : cpu.shortLists)
    if (!ServesStatusList(id)) return "a short reply can be asked for lists the CPU serves itself only";
  return std::nullopt;
}

// Must name the same IDs as the switch in AnswerStatusList. It looks at the ID alone: a served
// list can still go unanswered for a particular index.
bool ServesStatusList(int id) {
  switch (id) {
    case 0x0011:
    case 0x0111:
    case 0x0132:
    case 0x0222:
    case 0x0424:
    case 0x00A0:
    case 0x01A0:
      return true;
    default:
      return false;
  }
}

// Three outcomes: a refusal, list data, or nullopt when this code has no answer for the ID or
// index.
std::optional<ListAnswer> AnswerStatusList(const CpuStatus &cpu, CpuState state, const DateTime &since,
                                           const DateTime &now, int id, int index) {
  ListAnswer answer;
  answer.index = static_cast<std::uint16_t>(index);
  // Checked before the switch, so a refusal covers every index and also lists not built here.
  if (cpu.refusedLists.count(id) != 0) {
    answer.refused = true;
    return answer;
  }
  switch (id) {
    case 0x0424:
      answer.data = StateList(state, since);
      break;
    case 0x0222:
      if (index != 0x0001) return std::nullopt;
      answer.data = CycleList(cpu, now);
      break;
    case 0x0132:
      if (index != 0x0001) return std::nullopt;
      answer.data = CommunicationList(cpu.connections);
      break;
    case 0x0011:
      answer.data = IdentityList(cpu, std::nullopt);
      break;
    case 0x0111:
      if (std::find(std::begin(kIdentityIndexes), std::end(kIdentityIndexes), index) ==
          std::end(kIdentityIndexes))
        return std::nullopt;
      answer.data = IdentityList(cpu, index);
      break;
    case 0x00A0:
      answer.data = DiagnosticList(cpu.diagnostics, cpu.diagnostics.size());
      break;
    case 0x01A0:
      // For this list the requested index is the number of newest entries wanted, not a record
      // index, so the answer reports 0 instead.
      answer.index = 0;
      answer.data = DiagnosticList(cpu.diagnostics, static_cast<std::size_t>(index));
      break;
    default:
      return std::nullopt;
  }
  constexpr std::size_t kShortReply = 6;  // the list header and the first word of a record
  // The header still announces the full record length, so the data contradicts it. The size test
  // keeps an empty diagnostic list at 4 bytes, which resize would otherwise lengthen.
  if (cpu.shortLists.count(id) != 0 && answer.data.size() > kShortReply) answer.data.resize(kShortReply);
  return answer;
}

std::array<std::uint8_t, 8> DateAndTime(const DateTime &t) {
  return {Bcd(t.year % 100),
          Bcd(t.month),
          Bcd(t.day),
          Bcd(t.hour),
          Bcd(t.minute),
          Bcd(t.second),
          Bcd(t.millisecond / 10),
          static_cast<std::uint8_t>((t.millisecond % 10) << 4 | Weekday(t.year, t.month, t.day))};
}

DateTime LocalNow(long long offsetMs) {
  // Whole milliseconds since the epoch with the offset, split into seconds and milliseconds.
  const long long sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() +
                               offsetMs;
  // Rounds down even before 1970: -1 ms becomes 999 ms of second -1, where a plain remainder would
  // be negative.
  const long long ms = ((sinceEpoch % 1000) + 1000) % 1000;
  const auto seconds = static_cast<std::time_t>((sinceEpoch - ms) / 1000);
  static std::mutex m;  // std::localtime shares one result between threads
  // Held until the return, because `local` points into the shared result while its fields are
  // copied.
  std::lock_guard lock(m);
  const std::tm *local = std::localtime(&seconds);
  DateTime t;
  // A time that cannot be converted yields the default, 1990-01-01 00:00:00.
  if (local == nullptr) return t;
  // The two-digit BCD year can only stand for 1990 to 2089, so a clock outside that is pinned to
  // the nearest year.
  t.year = std::clamp(local->tm_year + 1900, 1990, 2089);
  t.month = local->tm_mon + 1;
  t.day = local->tm_mday;
  t.hour = local->tm_hour;
  t.minute = local->tm_min;
  // tm_sec may be 60 in a leap second, which ValidDateTime would reject.
  t.second = std::min(local->tm_sec, 59);
  t.millisecond = static_cast<int>(ms);
  return t;
}

}  // namespace tolvimark::sim
