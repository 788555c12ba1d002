// profile.cpp -- reading a profile line by line, and checking its header.
#include "profile/profile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "model/connection_type.h"
#include "platform/platform.h"
#include "profile/item_line.h"
#include "text/text.h"

namespace tolvimark {

namespace {

// Header keys are 13 characters (the password's and the one of item errors
// 14); a line that starts with one holds its value right after it.

struct HeaderKey {
  std::string_view key;
  std::string ProfileHeader::*field;
};

constexpr std::array<HeaderKey, 13> kHeaderKeys{{
    {"IP-Addr....: ", &ProfileHeader::ipAddress},
    {"SPS-Rack...: ", &ProfileHeader::rackText},
    {"SPS-Slot...: ", &ProfileHeader::slotText},
    {"SPS-Type...: ", &ProfileHeader::plcType},
    {"SPS-Local..: ", &ProfileHeader::localTsapText},
    {"SPS-Remote.: ", &ProfileHeader::remoteTsapText},
    {"SPS-Port...: ", &ProfileHeader::portText},
    {"SPS-Timeout: ", &ProfileHeader::timeoutText},
    {"SPS-Password: ", &ProfileHeader::password},
    {"SPS-Profile: ", &ProfileHeader::profileName},
    {"Description: ", &ProfileHeader::description},
    {"SPS-Request: ", &ProfileHeader::requestModeText},
    {"SPS-OnError.: ", &ProfileHeader::onErrorText},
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

// Converts an optional number into `value` (throwing ConversionError on a
// malformed one); an empty text leaves `value` as it is. False when the
// number lies outside min..max.
bool TakeSetting(const std::string& text, std::int32_t min, std::int32_t max, std::int32_t& value) {
  if (text.empty()) return true;
  value = TextToInteger(text);
  return value >= min && value <= max;
}

}  // namespace

bool IsSelectedItem(std::string_view line, std::string_view selection) {
  if (!IsItemLine(line)) return false;
  return selection == "All" || Contains(line, selection);
}

ProfileReader::ProfileReader(std::string selection, bool wholeCharacters)
    : selection_(std::move(selection)), wholeCharacters_(wholeCharacters) {}

void ProfileReader::TakeLine(std::string_view line) {
  ProfileHeader& header = profile_.header;
  for (const HeaderKey& key : kHeaderKeys) {
    // The value starts right after the key, whatever its length.
    if (line.starts_with(key.key)) {
      header.*key.field = std::string(CutText(line, key.key.size() + 1, kMaxValueLength, wholeCharacters_));
    }
  }
  if (line.starts_with(kConnectionTypeKey)) {
    header.connectionTypeCode = ConnectionTypeCode(Mid(line, kConnectionTypeKey.size() + 1, 1));
  }

  if (IsSelectedItem(line, selection_)) {
    const std::string sortKey = ItemSortKey(line);
    for (Item& item : ItemsOfLine(line, wholeCharacters_)) {
      item.sortKey = sortKey;
      profile_.items.push_back(std::move(item));
    }
  }
}

bool ProfileReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_) break;
    if (c == '\x1a') {
      ended_ = true;
    } else if (c == '\n') {
      TakeLine(line_);
      line_.clear();
    } else if (c != '\r') {  // a CR before LF ends nothing, a lone CR is dropped
      line_ += c;
    }
  }
  return !ended_;
}

Profile ProfileReader::Finish() {
  if (!line_.empty()) TakeLine(line_);
  line_.clear();
  std::vector<Item>& items = profile_.items;
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return ReadsBefore(a, a.sortKey, b, b.sortKey); });
  std::string& plcType = profile_.header.plcType;
  if (plcType.starts_with("S7 - ")) plcType = "S7-" + std::string(Mid(plcType, 6, kMaxValueLength));
  return std::move(profile_);
}

Profile ReadProfile(const std::string& path, std::string_view selection, bool wholeCharacters) {
  platform::SharedReadFile file;
  file.Open(path);
  ProfileReader reader{std::string(selection), wholeCharacters};
  std::array<char, 65536> buffer;
  for (;;) {
    const std::size_t got = file.Read(buffer.data(), buffer.size());
    if (got == 0 || !reader.Feed(std::string_view(buffer.data(), got))) break;
  }
  file.Close();
  return reader.Finish();
}

Profile ParseProfile(std::string_view text, std::string_view selection, bool wholeCharacters) {
  ProfileReader reader{std::string(selection), wholeCharacters};
  reader.Feed(text);
  return reader.Finish();
}

std::optional<ConnectionSettings> CheckProfile(const ProfileHeader& header) {
  if (header.ipAddress.empty() || header.rackText.empty() || header.slotText.empty()) return std::nullopt;
  ConnectionSettings settings;
  settings.address = header.ipAddress;
  settings.rack = TextToInteger(header.rackText);
  settings.slot = TextToInteger(header.slotText);
  settings.kind = header.plcType == "LOGO!" ? PlcKind::Logo : PlcKind::S7;
  settings.requestMode = header.requestModeText == "Single" ? RequestMode::Single : RequestMode::Combined;
  settings.connectionTypeCode = header.connectionTypeCode;
  settings.localTsap = header.localTsapText;
  settings.remoteTsap = header.remoteTsapText;
  settings.password = header.password;
  // A LOGO! is addressed by its TSAPs: rack and slot are not sent.
  const bool rackAndSlotSent = settings.kind == PlcKind::S7;
  const bool rackAndSlotFit =
      settings.rack >= 0 && settings.rack <= kMaxRack && settings.slot >= 0 && settings.slot <= kMaxSlot;
  // The optional connection settings come after, one after the other: the
  // first faulty one decides between Error 1007 and a malformed number.
  if ((rackAndSlotSent && !rackAndSlotFit) || !TakeSetting(header.portText, kMinPort, kMaxPort, settings.port) ||
      !TakeSetting(header.timeoutText, kMinTimeoutMs, kMaxTimeoutMs, settings.timeoutMs) ||
      header.password.size() > kMaxPasswordLength) {
    return std::nullopt;
  }
  return settings;
}

}  // namespace tolvimark
