// fuzz_profile.cpp -- the profile reader on arbitrary bytes, fed in pieces.
//
// Input: byte 0 picks the selection ("All", "", "Z1", "a", ":", or up to 31
// of the bytes that follow as the selection text), bytes 1 and 2 pick where
// the profile bytes are cut into three pieces for ProfileReader::Feed; the
// rest is the profile file.
//
// Checked after ProfileReader::Finish:
//  - Feed answers false exactly from the piece that brings the first Ctrl-Z;
//  - every item line has at most 99 bytes; the counters ("* Z" and a digit)
//    come first, and a counter's channel name is the line from its third byte
//    up to its first ';'; no header value has more than 99 bytes; the
//    connection type is 0 to 3;
//  - the other item lines are those a reference test of the address forms
//    picks (a regular expression on the address), cut to 99 bytes;
//  - the items are in counter order. The table is sorted by ItemSortKey and
//    the whole line before each line is cut to 99 bytes, so an item's key can
//    be recomputed only when its first ':' lies inside the kept 99 bytes
//    (otherwise the cut item has none, and its key was either "00000000" or
//    came from a ':' at byte 100 to 102). Among those items (key, text)
//    never decreases: cutting two lines to the same length keeps their order;
//  - the run's fields equal a reference reading of the whole file at once,
//    written from the profile rules: lines end at LF, CRs are dropped, Ctrl-Z
//    ends the file, a 13-character key takes the next 99 characters, the
//    last one wins.
// A file whose last "SPS-Proto..: " line says "OPC UA" reads nodes instead:
// its items are then every line the reference picks (each S7 form an item
// that is not understood) and more, the nodes first, then the lines not
// understood, the health values last.
#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "profile/profile.h"

using namespace tolvimark;

namespace {

constexpr std::size_t kMaxText = 99;

std::string SelectionFrom(std::string_view& input) {
  if (input.empty()) return "All";
  const unsigned char pick = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  switch (pick & 7) {
    case 0:
      return "All";
    case 1:
      return "";
    case 2:
      return "Z1";
    case 3:
      return "a";
    case 4:
      return ":";
    default: {
      const std::size_t length = std::min<std::size_t>(pick >> 3, input.size());
      std::string selection(input.substr(0, length));
      input.remove_prefix(length);
      return selection;
    }
  }
}

unsigned char TakeByte(std::string_view& input) {
  if (input.empty()) return 0;
  const unsigned char byte = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  return byte;
}

// The reference reading.
struct Reading {
  std::array<std::string, 8> fields;  // in the order of kFields
  std::uint16_t connectionType = 1;
  std::vector<std::string> items;   // the counter lines, in counter order
  std::vector<std::string> others;  // every other item line, sorted as text
  bool opcUa = false;               // the last SPS-Proto line chooses OPC UA
};

// An item line of another form than a counter: "* ", an address without
// blanks up to the first ':', starting as one of the address forms.
bool IsOtherItem(const std::string& line) {
  static const std::regex kStart("(DB[0-9]|T[0-9]|[VMEIAQ][0-9]|[VMEIAQ][BWD][0-9]|CPU[.]).*");
  if (!line.starts_with("* ") || line.starts_with("* Z")) return false;
  const std::size_t colon = line.find(':', 2);
  if (colon == std::string::npos) return false;
  const std::string address = line.substr(2, colon - 2);
  return address.find(' ') == std::string::npos && std::regex_match(address, kStart);
}

constexpr std::array<std::pair<std::string_view, std::string ProfileHeader::*>, 8> kFields{{
    {"IP-Addr....: ", &ProfileHeader::ipAddress},
    {"SPS-Rack...: ", &ProfileHeader::rackText},
    {"SPS-Slot...: ", &ProfileHeader::slotText},
    {"SPS-Type...: ", &ProfileHeader::plcType},
    {"SPS-Local..: ", &ProfileHeader::localTsapText},
    {"SPS-Remote.: ", &ProfileHeader::remoteTsapText},
    {"SPS-Profile: ", &ProfileHeader::profileName},
    {"Description: ", &ProfileHeader::description},
}};

// Counter number text: from byte 4 up to the first ':' among bytes 4 to 102.
std::string ReferenceKey(std::string_view line) {
  const std::string_view window = line.substr(3, kMaxText);
  const std::size_t colon = window.find(':');
  const std::string number(colon == std::string_view::npos ? std::string_view() : window.substr(0, colon));
  const std::string padded = std::string(8, '0') + number;
  return padded.substr(padded.size() - 8);
}

Reading ReadReference(std::string_view file, std::string_view selection) {
  file = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  std::string line;
  for (char c : file) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);

