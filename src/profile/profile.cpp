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
  /// The value is kept whole rather than cut to 99 characters: a file's
  /// path, a user's name and password must not lose their end.
  bool whole = false;
};

constexpr std::array<HeaderKey, 22> kHeaderKeys{{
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
    {"SPS-Proto..: ", &ProfileHeader::protocolText},
    {"UA-Security: ", &ProfileHeader::uaSecurityText},
    {"UA-Policy..: ", &ProfileHeader::uaPolicyText},
    {"UA-User....: ", &ProfileHeader::uaUser, true},
    {"UA-Password: ", &ProfileHeader::uaPassword, true},
    {"UA-Cert....: ", &ProfileHeader::uaCertificateText, true},
    {"UA-Key.....: ", &ProfileHeader::uaKeyText, true},
    {"UA-Trust...: ", &ProfileHeader::uaTrustText, true},
    {"UA-Server..: ", &ProfileHeader::uaServerText},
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

constexpr std::string_view kS7Protocol = "S7";
constexpr std::string_view kOpcUaProtocol = "OPC UA";
constexpr std::int32_t kOpcUaPort = 4840;

constexpr std::array<std::string_view, 3> kUaPolicies{
    "Basic256Sha256",
    "Aes128_Sha256_RsaOaep",
    "Aes256_Sha256_RsaPss",
};

// A SHA-1 thumbprint: 20 bytes.
constexpr std::size_t kThumbprintDigits = 40;

// A value in a problem's text, quoted so that a blank at its end shows.
std::string Quoted(std::string_view value) { return "\"" + MessageText(value) + "\""; }

std::string_view ModeName(UaSecurityMode mode) {
  switch (mode) {
    case UaSecurityMode::None:
      return "None";
    case UaSecurityMode::Sign:
      return "Sign";
    case UaSecurityMode::SignAndEncrypt:
      break;
  }
  return "SignAndEncrypt";
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The 40 hex digits of a thumbprint in capitals, its pairs side by side or
// each separated from the next by one ":" or blank; none for any other text.
std::optional<std::string> ThumbprintDigits(std::string_view text) {
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsHexDigit(c)) {
      digits += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    } else if ((c != ':' && c != ' ') || digits.size() % 2 != 0 || digits.empty() || i + 1 == text.size() ||
               !IsHexDigit(text[i + 1])) {
      return std::nullopt;
    }
  }
  if (digits.size() != kThumbprintDigits) return std::nullopt;
  return digits;
}

// A file or folder the profile names: absolute as it is, any other in the
// profile's folder; none stays none.
std::string InFolder(std::string_view baseDirectory, const std::string& path) {
  if (path.empty() || baseDirectory.empty() || platform::IsAbsolutePath(path)) return path;
  return std::string(baseDirectory) + std::string(platform::kPathSeparator) + path;
}

// The OPC UA lines, in the order the README gives; the first fault's
// problem, or empty with `ua` filled in.
std::string CheckUaLines(const ProfileHeader& header, std::string_view baseDirectory, UaSettings& ua) {
  const std::string& mode = header.uaSecurityText;
  if (mode.empty() || mode == "None") {
    ua.mode = UaSecurityMode::None;
  } else if (mode == "Sign") {
    ua.mode = UaSecurityMode::Sign;
  } else if (mode == "SignAndEncrypt") {
    ua.mode = UaSecurityMode::SignAndEncrypt;
  } else {
    return "UA-Security: " + Quoted(mode) + " is no security mode (None, Sign, SignAndEncrypt)";
  }
  const bool secured = ua.mode != UaSecurityMode::None;
  const std::string withMode = "with UA-Security " + std::string(ModeName(ua.mode));

  const std::string& policy = header.uaPolicyText;
  if (!policy.empty() && std::find(kUaPolicies.begin(), kUaPolicies.end(), policy) == kUaPolicies.end())
    return "UA-Policy..: " + Quoted(policy) +
           " is no security policy (Basic256Sha256, Aes128_Sha256_RsaOaep, Aes256_Sha256_RsaPss)";
  if (secured && policy.empty()) return "UA-Policy..: missing, required " + withMode;
  if (!secured && !policy.empty())
    return "UA-Policy..: " + policy + " needs UA-Security Sign or SignAndEncrypt";
  ua.policy = policy;

  if (!header.uaPassword.empty() && header.uaUser.empty()) return "UA-Password: given without UA-User";
  ua.user = header.uaUser;
  ua.password = header.uaPassword;

  if (secured && header.uaCertificateText.empty()) return "UA-Cert....: missing, required " + withMode;
  if (!header.uaCertificateText.empty() && header.uaKeyText.empty())
    return "UA-Key.....: missing, required with UA-Cert";
  if (header.uaCertificateText.empty() && !header.uaKeyText.empty())
    return "UA-Key.....: given without UA-Cert";
  ua.certificateFile = InFolder(baseDirectory, header.uaCertificateText);
  ua.keyFile = InFolder(baseDirectory, header.uaKeyText);

  ua.trustFolder = InFolder(baseDirectory, header.uaTrustText);
  if (!header.uaServerText.empty()) {
    const std::optional<std::string> thumbprint = ThumbprintDigits(header.uaServerText);
    if (!thumbprint)
      return "UA-Server..: " + Quoted(header.uaServerText) + " is no SHA-1 thumbprint (40 hex digits)";
    ua.thumbprint = *thumbprint;
  }
  if (secured && ua.trustFolder.empty() && ua.thumbprint.empty())
    return "UA-Trust...: missing, and no UA-Server: the server's certificate must be trusted " + withMode;
  return {};
}

}  // namespace

