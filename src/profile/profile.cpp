// profile.cpp -- reading a profile line by line into the run's record.
#include "profile/profile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/connection_type.h"
#include "core/run_state.h"
#include "output/output.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

// Header keys are 13 characters; the value starts at character 14.
constexpr std::size_t kKeyLength = 13;
constexpr std::size_t kSortKeyLength = 8;

// What every counter item line starts with.
constexpr std::string_view kItemPrefix = "* Z";

struct HeaderKey {
  std::string_view key;
  std::string RunState::*field;
};

constexpr std::array<HeaderKey, 8> kHeaderKeys{{
    {"IP-Addr....: ", &RunState::ipAddress},
    {"SPS-Rack...: ", &RunState::rackText},
    {"SPS-Slot...: ", &RunState::slotText},
    {"SPS-Type...: ", &RunState::plcType},
    {"SPS-Local..: ", &RunState::localTsapText},
    {"SPS-Remote.: ", &RunState::remoteTsapText},
    {"SPS-Profile: ", &RunState::profileName},
    {"Description: ", &RunState::description},
}};

constexpr std::string_view kConnectionTypeKey = "SPS-ConTyp.: ";

// A selected item and the key it is ordered by, until the profile is read.
struct PendingItem {
  std::string sortKey;
  Item item;
};

std::vector<PendingItem> g_pending;

// Counter order: the sort key first, then the line. Bytes compare as unsigned
// values. Lines that agree in their first 99 characters give the same item,
// so comparing the cut lines orders them as comparing the whole lines would.
void SortItems() {
  std::sort(g_pending.begin(), g_pending.end(), [](const PendingItem& a, const PendingItem& b) {
    if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
    return a.item.line < b.item.line;
  });
  for (PendingItem& pending : g_pending) g_run.items.push_back(std::move(pending.item));
  g_pending.clear();
}

void NormalisePlcType() {
  if (g_run.plcType.starts_with("S7 - ")) {
    g_run.plcType = "S7-" + std::string(Mid(g_run.plcType, 6, kMaxValueLength));
  }
}

}  // namespace

void PrepareItemTable() {
  g_run.items.clear();
  g_pending.clear();
}

bool IsSelectedItem(std::string_view line, std::string_view selection) {
  if (!line.starts_with(kItemPrefix)) return false;
  if (selection != "All" && !Contains(line, selection)) return false;
  return line.size() >= 4 && std::string_view("1234567890").find(line[3]) != std::string_view::npos;
}

std::string ItemSortKey(std::string_view line) {
  std::string_view rest = Mid(line, 4, kMaxValueLength);
  const std::size_t colon = rest.find(':');
  const std::string_view number =
      colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon);
  const std::string padded = "00000000" + std::string(number);
  return padded.substr(padded.size() - kSortKeyLength);
}

void TakeProfileLine(std::string_view line) {
  const std::string_view key = line.substr(0, kKeyLength);
  for (const HeaderKey& header : kHeaderKeys) {
    if (key == header.key) g_run.*header.field = std::string(Mid(line, kKeyLength + 1, kMaxValueLength));
  }
  if (key == kConnectionTypeKey) g_run.connectionTypeCode = ConnectionTypeCode(Mid(line, kKeyLength + 1, 1));

  if (IsSelectedItem(line, g_run.selection)) g_pending.push_back({ItemSortKey(line), ParseItemLine(line)});
}

Item ParseItemLine(std::string_view wholeLine) {
  Item item;
  item.line = std::string(Mid(wholeLine, 1, kMaxValueLength));
  // The item text: the line from its third character on, "Z12:Pieces;pcs".
  const std::string_view text = Mid(item.line, 3, kMaxValueLength);
  item.address = std::string(Before(text, ":"));
  item.area = ItemArea::Counter;
  item.size = 2;
  const std::string_view rest = Mid(text, 2, kMaxValueLength);
  const std::size_t colon = rest.find(':');
  item.numberText = colon == std::string_view::npos ? std::string() : std::string(rest.substr(0, colon));

  // Name and unit: the unit is everything after the first ";", except that
  // a BCD counter's unit stops at the next ";".
  const bool bcd = Contains(text, ";Bcd");
  item.marker = bcd ? TypeMarker::Bcd : TypeMarker::None;
  item.name = std::string(text);
  item.unit = bcd ? "Bcd.Val" : "Value";
  const std::size_t semicolon = text.find(';');
  if (semicolon != std::string_view::npos) {
    item.name = std::string(text.substr(0, semicolon));
    item.unit = std::string(text.substr(semicolon + 1, kMaxValueLength));
    if (bcd) item.unit = std::string(Before(item.unit, ";"));
  }
  return item;
}

bool ProfileLines::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_) break;
    if (c == '\x1a') {
      ended_ = true;
    } else if (c == '\n') {
      TakeProfileLine(line_);
      line_.clear();
    } else if (c != '\r') {  // a CR before LF ends nothing, a lone CR is dropped
      line_ += c;
    }
  }
  return !ended_;
}

void ProfileLines::Finish() {
  if (!line_.empty()) TakeProfileLine(line_);
  line_.clear();
}

void FinishProfile() {
  SortItems();
  NormalisePlcType();
}

void ReadProfile() {
  platform::SharedReadFile file;
  file.Open(g_run.profilePath);
  ProfileLines lines;
  std::array<char, 65536> buffer;
  for (;;) {
    const std::size_t got = file.Read(buffer.data(), buffer.size());
    if (got == 0 || !lines.Feed(std::string_view(buffer.data(), got))) break;
  }
  file.Close();
  lines.Finish();
  FinishProfile();
}

bool CheckProfile() {
  if (g_run.ipAddress.empty() || g_run.rackText.empty() || g_run.slotText.empty()) {
    ReportStartupError("Error 1007: Profile Parameters invalid...");
    return false;
  }
  g_run.rack = TextToInteger(g_run.rackText);
  g_run.slot = TextToInteger(g_run.slotText);
  return true;
}