  Reading reading;
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const std::string& l : lines) {
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      if (l.starts_with(kFields[f].first)) reading.fields[f] = l.substr(13, kMaxText);
    }
    if (l.starts_with("SPS-Proto..: ")) reading.opcUa = l.substr(13, kMaxText) == "OPC UA";
    if (l.starts_with("SPS-ConTyp.: ")) {
      const std::string letter = l.substr(13, 1);
      reading.connectionType = letter == "P" ? 1 : letter == "O" ? 2 : letter == "S" ? 3 : 0;
    }
    const bool picked = selection == "All" || (!selection.empty() && l.find(selection) != std::string::npos);
    if (l.starts_with("* Z") && l.size() >= 4 && l[3] >= '0' && l[3] <= '9' && picked) {
      keyed.emplace_back(ReferenceKey(l), l);
    }
    if (IsOtherItem(l) && picked) reading.others.push_back(l.substr(0, kMaxText));
  }
  std::sort(keyed.begin(), keyed.end());
  for (const auto& [key, l] : keyed) reading.items.push_back(l.substr(0, kMaxText));
  std::sort(reading.others.begin(), reading.others.end());
  std::string& type = reading.fields[3];
  if (type.starts_with("S7 - ")) type = "S7-" + type.substr(5);
  return reading;
}

// Where an item of an OPC UA profile comes: nodes, lines not understood,
// the server's health.
int NodeRank(const Item& item) {
  if (!item.addressUnderstood) return 1;
  return item.area == ItemArea::Node ? 0 : 2;
}

void CheckNodeItems(const Profile& profile, const Reading& expected) {
  std::vector<std::string> found;
  int rank = 0;
  for (const Item& item : profile.items) {
    FUZZ_CHECK(item.line.size() <= kMaxText);
    FUZZ_CHECK(item.area == ItemArea::Node || item.area == ItemArea::Cpu || !item.addressUnderstood);
    FUZZ_CHECK(item.addressUnderstood || !item.problem.empty());
    FUZZ_CHECK(NodeRank(item) >= rank);
    rank = NodeRank(item);
    found.push_back(item.line);
  }
  std::vector<std::string> picked = expected.items;
  picked.insert(picked.end(), expected.others.begin(), expected.others.end());
  std::sort(found.begin(), found.end());
  std::sort(picked.begin(), picked.end());
  FUZZ_CHECK(std::includes(found.begin(), found.end(), picked.begin(), picked.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string selection = SelectionFrom(input);
  const unsigned char cutBytes[2] = {TakeByte(input), TakeByte(input)};
  const std::string_view file = input;
  std::size_t cuts[2] = {file.size() * cutBytes[0] / 256, file.size() * cutBytes[1] / 256};
  std::sort(std::begin(cuts), std::end(cuts));

  ProfileReader lines(selection, false);
  const std::size_t end = file.find('\x1a');
  const std::string_view pieces[3] = {file.substr(0, cuts[0]), file.substr(cuts[0], cuts[1] - cuts[0]),
                                      file.substr(cuts[1])};
  std::size_t fed = 0;
  for (std::string_view piece : pieces) {
    fed += piece.size();
    const bool open = lines.Feed(piece);
    FUZZ_CHECK(open == (end == std::string_view::npos || end >= fed));
  }
  const Profile profile = lines.Finish();
  const ProfileHeader& header = profile.header;
  const Reading expected = ReadReference(file, selection);
  if (expected.opcUa) {
    CheckNodeItems(profile, expected);
    return 0;
  }

  std::vector<std::string> itemLines;   // the counters, in the run's order
  std::vector<std::string> otherLines;  // the other items, sorted as text
  bool otherSeen = false;
  for (const Item& item : profile.items) {
    const std::string& line = item.line;
    FUZZ_CHECK(line.size() <= kMaxText);
    if (item.area != ItemArea::Counter) {
      otherSeen = true;
      otherLines.push_back(line);
      continue;
    }
    FUZZ_CHECK(!otherSeen);  // counters come first
    FUZZ_CHECK(line.starts_with("* Z") && line.size() >= 4 && line[3] >= '0' && line[3] <= '9');
    FUZZ_CHECK(item.name ==
               line.substr(2, line.find(';') == std::string::npos ? std::string::npos : line.find(';') - 2));
    itemLines.push_back(line);
  }
  for (const auto& [key, field] : kFields) FUZZ_CHECK((header.*field).size() <= kMaxText);
  FUZZ_CHECK(header.connectionTypeCode <= 3);

  const std::string* previous = nullptr;
  std::string previousKey;
  for (const std::string& item : itemLines) {
    if (item.find(':', 3) == std::string::npos) continue;
    const std::string key = ItemSortKey(item);
    FUZZ_CHECK(key.size() == 8);
    if (previous != nullptr) FUZZ_CHECK(std::tie(previousKey, *previous) <= std::tie(key, item));
    previous = &item;
    previousKey = key;
  }

  for (std::size_t f = 0; f < kFields.size(); ++f) FUZZ_CHECK(header.*kFields[f].second == expected.fields[f]);
  FUZZ_CHECK(header.connectionTypeCode == expected.connectionType);
  FUZZ_CHECK(itemLines == expected.items);
  // An array line ("[1..4]", "Real[8]") is as many items as it has
  // elements, each with the line's text: the lines compare as sets.
  std::sort(otherLines.begin(), otherLines.end());
  otherLines.erase(std::unique(otherLines.begin(), otherLines.end()), otherLines.end());
  std::vector<std::string> others = expected.others;
  others.erase(std::unique(others.begin(), others.end()), others.end());
  FUZZ_CHECK(otherLines == others);
  return 0;
}