bool IsSelectedItem(std::string_view line, std::string_view selection, Protocol protocol) {
  if (protocol == Protocol::OpcUa ? !IsNodeItemLine(line) : !IsItemLine(line)) return false;
  return selection == "All" || Contains(line, selection);
}

ProfileReader::ProfileReader(std::string selection, bool wholeCharacters)
    : selection_(std::move(selection)), wholeCharacters_(wholeCharacters) {}

void ProfileReader::TakeLine(std::string_view line) {
  ProfileHeader& header = profile_.header;
  for (const HeaderKey& key : kHeaderKeys) {
    // The value starts right after the key, whatever its length.
    if (!line.starts_with(key.key)) continue;
    header.*key.field =
        key.whole ? std::string(line.substr(key.key.size()))
                  : std::string(CutText(line, key.key.size() + 1, kMaxValueLength, wholeCharacters_));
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
  if (IsSelectedItem(line, selection_, Protocol::OpcUa))
    nodeItems_.push_back(ParseNodeLine(line, wholeCharacters_));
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
  if (ProtocolOf(profile_.header) == Protocol::OpcUa) profile_.items = std::move(nodeItems_);
  nodeItems_.clear();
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

Protocol ProtocolOf(const ProfileHeader& header) {
  return header.protocolText == kOpcUaProtocol ? Protocol::OpcUa : Protocol::S7;
}

HeaderCheck CheckHeader(const ProfileHeader& header, std::string_view baseDirectory) {
  const Protocol protocol = ProtocolOf(header);
  const bool s7 = protocol == Protocol::S7;
  // Rack and slot address an S7 CPU's module; an OPC UA server has none.
  if (header.ipAddress.empty() || (s7 && (header.rackText.empty() || header.slotText.empty()))) return {};
  ConnectionSettings settings;
  settings.protocol = protocol;
  settings.address = header.ipAddress;
  if (s7) {
    settings.rack = TextToInteger(header.rackText);
    settings.slot = TextToInteger(header.slotText);
  } else {
    settings.port = kOpcUaPort;
  }
  settings.kind = header.plcType == "LOGO!" ? PlcKind::Logo : PlcKind::S7;
  settings.requestMode = header.requestModeText == "Single" ? RequestMode::Single : RequestMode::Combined;
  settings.connectionTypeCode = header.connectionTypeCode;
  settings.localTsap = header.localTsapText;
  settings.remoteTsap = header.remoteTsapText;
  settings.password = header.password;
  // A LOGO! is addressed by its TSAPs: rack and slot are not sent.
  const bool rackAndSlotSent = s7 && settings.kind == PlcKind::S7;
  const bool rackAndSlotFit =
      settings.rack >= 0 && settings.rack <= kMaxRack && settings.slot >= 0 && settings.slot <= kMaxSlot;
  // The optional connection settings come after, one after the other: the
  // first faulty one decides between Error 1007 and a malformed number.
  // The S7 password is sent over S7 alone.
  if ((rackAndSlotSent && !rackAndSlotFit) ||
      !TakeSetting(header.portText, kMinPort, kMaxPort, settings.port) ||
      !TakeSetting(header.timeoutText, kMinTimeoutMs, kMaxTimeoutMs, settings.timeoutMs) ||
      (s7 && header.password.size() > kMaxPasswordLength)) {
    return {};
  }
  if (s7 && !header.protocolText.empty() && header.protocolText != kS7Protocol) {
    return {std::nullopt, "SPS-Proto..: " + Quoted(header.protocolText) + " is no protocol (S7, OPC UA)"};
  }
  if (s7) return {settings, {}};
  std::string problem = CheckUaLines(header, baseDirectory, settings.ua);
  if (!problem.empty()) return {std::nullopt, std::move(problem)};
  return {settings, {}};
}

std::string ParametersInvalidMessage(const HeaderCheck& check) {
  std::string message(kParametersInvalid);
  if (!check.problem.empty()) message.append(" ").append(check.problem);
  return message;
}

std::optional<ConnectionSettings> CheckProfile(const ProfileHeader& header) {
  return CheckHeader(header, {}).settings;
}

}  // namespace tolvimark
