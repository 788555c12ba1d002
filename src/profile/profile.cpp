// profile.cpp -- reading a profile line by line into the run's record.
#include "profile/profile.h"

#include <algorithm>
#include <array>

#include "output/output.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

// Header keys are 13 characters; the value starts at character 14.
constexpr std::size_t kKeyLength = 13;
constexpr std::size_t kMaxValueLength = 99;
constexpr std::size_t kSortKeyLength = 8;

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

std::uint16_t ConnectionTypeCode(std::string_view letter) {
  if (letter == "P") return 1;
  if (letter == "O") return 2;
  if (letter == "S") return 3;
  return 0;
}

// Counter order: the sort key first, then the whole line. Bytes compare as
// unsigned values.
void SortItems() {
  std::vector<std::string>& items = g_run.itemTable;
  std::sort(items.begin(), items.end());
  for (std::string& item : items) item = std::string(Mid(item, kSortKeyLength + 1, 99));
}

void NormalisePlcType() {
  if (g_run.plcType.starts_with("S7 - ")) g_run.plcType = "S7-" + std::string(Mid(g_run.plcType, 6, 99));
}

}  // namespace

void PrepareItemTable() {
  g_run.itemTable.clear();
  g_run.itemCount = 0;
}

bool IsSelectedItem(std::string_view line, std::string_view selection) {
  if (!line.starts_with(kItemPrefix)) return false;
  if (selection != "All" && !Contains(line, selection)) return false;
  return line.size() >= 4 && std::string_view("1234567890").find(line[3]) != std::string_view::npos;
}

std::string ItemSortKey(std::string_view line) {
  std::string_view rest = Mid(line, 4, 99);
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

  if (IsSelectedItem(line, g_run.selection)) {
    g_run.itemTable.push_back(ItemSortKey(line) + std::string(line));
    ++g_run.itemCount;
  }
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
