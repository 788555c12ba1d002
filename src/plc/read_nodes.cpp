// read_nodes.cpp -- the run's reading over OPC UA.
#include "plc/read_nodes.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>

#include "core/trace.h"
#include "model/calendar.h"
#include "model/item.h"
#include "model/plc_clock.h"
#include "model/readings.h"
#include "plc/ua_values.h"
#include "text/text.h"

namespace tolvimark {

namespace {

constexpr std::string_view kConnectOperation = "Unit Connection";
// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

std::string Endpoint(const ConnectionSettings& settings) {
  return "opc.tcp://" + settings.address + ":" + std::to_string(settings.port);
}

// The server's clock, UTC, against the host's UTC at the read's middle.
PlcClock ClockOf(std::int64_t ticks, std::int64_t hostMs) {
  PlcClock clock;
  if (ticks <= kUnixEpochTicks) return clock;
  const std::int64_t ms = (ticks - kUnixEpochTicks) / 10000;
  const std::int64_t days = ms / 86400000;
  const std::int64_t rest = ms % 86400000;
  const CivilDate date = CivilFromDays(days);
  clock.time = {date.year,
                date.month,
                date.day,
                static_cast<int>(rest / 3600000),
                static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60)};
  clock.milliseconds = static_cast<int>(rest % 1000);
  clock.offsetMs = ms - hostMs;
  return clock;
}

std::int64_t HostUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One reading of `item`'s value: its problem, a text, or a channel with
// the stamp of a point in time beside it. A value the server calls
// Uncertain carries its status's name as the channel's text, after the
// stamp where there is one, so that every dialect that shows a channel's
// text says so; a text reading is its text alone.
void ReportDecoded(const Item& item, DecodedValue value, std::string_view uncertain, const PlcReport& report) {
  if (!value.problem.empty()) return ReportItemProblem(report, item, value.problem, value.problemKind);
  if (ClassOf(item.marker) == ValueClass::Text) {
    report.readings.Text({TextReading::Kind::Text, &item, {}, {}, std::move(value.text)});
    return;
  }
  ChannelReading reading = ReadingOf(item, value.value);
  reading.text = std::move(value.text);
  if (!uncertain.empty()) {
    reading.text = reading.text.empty() ? std::string(uncertain) : reading.text + " (" + std::string(uncertain) + ")";
  }
  report.readings.Channel(reading);
}

// Every reading of `item`'s value, each as the item it is shown as (an
// array's elements under names of their own), kept in `shown` for as long
// as the run's readings point at them.
void ReportValue(const Item& item, const UaValue& value, std::int64_t serverTime, std::deque<Item>& shown,
                 const PlcReport& report) {
  const std::string_view uncertain = IsUncertain(value.status) ? std::string_view(value.statusName) : "";
  for (UaItemValue& reading : UaItemValues(item, value, serverTime)) {
    const Item& as = shown.emplace_back(std::move(reading.item));
    ReportDecoded(as, std::move(reading.value), uncertain, report);
  }
}

// An item's node resolved, or why it cannot be read.
struct Planned {
  const Item* item = nullptr;
  std::optional<std::size_t> node;  // its place among the nodes read
  PlcResult failure;
};

void ReportHealth(const Item& item, const std::optional<UaServerStatus>& status, const PlcResult& statusResult,
                  const PlcClock& clock, const PlcReport& report) {
  if (!item.problem.empty()) return ReportItemProblem(report, item, item.problem, item.problemKind);
  if (!status) {
    CheckResult(report, statusResult, item.address + "-Read", &item);
    return;
  }
  switch (item.serverHealth) {
    case ServerHealth::State:
      return report.readings.Channel(ReadingOf(item, Value::Unsigned(status->state == 0 ? 1 : 0)));
    case ServerHealth::ClockOffset:
      if (!clock.offsetMs) return ReportItemProblem(report, item, kClockUnknown, ErrorKind::ClockUnknown);
      return report.readings.Channel(ReadingOf(item, Value::Seconds(*clock.offsetMs)));
    case ServerHealth::Identity:
      return report.readings.Text({TextReading::Kind::Identity, &item,
                                   TrimText(status->manufacturerName + " " + status->productName),
                                   status->softwareVersion, {}});
    case ServerHealth::Sessions:
    case ServerHealth::SessionsTotal: {
      const std::optional<std::uint32_t>& count =
          item.serverHealth == ServerHealth::Sessions ? status->currentSessions : status->cumulatedSessions;
      if (!count) return ReportItemProblem(report, item, "not published by the server", ErrorKind::NoValue);
      return report.readings.Channel(ReadingOf(item, Value::Unsigned(*count)));
    }
    case ServerHealth::None:
      break;
  }
  ReportItemProblem(report, item, kAddressNotUnderstood, ErrorKind::ItemLine);
}

}  // namespace

