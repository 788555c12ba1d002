// health.cpp -- the run's reads of the CPU's system status lists, and its
// health items reported from them.
#include "plc/health.h"

#include <algorithm>
#include <cstdio>

#include "model/readings.h"
#include "core/trace.h"
#include "plc/check_result.h"
#include "plc/connection.h"
#include "plc/decode.h"

namespace tolvimark {

namespace {

// One list as the run read it.
struct ReadList {
  SzlAddress address;
  PlcResult result;
  SzlReply reply;
};

std::string SetLine(const Item& item, const SzlAddress& address) {
  char text[48];
  std::snprintf(text, sizeof text, ", SZL=0x%04X, Index=%d", static_cast<unsigned>(address.id), address.index);
  return "Set " + item.address + text;
}

// The bytes the trace shows of a list: its first record, or for the
// identity every record.
Bytes DumpedBytes(const Item& item, const SzlReply& reply) {
  std::size_t bytes = reply.records.size();
  if (!item.health->dumpsEveryRecord && reply.recordCount > 0) {
    bytes = std::min(bytes, static_cast<std::size_t>(reply.recordLength));
  }
  return {reply.records.data(), bytes};
}

ReadList Read(PlcConnection& connection, const Item& item, Trace& trace) {
  ReadList list{*item.health->list, {}, {}};
  if (trace.IsOn()) trace.Write(SetLine(item, list.address));
  list.result = connection.ReadStatusList(list.address.id, list.address.index, list.reply);
  const std::optional<SzlAddress>& whole = item.health->wholeList;
  if (whole && !list.result.Ok() && !list.result.AtConnection()) {
    // Not every CPU serves the newest entry alone: the whole buffer, newest
    // entry first, serves as well.
    trace.Write("SPS " + item.address + " --> " + list.result.Text() + ", reading the whole buffer");
    trace.Write(SetLine(item, *whole));
    list.result = connection.ReadStatusList(whole->id, whole->index, list.reply);
  }
  if (list.result.Ok() && trace.IsOn()) trace.Write("DMP " + HexDump(DumpedBytes(item, list.reply)));
  return list;
}

}  // namespace

void ReadHealthItems(PlcConnection& connection, const std::vector<const Item*>& items, const PlcClock& clock,
                     const PlcReport& report) {
  std::vector<ReadList> lists;
  const SzlReply noList;
  for (const Item* item : items) {
    if (!item->problem.empty()) {
      ReportItemProblem(report, *item, item->problem, item->problemKind);
      continue;
    }
    const HealthRow& value = *item->health;
    // A value of the clock alone (the clock offset) has no list to read.
    const SzlReply* reply = &noList;
    if (value.list) {
      auto list = std::find_if(lists.begin(), lists.end(),
                               [&](const ReadList& l) { return l.address == *value.list; });
      if (list == lists.end()) {
        lists.push_back(Read(connection, *item, report.trace));
        list = lists.end() - 1;
      }
      if (!CheckResult(report, list->result, item->address + "-Read", item)) continue;
      reply = &list->reply;
    }
    const HealthReading reading = value.decode(*reply, clock);
    if (!reading.problem.empty()) {
      ReportItemProblem(report, *item, reading.problem, reading.problemKind);
    } else if (value.meaning == HealthMeaning::Identity) {
      report.readings.Text({TextReading::Kind::Identity, item, reading.orderNumber, reading.firmware, {}});
    } else {
      report.readings.Channel(ReadingOf(*item, reading.value));
    }
  }
}

}  // namespace tolvimark
