// fuzz_xml_text.cpp -- XmlText keeps what a text means to an XML reader and
// leaves nothing that could break the document:
//  - the result holds no '<' or '>', and every '&' in it starts a reference
//    (one of XML's five entities, or &#NNN; / &#xHH; naming an XML character);
//  - read as XML, the result says what the text said: decoding both, with
//    the references the text already had counted as references, gives the
//    same characters;
//  - escaping the result again changes nothing;
//  - a text without '<', '>' and '&' comes back as it is, and a text without
//    references comes back from the result by replacing the entities;
//  - the control characters XML cannot hold (below 32, but tab, LF and CR)
//    come back as '?', and the result holds none of them. The properties
//    above hold for the text with that replacement made.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "output/texts.h"

using namespace tolvimark;

namespace {

struct Entity {
  std::string_view text;
  char character;
};
constexpr Entity kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

bool IsXmlCharacter(std::uint64_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// One unit of text as an XML reader sees it: a plain byte (0..255), or a
// character named by a character reference (kReference + its code).
constexpr std::uint64_t kReference = std::uint64_t{1} << 32;

// The reference at the start of `text`: its length and what it stands for;
// length 0 when `text` starts with none.
struct Reference {
  std::size_t length = 0;
  std::uint64_t unit = 0;
};

Reference ReadReference(std::string_view text) {
  for (const Entity& entity : kEntities) {
    if (text.starts_with(entity.text))
      return {entity.text.size(), static_cast<unsigned char>(entity.character)};
  }
  if (!text.starts_with("&#")) return {};
  const bool hex = text.starts_with("&#x");
  const int base = hex ? 16 : 10;
  std::size_t i = hex ? 3 : 2;
  const std::size_t first = i;
  std::uint64_t code = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    if (code <= 0x10FFFF) code = code * base + static_cast<std::uint64_t>(digit);
  }
  if (i == first || i == text.size() || text[i] != ';' || !IsXmlCharacter(code)) return {};
  return {i + 1, kReference + code};
}

std::vector<std::uint64_t> Decode(std::string_view text, bool* hadReference = nullptr) {
  std::vector<std::uint64_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const Reference reference = text[i] == '&' ? ReadReference(text.substr(i)) : Reference{};
    if (reference.length != 0) {
      if (hadReference != nullptr) *hadReference = true;
      units.push_back(reference.unit);
      i += reference.length;
    } else {
      units.push_back(static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return units;
}

// Replaces the five entities, leaves character references as they are.
std::string ReplaceEntities(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const Entity& entity : kEntities) {
      if (text.substr(i).starts_with(entity.text)) {
        plain += entity.character;
        i += entity.text.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[i++];
  }
  return plain;
}

bool IsForbiddenControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The text with every control character XML cannot hold replaced by '?'.
std::string WithoutForbiddenControls(std::string text) {
  for (char& c : text) {
    if (IsForbiddenControl(c)) c = '?';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string xml = XmlText(raw);
  for (char c : xml) FUZZ_CHECK(!IsForbiddenControl(c));
  const std::string text = WithoutForbiddenControls(raw);
  FUZZ_CHECK(XmlText(text) == xml);

  FUZZ_CHECK(xml.find_first_of("<>") == std::string::npos);
  for (std::size_t at = xml.find('&'); at != std::string::npos; at = xml.find('&', at + 1)) {
    FUZZ_CHECK(ReadReference(std::string_view(xml).substr(at)).length != 0);
  }

  bool hadReference = false;
  FUZZ_CHECK(Decode(xml) == Decode(text, &hadReference));
  FUZZ_CHECK(XmlText(xml) == xml);
  if (text.find_first_of("<>&") == std::string::npos) FUZZ_CHECK(xml == text);
  if (!hadReference) FUZZ_CHECK(ReplaceEntities(xml) == text);
  return 0;
}