UaConnectOptions UaOptionsOf(const ConnectionSettings& settings) {
  UaConnectOptions options;
  options.endpoint = Endpoint(settings);
  const UaSettings& ua = settings.ua;
  options.mode = ua.mode == UaSecurityMode::None   ? UaMode::None
                 : ua.mode == UaSecurityMode::Sign ? UaMode::Sign
                                                   : UaMode::SignAndEncrypt;
  options.policy = ua.policy;
  options.user = ua.user;
  options.password = ua.password;
  options.certificateFile = ua.certificateFile;
  options.keyFile = ua.keyFile;
  options.trustFolder = ua.trustFolder;
  options.thumbprint = ua.thumbprint;
  options.timeoutMs = settings.timeoutMs;
  return options;
}

bool ConnectUa(UaConnection& connection, const ConnectionSettings& settings, const PlcReport& report) {
  const UaConnectOptions options = UaOptionsOf(settings);
  static constexpr std::string_view kModes[] = {"None", "Sign", "SignAndEncrypt"};
  report.trace.Write("SPS Connection-Type: OPC UA " + std::string(kModes[static_cast<int>(options.mode)]) +
                     (options.policy.empty() ? "" : " " + options.policy) +
                     (options.user.empty() ? ", anonymous" : ", user " + options.user));
  if (!CheckResult(report, connection.Connect(options), kConnectOperation)) return false;
  report.trace.Write("SPS Connected: " + options.endpoint);
  return true;
}

std::vector<std::size_t> ReadSizes(std::size_t count, std::uint32_t limit) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at < count;) {
    const std::size_t size = limit == 0 ? count - at : std::min<std::size_t>(limit, count - at);
    sizes.push_back(size);
    at += size;
  }
  return sizes;
}

ErrorKind UaStatusKind(const std::string& statusName) {
  if (statusName == "BadNodeIdUnknown" || statusName == "BadNodeIdInvalid") return ErrorKind::NodeUnknown;
  if (statusName == "BadUserAccessDenied" || statusName == "BadNotReadable") return ErrorKind::NodeNotReadable;
  if (statusName == "BadIndexRangeNoData" || statusName == "BadIndexRangeInvalid") {
    return ErrorKind::AddressOutOfRange;
  }
  return ErrorKind::PlcError;
}

