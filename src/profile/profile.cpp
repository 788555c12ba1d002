// profile.cpp -- reading a profile line by line into the run's record.
#include "profile/profile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/connection_type.h"
#include "core/run_state.h"
#include "platform/platform.h"
#include "profile/item_line.h"
#include "text/text.h"

namespace {

// Header keys are 13 characters (the password's 14); a line that starts with
// one holds its value right after it.

struct HeaderKey {
  std::string_view key;
  std::string RunState::*field;
};

constexpr std::array<HeaderKey, 12> kHeaderKeys{{
    {"IP-Addr....: ", &RunState::ipAddress},
    {"SPS-Rack...: ", &RunState::rackText},
    {"SPS-Slot...: ", &RunState::slotText},
    {"SPS-Type...: ", &RunState::plcType},
    {"SPS-Local..: ", &RunState::localTsapText},
    {"SPS-Remote.: ", &RunState::remoteTsapText},
    {"SPS-Port...: ", &RunState::portText},
    {"SPS-Timeout: ", &RunState::timeoutText},
    {"SPS-Password: ", &RunState::password},
    {"SPS-Profile: ", &RunState::profileName},
    {"Description: ", &RunState::description},
    {"SPS-Request: ", &RunState::requestModeText},
}};

constexpr std::string_view kConnectionTypeKey = "SPS-ConTyp.: ";

// The connection settings a profile may give; a value outside is Error 1007.
constexpr std::int32_t kMinPort = 1;
constexpr std::int32_t kMaxPort = 65535;
constexpr std::int32_t kMinTimeoutMs = 100;
constexpr std::int32_t kMaxTimeoutMs = 60000;
// The S7 TSAP carries the rack in 3 bits and the slot in 5: a larger number
// would address another module.
constexpr std::int32_t kMaxRack = 7;
constexpr std::int32_t kMaxSlot = 31;
// The S7 protocol carries a session password of at most 8 characters.
constexpr std::size_t kMaxPasswordLength = 8;

void SortItems() {
  std::stable_sort(g_run.items.begin(), g_run.items.end(),
                   [](const Item& a, const Item& b) { return ReadsBefore(a, a.sortKey, b, b.sortKey); });
}

// Converts an optional number into `value` (throwing ConversionError on a
// malformed one); an empty text leaves `value` as it is. False when the
// number lies outside min..max.
bool TakeSetting(const std::string& text, std::int32_t min, std::int32_t max, std::int32_t& value) {
  if (text.empty()) return true;
  value = TextToInteger(text);
  return value >= min && value <= max;
}

void NormalisePlcType() {
  if (g_run.plcType.starts_with("S7 - ")) {
    g_run.plcType = "S7-" + std::string(Mid(g_run.plcType, 6, kMaxValueLength));
  }
}

}  // namespace

void PrepareItemTable() { g_run.items.clear(); }

bool IsSelectedItem(std::string_view line, std::string_view selection) {
  if (!IsItemLine(line)) return false;
  return selection == "All" || Contains(line, selection);
}

void TakeProfileLine(std::string_view line) {
  // The UTF-8 documents cut values between characters, never inside one.
  const bool wholeCharacters = g_run.cutsWholeCharacters;
  for (const HeaderKey& header : kHeaderKeys) {
    // The password's key is one character longer than the others.
    if (line.starts_with(header.key)) {
      g_run.*header.field = std::string(CutText(line, header.key.size() + 1, kMaxValueLength, wholeCharacters));
    }
  }
  if (line.starts_with(kConnectionTypeKey)) {
    g_run.connectionTypeCode = ConnectionTypeCode(Mid(line, kConnectionTypeKey.size() + 1, 1));
  }

  if (IsSelectedItem(line, g_run.selection)) {
    Item item = ParseItemLine(line, wholeCharacters);
    item.sortKey = ItemSortKey(line);
    g_run.items.push_back(std::move(item));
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
  if (g_run.ipAddress.empty() || g_run.rackText.empty() || g_run.slotText.empty()) return false;
  g_run.rack = TextToInteger(g_run.rackText);
  g_run.slot = TextToInteger(g_run.slotText);
  g_run.plcKind = g_run.plcType == "LOGO!" ? PlcKind::Logo : PlcKind::S7;
  g_run.requestMode = g_run.requestModeText == "Single" ? RequestMode::Single : RequestMode::Combined;
  // A LOGO! is addressed by its TSAPs: rack and slot are not sent.
  const bool rackAndSlotSent = g_run.plcKind == PlcKind::S7;
  const bool rackAndSlotFit = g_run.rack >= 0 && g_run.rack <= kMaxRack && g_run.slot >= 0 && g_run.slot <= kMaxSlot;
  // The optional connection settings come after, one after the other: the
  // first faulty one decides between Error 1007 and a malformed number.
  if ((rackAndSlotSent && !rackAndSlotFit) || !TakeSetting(g_run.portText, kMinPort, kMaxPort, g_run.port) ||
      !TakeSetting(g_run.timeoutText, kMinTimeoutMs, kMaxTimeoutMs, g_run.timeoutMs) ||
      g_run.password.size() > kMaxPasswordLength) {
    return false;
  }
  return true;
}