void ReadNodes(UaConnection& connection, const std::vector<Item>& items, std::deque<Item>& elements,
               const PlcReport& report) {
  // The server's status first: its clock for the ages, its limit per Read.
  std::optional<UaServerStatus> status;
  const std::int64_t before = HostUtcMs();
  UaServerStatus read;
  const PlcResult statusResult = connection.ReadServerStatus(read);
  const std::int64_t after = HostUtcMs();
  PlcClock clock;
  if (statusResult.Ok()) {
    status = read;
    clock = ClockOf(read.currentTime, before + (after - before) / 2);
    report.trace.Write("SPS Server: " + read.stateName + ", " + TrimText(read.productName + " " + read.softwareVersion) +
                       ", MaxNodesPerRead=" + std::to_string(read.maxNodesPerRead));
  } else {
    report.trace.Write("SPS Server-Read --> " + statusResult.Text());
  }
  report.trace.Write("PDU Date/Time: " + FormatDate(clock.time) + " " + FormatTime(clock.time).substr(0, 5));

  // Each item's node, its namespace looked up once per URI.
  std::map<std::string, std::pair<PlcResult, std::uint16_t>> namespaces;
  std::vector<Planned> planned;
  std::vector<UaReadNode> nodes;
  std::vector<const Item*> healthItems;
  for (const Item& item : items) {
    if (item.serverHealth != ServerHealth::None) {
      healthItems.push_back(&item);
      continue;
    }
    Planned plan{&item, std::nullopt, {}};
    if (item.area == ItemArea::Node && item.problem.empty()) {
      const NodeAddress& address = item.node;
      std::uint16_t index = address.namespaceIndex;
      if (address.namespaceBy != NamespaceBy::Index) {
        auto found = namespaces.find(address.namespaceUri);
        if (found == namespaces.end()) {
          std::uint16_t resolved = 0;
          const PlcResult result = connection.NamespaceIndex(address.namespaceUri, resolved);
          if (result.Ok()) report.trace.Write("SPS Namespace " + address.namespaceUri + " = " + std::to_string(resolved));
          found = namespaces.emplace(address.namespaceUri, std::make_pair(result, resolved)).first;
        }
        plan.failure = found->second.first;
        index = found->second.second;
      }
      if (plan.failure.Ok()) {
        UaReadNode node;
        node.node.namespaceIndex = index;
        node.node.kind = static_cast<UaNodeId::Kind>(static_cast<int>(address.kind));
        node.node.numeric = address.numeric;
        node.node.text = address.text;
        if (address.element) {
          node.indexRange = std::to_string(*address.element);
        } else if (item.arrayCount > 0) {
          node.indexRange = item.arrayCount == 1 ? "0" : "0:" + std::to_string(item.arrayCount - 1);
        }
        plan.node = nodes.size();
        nodes.push_back(std::move(node));
      }
    }
    planned.push_back(plan);
  }

  // All nodes in as few Reads as the server's limit allows.
  std::vector<UaValue> values(nodes.size());
  std::vector<PlcResult> results(nodes.size());
  std::size_t at = 0;
  for (const std::size_t size : ReadSizes(nodes.size(), status ? status->maxNodesPerRead : 0)) {
    const std::span<const UaReadNode> part(nodes.data() + at, size);
    if (report.trace.IsOn()) {
      report.trace.Write("Set Read Nodes=" + std::to_string(size) + " from " + std::to_string(at + 1));
    }
    std::vector<UaValue> partValues;
    const PlcResult result = connection.Read(part, partValues);
    for (std::size_t i = 0; i < size; ++i) {
      results[at + i] = result;
      if (result.Ok() && i < partValues.size()) values[at + i] = std::move(partValues[i]);
    }
    at += size;
  }

  const std::int64_t serverTime = status ? status->currentTime : 0;
  for (const Planned& plan : planned) {
    const Item& item = *plan.item;
    if (!item.problem.empty()) {
      ReportItemProblem(report, item, item.problem, item.problemKind);
      continue;
    }
    if (item.area != ItemArea::Node) {
      ReportItemProblem(report, item, kAddressNotUnderstood, ErrorKind::ItemLine);
      continue;
    }
    const std::string operation = item.address + "-Read";
    if (!plan.node) {
      CheckResult(report, plan.failure, operation, &item);
      continue;
    }
    if (!CheckResult(report, results[*plan.node], operation, &item)) continue;
    const UaValue& value = values[*plan.node];
    if (IsBad(value.status)) {
      CheckResult(report, PlcResult::Failure(UaStatusKind(value.statusName), UaFailureText(value.statusName)),
                  operation, &item);
      continue;
    }
    if (IsUncertain(value.status)) report.trace.Write("SPS " + operation + " --> " + UaFailureText(value.statusName));
    if (report.trace.IsOn()) {
      report.trace.Write("DMP " + item.address + " " + std::to_string(value.elements.size()) + " element(s)");
    }
    ReportValue(item, value, serverTime, elements, report);
  }
  for (const Item* item : healthItems) ReportHealth(*item, status, statusResult, clock, report);
}

}  // namespace tolvimark
