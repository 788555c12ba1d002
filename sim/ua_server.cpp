// The simulator's OPC UA server on open62541 (see ua_server.h).
#include "ua_server.h"

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/create_certificate.h>
#include <open62541/plugin/pki_default.h>
#include <open62541/server.h>
#include <open62541/server_config_default.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace tolvimark::sim {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The result borrows the bytes of text and owns nothing: it must not be cleared, and text has to
// outlive it. The const_cast is only there because the data field of UA_String is not const.
UA_String View(std::string_view text) {
  UA_String s;
  s.length = text.size();
  s.data = reinterpret_cast<UA_Byte *>(const_cast<char *>(text.data()));
  return s;
}

// Borrows as well: the view is good only as long as the UA_String keeps its data.
std::string_view View(const UA_String &s) {
  return s.length == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char *>(s.data), s.length);
}

// A trailing '\r' goes too, so lines with CRLF ends read like those with LF.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The sizes are compared first because std::equal with three iterators reads as many characters of
// b as a has. The casts keep std::tolower defined for bytes above 127, which may be negative as
// char.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// ---------------------------------------------------------------------------
// Types and values

// The built-in types a variable can have, by their names.
struct TypeRow {
  const char *name;
  // Serves twice: as the position in UA_TYPES for MakeVariant, and as the case label that
  // ParseElement switches on.
  int index;  // in UA_TYPES
};

// A new row also needs a case in ParseElement; without one its values end in "no such type".
// FindType compares these names exactly, so "int16" is no type.
const TypeRow kTypes[] = {
    {"Boolean", UA_TYPES_BOOLEAN},   {"SByte", UA_TYPES_SBYTE},
    {"Byte", UA_TYPES_BYTE},         {"Int16", UA_TYPES_INT16},
    {"UInt16", UA_TYPES_UINT16},     {"Int32", UA_TYPES_INT32},
    {"UInt32", UA_TYPES_UINT32},     {"Int64", UA_TYPES_INT64},
    {"UInt64", UA_TYPES_UINT64},     {"Float", UA_TYPES_FLOAT},
    {"Double", UA_TYPES_DOUBLE},     {"String", UA_TYPES_STRING},
    {"DateTime", UA_TYPES_DATETIME}, {"LocalizedText", UA_TYPES_LOCALIZEDTEXT},
    {"ByteString", UA_TYPES_BYTESTRING}, {"StatusCode", UA_TYPES_STATUSCODE},
    {"Guid", UA_TYPES_GUID},
};

const TypeRow *FindType(std::string_view name) {
  for (const TypeRow &t : kTypes)
    if (name == t.name) return &t;
  return nullptr;
}

std::string TypeNames() {
  std::string names;
  for (const TypeRow &t : kTypes) names += std::string(names.empty() ? "" : ", ") + t.name;
  return names;
}

// Status codes by name, from open62541's own table of names.
const std::map<std::string, UA_StatusCode, std::less<>> &StatusCodes() {
  // Built on the first call, which C++ guards against two threads at once, and never freed, so the
  // reference stays good until the process ends. The std::less<> in the map's type lets
  // StatusCodeOf look up a string_view without making a string.
  static const auto *codes = [] {
    auto *map = new std::map<std::string, UA_StatusCode, std::less<>>;
    // The upper 16 bits of a status code say which code it is, the lower ones carry flags, so
    // trying 65536 upper halves finds each named code. The counter is 32 bits wide and can pass
    // 0xFFFF, which ends the loop.
    for (UA_StatusCode high = 0; high <= 0xFFFF; ++high) {
      const UA_StatusCode code = high << 16;
      const char *name = UA_StatusCode_name(code);
      // For a code it does not know the library gives a text that begins with "Unknown", not a
      // null pointer.
      if (name != nullptr && std::strncmp(name, "Unknown", 7) != 0) map->emplace(name, code);
    }
    return map;
  }();
  return *codes;
}

std::optional<UA_StatusCode> StatusCodeOf(std::string_view name) {
  const auto &codes = StatusCodes();
  const auto it = codes.find(name);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

// Takes the text only as a whole: std::from_chars skips no blanks and takes no '+', and the check
// of end refuses a rest, as in "12x". A number too large for T fails as well and leaves value as
// it was.
template <typename T>
bool ParseWhole(std::string_view text, T &value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "YYYY-MM-DDTHH:MM:SS" with up to 7 decimals (100 ns) and an optional Z: UTC.
bool ParseDateTime(std::string_view text, UA_DateTime &out) {
  // Z is the only zone mark taken; an offset such as +02:00 fails the checks below.
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  // The length is tested first, since the separators and fields are then read at fixed places. The
  // date and time without decimals take exactly 19 characters.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':')
    return false;
  UA_DateTimeStruct ts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ParseWhole(text.substr(0, 4), year) || !ParseWhole(text.substr(5, 2), month) ||
      !ParseWhole(text.substr(8, 2), day) || !ParseWhole(text.substr(11, 2), hour) ||
      !ParseWhole(text.substr(14, 2), minute) || !ParseWhole(text.substr(17, 2), second))
    return false;
  long fraction = 0;  // in 100 ns
  if (text.size() > 19) {
    // Starts after the point at place 19. A point with nothing behind it is refused, and so is an
    // eighth decimal, which a DateTime could not hold.
    const std::string_view digits = text.substr(20);
    if (text[19] != '.' || digits.empty() || digits.size() > 7 || !ParseWhole(digits, fraction)) return false;
    // Scales the decimals to units of 100 ns: ".25" is read as 25 with two digits, and five more
    // factors of ten make it 2500000, a quarter of a second.
    for (std::size_t i = digits.size(); i < 7; ++i) fraction *= 10;
  }
  // February has 29 days here; the leap test below then refuses the 29th in other years. By that
  // rule 2000 is a leap year and 1900 is not.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // A DateTime counts from the start of 1601, hence the lowest year. The month is tested before
  // kDays is indexed with it, so this order must stay.
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return false;
  ts.year = static_cast<UA_Int16>(year);
  ts.month = static_cast<UA_UInt16>(month);
  ts.day = static_cast<UA_UInt16>(day);
  ts.hour = static_cast<UA_UInt16>(hour);
  ts.min = static_cast<UA_UInt16>(minute);
  ts.sec = static_cast<UA_UInt16>(second);
  // The fields of ts below a second are zero, and a DateTime counts in 100 ns, so the fraction can
  // simply be added: 1601-01-01T00:00:00.5 becomes 5000000.
  out = UA_DateTime_fromStruct(ts) + fraction;
  return true;
}

// Gives -1 for anything but a hex digit; ParseElement tests for that before it combines digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// T must have the size and sign of the UA type behind into, as the result is written through a T
// pointer. The name in type is used for the error text only.
template <typename T>
std::optional<std::string> ParseInteger(std::string_view text, const char *type, void *into) {
  T value{};
  if (ParseWhole(text, value)) {
    *static_cast<T *>(into) = value;
    return std::nullopt;
  }
  // Only the wording of the error is decided from here on. Digits that did not fit get the range,
  // so "300" as a Byte answers "Byte runs from 0 to 255, not 300", while "3x" is called no whole
  // number.
  const std::string_view digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Quoted(text) + " is no whole number";
  // std::to_string has no overload for 8-bit types, so their limits are promoted to int and come
  // out as numbers, not as characters.
  return std::string(type) + " runs from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max()) + ", not " + std::string(text);
}

// Writes one element of `type` from its text into `into` (zeroed memory of the type's size).
std::optional<std::string> ParseElement(int type, std::string_view text, void *into) {
  // Strings, localized texts and byte strings get memory of their own here, which belongs to the
  // element: MakeVariant frees it with the array after an error, otherwise it goes when the
  // variant is cleared.
  switch (type) {
    case UA_TYPES_BOOLEAN:
      if (text == "1" || EqualNoCase(text, "true")) *static_cast<UA_Boolean *>(into) = true;
      else if (text == "0" || EqualNoCase(text, "false")) *static_cast<UA_Boolean *>(into) = false;
      else return "a Boolean is 0, 1, true or false, not " + Quoted(text);
      return std::nullopt;
    case UA_TYPES_SBYTE: return ParseInteger<std::int8_t>(text, "SByte", into);
    case UA_TYPES_BYTE: return ParseInteger<std::uint8_t>(text, "Byte", into);
    case UA_TYPES_INT16: return ParseInteger<std::int16_t>(text, "Int16", into);
    case UA_TYPES_UINT16: return ParseInteger<std::uint16_t>(text, "UInt16", into);
    case UA_TYPES_INT32: return ParseInteger<std::int32_t>(text, "Int32", into);
    case UA_TYPES_UINT32: return ParseInteger<std::uint32_t>(text, "UInt32", into);
    case UA_TYPES_INT64: return ParseInteger<std::int64_t>(text, "Int64", into);
    case UA_TYPES_UINT64: return ParseInteger<std::uint64_t>(text, "UInt64", into);
    case UA_TYPES_FLOAT:
    case UA_TYPES_DOUBLE: {
      // strtod needs a terminating zero, which a string_view does not promise.
      const std::string s(text);
      char *end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      const bool isFloat = type == UA_TYPES_FLOAT;
      // strtod is more lenient than wanted: it skips leading blanks, stops quietly at the first
      // character it cannot use and knows "nan" and "inf". A number too large for a double, such
      // as 1e999, comes back as infinity and is refused here as well.
      if (s.empty() || end != s.c_str() + s.size() || std::isnan(v) || std::isinf(v) ||
          std::isspace(static_cast<unsigned char>(s[0])))
        return std::string(isFloat ? "a Float" : "a Double") + " is a decimal number, not " + Quoted(text);
      // Compared as double before the cast, because converting a value outside the range of float
      // is undefined. For example 1e39 stops here, though it is a fine Double.
      if (isFloat && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return "a Float runs from -3.4028235e38 to 3.4028235e38, not " + Quoted(text);
      if (isFloat) *static_cast<UA_Float *>(into) = static_cast<float>(v);
      else *static_cast<UA_Double *>(into) = v;
      return std::nullopt;
    }
    case UA_TYPES_STRING:
      *static_cast<UA_String *>(into) = UA_String_fromChars(std::string(text).c_str());
      return std::nullopt;
    case UA_TYPES_LOCALIZEDTEXT:
      *static_cast<UA_LocalizedText *>(into) = UA_LOCALIZEDTEXT_ALLOC("en-US", std::string(text).c_str());
      return std::nullopt;
    case UA_TYPES_DATETIME:
      if (!ParseDateTime(text, *static_cast<UA_DateTime *>(into)))
        return "a DateTime is YYYY-MM-DDTHH:MM:SS with up to 7 decimals (UTC, 1601 to 9999), not " + Quoted(text);
      return std::nullopt;
    case UA_TYPES_BYTESTRING: {
      // Checked in full before anything is allocated, so the loop below can use HexDigit without
      // looking for -1.
      if (text.size() % 2 != 0 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; }))
        return "a ByteString is pairs of hex digits, not " + Quoted(text);
      auto *bytes = static_cast<UA_ByteString *>(into);
      // No digits are a valid, empty ByteString: the zeroed element already stands for it.
      if (text.empty()) return std::nullopt;
      if (UA_ByteString_allocBuffer(bytes, text.size() / 2) != UA_STATUSCODE_GOOD) return "out of memory";
      // Two digits make a byte, the high one first: "0aFF" gives 0 * 16 + 10 = 10 and 15 * 16 + 15
      // = 255.
      for (std::size_t i = 0; i < bytes->length; ++i)
        bytes->data[i] = static_cast<UA_Byte>(HexDigit(text[2 * i]) * 16 + HexDigit(text[2 * i + 1]));
      return std::nullopt;
    }
    // The value is given by name, as in StatusCodes(), not as a number.
    case UA_TYPES_STATUSCODE: {
      const auto code = StatusCodeOf(text);
      if (!code) return "no status code is named " + Quoted(text);
      *static_cast<UA_StatusCode *>(into) = *code;
      return std::nullopt;
    }
    case UA_TYPES_GUID:
      if (UA_Guid_parse(static_cast<UA_Guid *>(into), View(text)) != UA_STATUSCODE_GOOD)
        return "a Guid is 8-4-4-4-12 hex digits, not " + Quoted(text);
      return std::nullopt;
    default: return "no such type";
  }
}

// The elements of a list: separated by commas; in a list of texts "\," is a comma and "\\" a
// backslash, and the text keeps its blanks; other elements lose theirs.
std::vector<std::string> SplitElements(std::string_view text, bool texts) {
  // Starts with one element, so the result is never empty: "" is one empty element and "1," is
  // two, the second empty. Whether an empty element is allowed is left to ParseElement: a String
  // may be empty, an Int16 may not.
  std::vector<std::string> elements(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With texts, "a\,b,c" gives "a,b" and "c". A backslash before any other character, or at the
    // very end, is kept as it stands.
    if (texts && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == ',' || text[i + 1] == '\\')) {
      elements.back() += text[++i];
    } else if (text[i] == ',') {
      elements.emplace_back();
    } else {
      elements.back() += text[i];
    }
  }
  if (!texts)
    for (std::string &e : elements) e = std::string(Trimmed(e));
  return elements;
}

// The variant of a variable's value (empty for no value); error text if an element is bad.
std::optional<std::string> MakeVariant(const UaVariable &v, UA_Variant &out) {
  // Comes first, so that out can be cleared after each way out of this function, errors included.
  UA_Variant_init(&out);
  // A variable that only ever got a status, through ApplyUaStatus, has no type and so no value.
  if (v.type.empty()) return std::nullopt;
  const TypeRow *row = FindType(v.type);
  if (row == nullptr) return "no type " + Quoted(v.type) + " (one of " + TypeNames() + ")";
  const UA_DataType *type = &UA_TYPES[row->index];
  // UA_Array_new gives zeroed elements. ParseElement counts on that, and so does the deletion
  // after an error, which then also meets elements not yet filled.
  void *data = UA_Array_new(v.elements.size(), type);
  if (data == nullptr && !v.elements.empty()) return "out of memory";
  for (std::size_t i = 0; i < v.elements.size(); ++i) {
    // The element size is known only at run time, so the address is counted in bytes: element i
    // begins i * memSize bytes into the block.
    if (auto err = ParseElement(row->index, v.elements[i], static_cast<char *>(data) + i * type->memSize)) {
      // Also frees what the elements before the bad one have allocated.
      UA_Array_delete(data, v.elements.size(), type);
      if (v.elements.size() == 1) return err;
      return "element " + std::to_string(i + 1) + " of " + std::to_string(v.elements.size()) + ": " + *err;
    }
  }
  // The flag decides, not the number of elements: "Int16[]:5" is an array of one, "Int16:5" a
  // scalar. Either way out takes over data, and UA_Variant_clear frees it. Several elements need
  // the flag set, which ApplyUaVariable sees to.
  if (v.array) {
    UA_Variant_setArray(&out, data, v.elements.size(), type);
  } else {
    UA_Variant_setScalar(&out, data, type);
  }
  return std::nullopt;
}

// A node as the options name it: a symbol in the SIMATIC namespace, or a NodeId with its index.
std::optional<std::string> ParseNode(std::string_view text, int simaticIndex, UA_NodeId &id) {
  // On success the id may own memory and the caller has to clear it; after an error there is
  // nothing to clear.
  UA_NodeId_init(&id);
  if (text.empty()) return std::string("a node is a symbol (\"Oven\".\"Temp\") or a NodeId (ns=5;i=1001)");
  if (text.front() == '"') {
    // The shortest symbol is one character between quotes, so "" with nothing inside is refused.
    // Dots and inner quotes are not checked.
    if (text.size() < 3 || text.back() != '"')
      return "a symbol is quoted names with dots between them (\"Oven\".\"Temp\"), not " + Quoted(text);
    // The quotes stay part of the identifier: with index 3, "Oven"."Temp" becomes
    // ns=3;s="Oven"."Temp".
    id = UA_NODEID_STRING_ALLOC(static_cast<UA_UInt16>(simaticIndex), std::string(text).c_str());
    return std::nullopt;
  }
  // The prefix is demanded because UA_NodeId_parse would also take "i=85", which means namespace
  // 0.
  if (text.rfind("ns=", 0) != 0 || UA_NodeId_parse(&id, View(text)) != UA_STATUSCODE_GOOD) {
    UA_NodeId_clear(&id);
    return "a node is a symbol (\"Oven\".\"Temp\") or a NodeId with its namespace (ns=5;i=1001, "
           "ns=5;s=Name, ns=5;g=GUID, ns=5;b=BASE64), not " +
           Quoted(text);
  }
  // An explicit "ns=0;" gets past the prefix test and is caught here. The upper end is not known
  // yet; Build compares it with the namespaces it has added.
  if (id.namespaceIndex == 0) {
    UA_NodeId_clear(&id);
    return "namespace 0 is the standard's, not the simulator's: " + Quoted(text);
  }
  return std::nullopt;
}

// Splits "NODE=REST" where NODE may hold '=' itself (ns=5;i=1001): at the first '=' followed by
// what `accept` takes.
template <typename Accept>
std::optional<std::pair<std::string_view, std::string_view>> SplitAt(std::string_view entry, Accept accept) {
  // For "ns=5;i=1001=Int16:7" the rests tried are "5;i=1001=Int16:7", "1001=Int16:7" and
  // "Int16:7"; only the last begins with a type, so the node is "ns=5;i=1001". An '=' in first
  // place is passed over, as the node would be empty.
  for (std::size_t at = entry.find('='); at != std::string_view::npos; at = entry.find('=', at + 1))
    if (at > 0 && accept(entry.substr(at + 1))) return std::pair{entry.substr(0, at), entry.substr(at + 1)};
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Options

std::optional<std::string> ApplyUaVariable(std::string_view entry, UaOptions &options) {
  // Accepts a rest that begins with a known type, with or without "[]", and a colon. As the first
  // match wins, a value may hold '=' and further colons.
  const auto typed = [](std::string_view rest) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view type = rest.substr(0, colon);
    if (type.size() > 2 && type.substr(type.size() - 2) == "[]") type.remove_suffix(2);
    return FindType(type) != nullptr;
  };
  const auto parts = SplitAt(entry, typed);
  if (!parts)
    return "--ua-var needs NODE=TYPE:VALUE, TYPE one of " + TypeNames() + ", not " + Quoted(entry);
  UaVariable v;
  v.node = std::string(parts->first);
  const std::string_view rest = parts->second;
  const std::size_t colon = rest.find(':');
  std::string_view type = rest.substr(0, colon);
  // The min keeps the start of substr from wrapping below zero for a type shorter than two
  // characters.
  if (type.substr(type.size() - std::min<std::size_t>(2, type.size())) == "[]") {
    v.array = true;
    type.remove_suffix(2);
  }
  v.type = std::string(type);
  const bool texts = v.type == "String" || v.type == "LocalizedText";
  v.elements = SplitElements(rest.substr(colon + 1), texts);
  // More than one element makes an array even without "[]": "Int16:1,2" and "Int16[]:1,2" mean the
  // same.
  if (v.elements.size() > 1) v.array = true;
  UA_NodeId id;
  // Node and value are parsed here only to report mistakes with the option that made them; the
  // results are thrown away, and Build parses the kept texts again for the server. The node is
  // read with the namespaceIndex the options have at this moment.
  if (auto err = ParseNode(v.node, options.namespaceIndex, id)) return "--ua-var: " + *err;
  UA_NodeId_clear(&id);
  UA_Variant value;
  if (auto err = MakeVariant(v, value)) return "--ua-var " + v.node + ": " + *err;
  UA_Variant_clear(&value);
  // A later entry for a node replaces the earlier value but keeps its status, so value and status
  // may be given in either order. Nodes are compared as text: two spellings of one NodeId count as
  // two variables.
  for (UaVariable &old : options.variables)
    if (old.node == v.node) {
      v.status = old.status;
      old = std::move(v);
      return std::nullopt;
    }
  options.variables.push_back(std::move(v));
  return std::nullopt;
}

std::optional<std::string> ApplyUaStatus(std::string_view entry, UaOptions &options) {
  // A name from StatusCodes() has no '=', so the split falls at the last one:
  // "ns=5;i=1001=BadNotReadable" gives the node "ns=5;i=1001".
  const auto parts = SplitAt(entry, [](std::string_view rest) { return StatusCodeOf(rest).has_value(); });
  if (!parts)
    return "--ua-status needs NODE=STATUS, STATUS a status code's name (BadNotReadable, "
           "UncertainLastUsableValue, ...), not " +
           Quoted(entry);
  UA_NodeId id;
  if (auto err = ParseNode(parts->first, options.namespaceIndex, id)) return "--ua-status: " + *err;
  UA_NodeId_clear(&id);
  for (UaVariable &old : options.variables)
    if (old.node == parts->first) {
      old.status = std::string(parts->second);
      return std::nullopt;
    }
  // The node has no value so far. Until ApplyUaVariable gives it one, MakeVariant leaves its
  // variant empty.
  UaVariable v;
  v.node = std::string(parts->first);
  v.status = std::string(parts->second);
  options.variables.push_back(std::move(v));
  return std::nullopt;
}

std::optional<std::string> ApplyUaUser(std::string_view entry, UaOptions &options) {
  // The first colon separates, so a password may hold colons or be empty, but a name cannot hold
  // one.
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return "--ua-user needs NAME:PASSWORD, not " + Quoted(entry);
  const std::string name(entry.substr(0, colon));
  // ApplyUaDeny and Build use this name for sessions without a user, so a user called that could
  // not be told apart from them.
  if (EqualNoCase(name, "anonymous")) return std::string("--ua-user: \"anonymous\" names no user but anonymous access");
  for (UaUser &u : options.users)
    if (u.name == name) {
      u.password = std::string(entry.substr(colon + 1));
      return std::nullopt;
    }
  options.users.push_back({name, std::string(entry.substr(colon + 1))});
  return std::nullopt;
}

std::optional<std::string> ApplyUaDeny(std::string_view entry, UaOptions &options) {
  // Splits at the first '=', since the NodeId behind it has its own: "ann=ns=5;i=1001" is the user
  // "ann" and the node "ns=5;i=1001".
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos || eq == 0) return "--ua-deny needs USER=NODE, not " + Quoted(entry);
  UA_NodeId id;
  if (auto err = ParseNode(entry.substr(eq + 1), options.namespaceIndex, id)) return "--ua-deny: " + *err;
  UA_NodeId_clear(&id);
  // Whether the user exists is checked only in Build, so --ua-deny may come before the --ua-user
  // it refers to.
  options.denied.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  return std::nullopt;
}

namespace {

// Without None, which ApplyUaSecurity treats apart as it has only the mode None. PolicyUri has to
// know each name listed here.
constexpr const char *kPolicies[] = {"Basic256Sha256", "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"};

}  // namespace

std::optional<std::string> ApplyUaSecurity(std::string_view entry, UaOptions &options) {
  // Filled completely before options is touched, so an entry with one bad item changes nothing.
  std::vector<UaEndpoint> endpoints;
  for (const std::string &item : SplitElements(entry, false)) {
    const std::size_t colon = item.find(':');
    const std::string policy = item.substr(0, colon);
    const std::string mode = colon == std::string::npos ? "" : item.substr(colon + 1);
    const auto add = [&](const std::string &m) {
      if (std::find(endpoints.begin(), endpoints.end(), UaEndpoint{policy, m}) == endpoints.end())
        endpoints.push_back({policy, m});
    };
    if (policy == "None" && (mode.empty() || mode == "None")) {
      add("None");
      continue;
    }
    if (std::find_if(std::begin(kPolicies), std::end(kPolicies), [&](const char *p) { return policy == p; }) ==
        std::end(kPolicies))
      return "--ua-security: no policy " + Quoted(policy) +
             " (None, Basic256Sha256, Aes128_Sha256_RsaOaep or Aes256_Sha256_RsaPss)";
    // A policy without a mode offers both: "Basic256Sha256" adds Basic256Sha256:Sign and
    // Basic256Sha256:SignAndEncrypt.
    if (mode.empty()) {
      add("Sign");
      add("SignAndEncrypt");
    } else if (mode == "Sign" || mode == "SignAndEncrypt") {
      add(mode);
    } else {
      return "--ua-security: no mode " + Quoted(mode) + " (Sign or SignAndEncrypt)";
    }
  }
  // Repeated options add up, and an endpoint already present is not offered twice.
  for (const UaEndpoint &e : endpoints)
    if (std::find(options.endpoints.begin(), options.endpoints.end(), e) == options.endpoints.end())
      options.endpoints.push_back(e);
  return std::nullopt;
}

namespace {

// The order matters: ApplyUaState casts the place in this list to UaState, and ReadStatus serves
// that number as the OPC UA ServerState, where Running is 0 and Unknown is 7.
constexpr const char *kStates[] = {"Running",  "Failed", "NoConfiguration",    "Suspended",
                                   "Shutdown", "Test",   "CommunicationFault", "Unknown"};

}  // namespace

std::optional<std::string> ApplyUaState(std::string_view text, UaOptions &options) {
  for (std::size_t i = 0; i < std::size(kStates); ++i)
    if (EqualNoCase(text, kStates[i])) {
      options.state = static_cast<UaState>(i);
      return std::nullopt;
    }
  return "--ua-server-state needs Running, Failed, NoConfiguration, Suspended, Shutdown, Test, "
         "CommunicationFault or Unknown, not " +
         Quoted(text);
}

std::optional<std::string> LoadUaValueFile(const std::string &path, UaOptions &options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the values file " + path;
  // The lines are applied to a copy, which replaces the options only after the last one: a bad
  // line in the middle leaves the options as they were. The copy starts from the present options,
  // so a line can replace a value given earlier.
  UaOptions loaded = options;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view entry = Trimmed(line);
    // Skipped lines still count in number, so the error names the line as an editor shows it.
    if (entry.empty() || entry.front() == '#') continue;
    // The first blank ends the word and the rest is the entry, with its inner blanks kept. Blanks
    // at the end of a line are lost, even behind a text value.
    const std::size_t blank = entry.find_first_of(" \t");
    const std::string_view word = entry.substr(0, blank);
    const std::string_view value = blank == std::string_view::npos ? "" : Trimmed(entry.substr(blank));
    std::optional<std::string> err;
    if (EqualNoCase(word, "ua-var")) err = ApplyUaVariable(value, loaded);
    else if (EqualNoCase(word, "ua-status")) err = ApplyUaStatus(value, loaded);
    else err = "an OPC UA values file holds ua-var and ua-status lines, not " + Quoted(word);
    if (err) return path + ":" + std::to_string(number) + ": " + *err;
  }
  options = std::move(loaded);
  return std::nullopt;
}

std::string UaStatusName(std::uint32_t code) {
  // A search by value through the names, slow but enough for messages. Codes with flags in the
  // lower half are not in the table and come out in hex: 1 gives "0x00000001".
  for (const auto &[name, c] : StatusCodes())
    if (c == code) return name;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return hex;
}

// ---------------------------------------------------------------------------
// The server

namespace {

// One variable of the address space: its value and status, as every read serves them.
struct Variable {
  UA_NodeId id;
  UA_Variant value;
  UA_StatusCode status = UA_STATUSCODE_GOOD;
};

}  // namespace

// Shared by the thread that owns UaServer and the one that serves, which runs the callbacks below.
// What both change while serving is atomic; the rest is set up by Build before the thread starts.
// The server must be deleted before this goes, since its nodes, logger and sessions point in here.
struct UaServer::State {
  UaOptions options;
  UA_Server *server = nullptr;
  UA_Logger logger{};
  std::vector<std::unique_ptr<Variable>> variables;
  std::vector<std::string> userNames;                 // session contexts point at these
  // The pointer leads to an element of userNames or to anonymousName, and UserAccessLevel follows
  // it without a test. The ids are owned here and cleared in ~State.
  std::vector<std::pair<const std::string *, UA_NodeId>> denied;  // nullptr: anonymous
  // The library's own check of the login, saved by Build before ActivateSession takes its place.
  UA_StatusCode (*defaultActivate)(UA_Server *, UA_AccessControl *, const UA_EndpointDescription *,
                                   const UA_ByteString *, const UA_NodeId *, const UA_ExtensionObject *,
                                   void **) = nullptr;
  std::string anonymousName = "anonymous";
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> serving{false};  // the address space is built: reads from now on are clients'

  std::atomic<long> requests{0};
  std::atomic<long> reads{0};
  // Kept as a number: written from a UaState and read as a UA_ServerState, so SetState can change
  // it while the server runs.
  std::atomic<int> state{0};
  // Guards the waits on stopped: Stop sets stopping under it, so a wait in Log or ReadVariable
  // cannot miss the wake-up.
  std::mutex m;
  std::condition_variable stopped;
  std::string error;
  bool badOptions = false;

  ~State() {
    for (auto &v : variables) {
      UA_NodeId_clear(&v->id);
      UA_Variant_clear(&v->value);
    }
    for (auto &[user, id] : denied) UA_NodeId_clear(&id);
  }
  // A DateTime counts in 100 ns and UA_DATETIME_MSEC is 10000 of them, so an offset of 1500 ms
  // adds 15000000. A negative offset sets the clock back.
  UA_DateTime Now() const { return UA_DateTime_now() + options.clockOffsetMs * UA_DATETIME_MSEC; }
};

namespace {

using State = UaServer::State;

// The servers of this process and their states, for the callbacks that get only the server.
std::mutex g_serversMutex;
// An entry is made by Build as soon as the server exists and taken out by Stop. The states are not
// owned here.
std::map<const UA_Server *, State *> g_servers;

// The lock covers the lookup only. The pointer stays good during a callback because Stop joins the
// serving thread before it deletes the server.
State *StateOf(const UA_Server *server) {
  std::lock_guard lock(g_serversMutex);
  const auto it = g_servers.find(server);
  return it == g_servers.end() ? nullptr : it->second;
}

// open62541's log: nothing on standard output. Warnings and errors go to standard error when
// asked. Every Read request passes here first ("Processing ReadRequest", before its nodes are
// read): counted, and held for the read delay.
void Log(void *context, UA_LogLevel level, UA_LogCategory category, const char *msg, va_list args) {
  auto *s = static_cast<State *>(context);
  // Depends on the wording of the library's debug message and on a library built with debug
  // messages compiled in; without them nothing is counted and no read is delayed. msg is the bare
  // format string, which is enough for the search.
  if (level == UA_LOGLEVEL_DEBUG && category == UA_LOGCATEGORY_SESSION &&
      std::strstr(msg, "Processing ReadRequest") != nullptr) {
    ++s->requests;
    if (s->options.readDelayMs > 0) {
      std::unique_lock lock(s->m);
      // Runs on the serving thread, so the delay holds up other clients too. Waiting on stopped
      // instead of sleeping lets Stop end the delay early.
      s->stopped.wait_for(lock, std::chrono::milliseconds(s->options.readDelayMs),
                          [s] { return s->stopping.load(); });
    }
    return;
  }
  if (s->options.log && level >= UA_LOGLEVEL_WARNING) {
    std::fputs("tolvimark-sim: open62541: ", stderr);
    std::vfprintf(stderr, msg, args);
    std::fputc('\n', stderr);
  }
}

// The source of each variable Build adds. It fills value from the Variable in the node's context;
// the status it returns becomes the result of the read if it is bad. Reads made while the address
// space is being built are neither counted nor held, and see no configured status.
UA_StatusCode ReadVariable(UA_Server *server, const UA_NodeId *, void *, const UA_NodeId *, void *nodeContext,
                           UA_Boolean sourceTimestamp, const UA_NumericRange *range, UA_DataValue *value) {
  State *s = StateOf(server);
  const auto *v = static_cast<const Variable *>(nodeContext);
  if (s != nullptr && s->serving) {
    // Counts single variable values, not requests: one ReadRequest for three variables adds three.
    // Reads of ServerStatus go to ReadStatus and are not in it.
    const long n = ++s->reads;
    // With a limit of 3, reads one to three are answered and the fourth waits. The wait blocks the
    // serving thread, so the connection stays open but nobody gets an answer any more.
    if (s->options.stopAfterReads && n > *s->options.stopAfterReads) {
      // Gone: this read and everything after it waits, unanswered, until the server stops.
      std::unique_lock lock(s->m);
      s->stopped.wait(lock, [s] { return s->stopping.load(); });
      return UA_STATUSCODE_BADSHUTDOWN;
    }
    if (sourceTimestamp) {
      value->hasSourceTimestamp = true;
      value->sourceTimestamp = s->Now();
    }
  }
  // While the node is added, the server reads its value for its type: the value, whatever its status.
  if (v->status != UA_STATUSCODE_GOOD && s != nullptr && s->serving) {
    // A bad status ends the read here. An uncertain one goes on and is sent along with the value.
    if (UA_StatusCode_isBad(v->status)) return v->status;  // the read's status, without a value
    value->hasStatus = true;
    value->status = v->status;
  }
  // A variable without a value answers with its status only, and hasValue stays false.
  if (UA_Variant_isEmpty(&v->value)) return UA_STATUSCODE_GOOD;
  // With an index range only the part asked for is copied; a range that does not fit fails, and
  // that code becomes the status of the read. The copy belongs to the answer, so the Variable
  // stays untouched.
  const UA_StatusCode rc =
      range != nullptr ? UA_Variant_copyRange(&v->value, &value->value, *range) : UA_Variant_copy(&v->value, &value->value);
  if (rc != UA_STATUSCODE_GOOD) return rc;
  value->hasValue = true;
  return UA_STATUSCODE_GOOD;
}

// ServerStatus, its State and CurrentTime: the state and clock of the options.
UA_StatusCode ReadStatus(UA_Server *server, const UA_NodeId *, void *, const UA_NodeId *nodeId, void *,
                         UA_Boolean sourceTimestamp, const UA_NumericRange *range, UA_DataValue *value) {
  State *s = StateOf(server);
  if (s == nullptr) return UA_STATUSCODE_BADINTERNALERROR;
  // None of the three nodes is an array, so an index range can never fit. The refusal travels in
  // the value's status while the call itself succeeds.
  if (range != nullptr) {
    value->hasStatus = true;
    value->status = UA_STATUSCODE_BADINDEXRANGEINVALID;
    return UA_STATUSCODE_GOOD;
  }
  const UA_DateTime now = s->Now();
  if (sourceTimestamp) {
    value->hasSourceTimestamp = true;
    value->sourceTimestamp = now;
  }
  const auto state = static_cast<UA_ServerState>(s->state.load());
  UA_StatusCode rc = UA_STATUSCODE_GOOD;
  // One function serves three nodes, told apart by their numeric ids in namespace 0; the default
  // case is the whole ServerStatus structure.
  switch (nodeId->identifier.numeric) {
    case UA_NS0ID_SERVER_SERVERSTATUS_STATE:
      rc = UA_Variant_setScalarCopy(&value->value, &state, &UA_TYPES[UA_TYPES_SERVERSTATE]);
      break;
    case UA_NS0ID_SERVER_SERVERSTATUS_CURRENTTIME:
      rc = UA_Variant_setScalarCopy(&value->value, &now, &UA_TYPES[UA_TYPES_DATETIME]);
      break;
    default: {
      UA_ServerStatusDataType status;
      UA_ServerStatusDataType_init(&status);
      UA_ServerConfig *config = UA_Server_getConfig(server);
      status.startTime = now;
      status.currentTime = now;
      status.state = state;
      // A deep copy, since UA_ServerStatusDataType_clear below frees the strings in status.
      // Without it, that would free the texts the configuration still uses.
      rc = UA_BuildInfo_copy(&config->buildInfo, &status.buildInfo);
      if (rc == UA_STATUSCODE_GOOD)
        rc = UA_Variant_setScalarCopy(&value->value, &status, &UA_TYPES[UA_TYPES_SERVERSTATUSDATATYPE]);
      UA_ServerStatusDataType_clear(&status);
    }
  }
  // Set only if the copy worked, so a failed one is not announced as a value.
  value->hasValue = rc == UA_STATUSCODE_GOOD;
  return rc;
}

// A session's user: the session context points at the user's name (or "anonymous").
UA_StatusCode ActivateSession(UA_Server *server, UA_AccessControl *ac, const UA_EndpointDescription *endpoint,
                              const UA_ByteString *certificate, const UA_NodeId *sessionId,
                              const UA_ExtensionObject *token, void **sessionContext) {
  State *s = StateOf(server);
  if (s == nullptr) return UA_STATUSCODE_BADINTERNALERROR;
  // The library's check decides whether the login is good; a refusal goes back unchanged. Only an
  // accepted session is given a name.
  const UA_StatusCode rc = s->defaultActivate(server, ac, endpoint, certificate, sessionId, token, sessionContext);
  if (rc != UA_STATUSCODE_GOOD) return rc;
  *sessionContext = &s->anonymousName;
  // Only a decoded token may be read through its type. Any other kind leaves the session as
  // "anonymous".
  if (token->encoding >= UA_EXTENSIONOBJECT_DECODED &&
      token->content.decoded.type == &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]) {
    const auto *user = static_cast<const UA_UserNameIdentityToken *>(token->content.decoded.data);
    // The context must point at the element in userNames, not at the token's text, which is gone
    // after the call.
    for (const std::string &name : s->userNames)
      if (View(user->userName) == name) *sessionContext = const_cast<std::string *>(&name);
  }
  return UA_STATUSCODE_GOOD;
}

// Takes a user's rights to a denied node away by answering 0, compared by name and NodeId. The
// 0xFF for the rest grants nothing extra, because the server combines it with the node's own
// access level, and Build sets that to read only.
UA_Byte UserAccessLevel(UA_Server *server, UA_AccessControl *, const UA_NodeId *, void *sessionContext,
                        const UA_NodeId *nodeId, void *) {
  State *s = StateOf(server);
  if (s != nullptr && sessionContext != nullptr)
    for (const auto &[user, id] : s->denied)
      if (*user == *static_cast<const std::string *>(sessionContext) && UA_NodeId_equal(&id, nodeId))
        return 0;
  return 0xFF;
}

// On success out owns the bytes and the caller clears it. Whatever out held before is overwritten
// without being freed, so it has to come in empty.
std::optional<std::string> ReadFile(const std::string &path, UA_ByteString &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return path + " is empty";
  if (UA_ByteString_allocBuffer(&out, bytes.size()) != UA_STATUSCODE_GOOD) return "out of memory";
  std::memcpy(out.data, bytes.data(), bytes.size());
  return std::nullopt;
}

// A PEM certificate as DER (the body's Base64 decoded); DER as it is.
std::optional<std::string> AsDer(const std::string &path, UA_ByteString &cert) {
  const std::string_view text(reinterpret_cast<const char *>(cert.data), cert.length);
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  const std::size_t begin = text.find(kBegin);
  // Without the PEM header the bytes are taken for DER and not looked at further; a file that is
  // neither fails later, when Build sets up the security policies.
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find("-----END", begin + kBegin.size());
  if (end == std::string_view::npos) return path + " is no certificate";
  std::string body;
  // Line breaks and blanks have to go before the decoding. Only the first certificate of a file
  // with several is used.
  for (const char c : text.substr(begin + kBegin.size(), end - begin - kBegin.size()))
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  UA_ByteString der = UA_BYTESTRING_NULL;
  const UA_String base64 = View(body);
  if (UA_ByteString_fromBase64(&der, &base64) != UA_STATUSCODE_GOOD || der.length == 0)
    return path + " is no certificate";
  // Freed only now, because text is a view into cert and was needed until body was complete.
  UA_ByteString_clear(&cert);
  cert = der;
  return std::nullopt;
}

// Falls back to None for a name it does not know; ApplyUaSecurity lets no such name into the
// options.
const char *PolicyUri(std::string_view policy) {
  if (policy == "Basic256Sha256") return "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
  if (policy == "Aes128_Sha256_RsaOaep") return "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";
  if (policy == "Aes256_Sha256_RsaPss") return "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";
  return "http://opcfoundation.org/UA/SecurityPolicy#None";
}

// Frees the old text first, as the basic configuration has already filled some of these fields.
void SetString(UA_String &s, std::string_view text) {
  UA_String_clear(&s);
  s = UA_String_fromChars(std::string(text).c_str());
}

// Builds the configuration and the address space: error text if the options are wrong.
std::optional<std::string> Build(State &s) {
  const UaOptions &o = s.options;
  UA_ServerConfig config;
  // The setup functions treat a field that is not zero as already set. For the same reason the
  // logger goes in before the basics: the library would otherwise bring its own, which writes to
  // standard output.
  std::memset(&config, 0, sizeof config);
  config.logging = &s.logger;

  // The certificate: given, or made now (and written where asked).
  UA_ByteString cert = UA_BYTESTRING_NULL, key = UA_BYTESTRING_NULL;
  // Clears both on each way out of Build, the early error returns included.
  struct Cleanup {
    UA_ByteString &cert, &key;
    ~Cleanup() {
      UA_ByteString_clear(&cert);
      UA_ByteString_clear(&key);
    }
  } cleanup{cert, key};
  // True if exactly one of the two is given.
  if (o.certFile.empty() != o.keyFile.empty()) return std::string("--ua-cert and --ua-key go together");
  if (!o.certFile.empty()) {
    if (auto err = ReadFile(o.certFile, cert)) return "--ua-cert: " + *err;
    if (auto err = AsDer(o.certFile, cert)) return "--ua-cert: " + *err;
    if (auto err = ReadFile(o.keyFile, key)) return "--ua-key: " + *err;
  } else {
    UA_String subject[] = {UA_STRING_STATIC("C=DE"), UA_STRING_STATIC("O=tolvimark"),
                           UA_STRING_STATIC("CN=tolvimark-sim")};
    // Clients compare this URI with the server's applicationUri, so it has to be the constant that
    // is set in the application description below.
    const std::string uri = "URI:" + std::string(kUaApplicationUri);
    const std::string ip = "IP:" + o.address;
    UA_String alt[] = {View(uri), UA_STRING_STATIC("DNS:localhost"), View(ip)};
    UA_UInt16 bits = 2048;
    UA_KeyValuePair pair;
    pair.key = UA_QUALIFIEDNAME(0, const_cast<char *>("key-size-bits"));
    // The map only borrows bits and pair, so both must live until UA_CreateCertificate returns.
    UA_Variant_setScalar(&pair.value, &bits, &UA_TYPES[UA_TYPES_UINT16]);
    UA_KeyValueMap params = {1, &pair};
    if (UA_CreateCertificate(&s.logger, subject, std::size(subject), alt, std::size(alt), UA_CERTIFICATEFORMAT_DER,
                             &params, &key, &cert) != UA_STATUSCODE_GOOD)
      return std::string("cannot make a certificate");
  }
  // A PEM file has been turned into DER by now, so the bytes are written in binary mode.
  if (!o.certOut.empty()) {
    std::ofstream out(o.certOut, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(cert.data), static_cast<std::streamsize>(cert.length));
    // One test for three failures: a stream that could not be opened or written stays in error,
    // and flush reveals what was still buffered.
    if (!out.flush()) return "--ua-cert-out: cannot write " + o.certOut;
  }

  if (UA_ServerConfig_setBasics_withPort(&config, o.port) != UA_STATUSCODE_GOOD)
    return std::string("cannot set up the server");
  s.server = nullptr;
  // From here on the configuration holds memory: a server owns it, or it is cleaned below.
  std::optional<std::string> error;
  // Keeps the first error only. The steps below carry on after one, so there is a single place
  // that cleans the configuration up.
  const auto fail = [&](std::string message) {
    if (!error) error = std::move(message);
  };

  // Client certificates: those of the trust folder, or every one.
  std::vector<UA_ByteString> trusted;
  if (!o.trustDir.empty()) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(o.trustDir, ec)) {
      if (!entry.is_regular_file()) continue;
      UA_ByteString bytes = UA_BYTESTRING_NULL;
      if (auto err = ReadFile(entry.path().string(), bytes)) fail("--ua-trust: " + *err);
      else trusted.push_back(bytes);
    }
    if (ec) fail("--ua-trust: cannot read the folder " + o.trustDir);
    for (UA_CertificateVerification *cv : {&config.secureChannelPKI, &config.sessionPKI})
      if (UA_CertificateVerification_Trustlist(cv, trusted.data(), trusted.size(), nullptr, 0, nullptr, 0) !=
          UA_STATUSCODE_GOOD)
        fail("--ua-trust: the certificates of " + o.trustDir + " cannot be used");
  }  // else every certificate is accepted, as the basic configuration has it
  for (UA_ByteString &b : trusted) UA_ByteString_clear(&b);

  SetString(config.applicationDescription.applicationUri, kUaApplicationUri);
  UA_LocalizedText_clear(&config.applicationDescription.applicationName);
  config.applicationDescription.applicationName = UA_LOCALIZEDTEXT_ALLOC("en-US", "tolvimark-sim");
  SetString(config.buildInfo.productUri, kUaApplicationUri);
  SetString(config.buildInfo.manufacturerName, o.manufacturer);
  SetString(config.buildInfo.productName, o.productName);
  SetString(config.buildInfo.softwareVersion, o.softwareVersion);
  SetString(config.buildInfo.buildNumber, o.softwareVersion);
  config.buildInfo.buildDate = UA_DateTime_now();
  UA_Array_delete(config.serverUrls, config.serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
  config.serverUrls = static_cast<UA_String *>(UA_Array_new(1, &UA_TYPES[UA_TYPES_STRING]));
  config.serverUrlsSize = 1;
  config.serverUrls[0] = UA_String_fromChars(("opc.tcp://" + o.address + ":" + std::to_string(o.port)).c_str());
  // A port another program holds is an error, not a port shared with it.
  config.tcpReuseAddr = false;
  config.maxNodesPerRead = o.maxNodesPerRead;
  config.allowNonePolicyPassword = o.plainPassword;

  // The policies come before the endpoints, because UA_ServerConfig_addEndpoint looks its policy
  // up by URI and fails if it is not there. None is added even if no endpoint offers it, since
  // discovery runs over it.
  if (UA_ServerConfig_addSecurityPolicyNone(&config, &cert) != UA_STATUSCODE_GOOD ||
      UA_ServerConfig_addSecurityPolicyBasic256Sha256(&config, &cert, &key) != UA_STATUSCODE_GOOD ||
      UA_ServerConfig_addSecurityPolicyAes128Sha256RsaOaep(&config, &cert, &key) != UA_STATUSCODE_GOOD ||
      UA_ServerConfig_addSecurityPolicyAes256Sha256RsaPss(&config, &cert, &key) != UA_STATUSCODE_GOOD)
    fail(o.certFile.empty() ? "cannot set up the security policies"
                            : "--ua-cert, --ua-key: " + o.certFile + " and " + o.keyFile +
                                  " are no certificate and private key that belong together");

  // Users: anonymous unless users are given (and then only with --ua-anonymous).
  std::vector<UA_UsernamePasswordLogin> logins;
  // The views point into the options, which stay unchanged in State.
  for (const UaUser &u : o.users) logins.push_back({View(u.name), View(u.password)});
  if (UA_AccessControl_default(&config, o.users.empty() || o.anonymous, nullptr, logins.size(), logins.data()) !=
      UA_STATUSCODE_GOOD)
    fail("cannot set up the users");
  // Has to follow UA_AccessControl_default, which fills these callbacks; done earlier, the
  // replacements would be overwritten and defaultActivate would be null.
  s.defaultActivate = config.accessControl.activateSession;
  config.accessControl.activateSession = ActivateSession;
  config.accessControl.getUserAccessLevel = UserAccessLevel;

  std::vector<UaEndpoint> endpoints = o.endpoints;
  // Without --ua-security seven endpoints are offered: None, and two modes for each of the three
  // policies.
  if (endpoints.empty()) {
    endpoints.push_back({"None", "None"});
    for (const char *p : kPolicies)
      for (const char *m : {"Sign", "SignAndEncrypt"}) endpoints.push_back({p, m});
  }
  bool none = false;
  for (const UaEndpoint &e : endpoints) {
    const UA_MessageSecurityMode mode = e.mode == "None"   ? UA_MESSAGESECURITYMODE_NONE
                                        : e.mode == "Sign" ? UA_MESSAGESECURITYMODE_SIGN
                                                           : UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
    none = none || e.policy == "None";
    if (UA_ServerConfig_addEndpoint(&config, UA_STRING(const_cast<char *>(PolicyUri(e.policy))), mode) !=
        UA_STATUSCODE_GOOD)
      fail("cannot offer " + e.policy + ":" + e.mode);
  }
  // Without a None endpoint, the None channel serves the endpoints' discovery only.
  config.securityPolicyNoneDiscoveryOnly = !none;

  // No server has taken the configuration over yet, so it is cleaned here.
  if (error) {
    UA_ServerConfig_clean(&config);
    return error;
  }
  s.server = UA_Server_newWithConfig(&config);
  if (s.server == nullptr) return std::string("cannot set up the server");
  {
    std::lock_guard lock(g_serversMutex);
    // Entered before the nodes are added, because adding them already calls ReadVariable. From
    // here on an error may simply return: Stop deletes the server and removes the entry.
    g_servers[s.server] = &s;
  }

  // Namespaces: fillers up to the SIMATIC one, then the interface's own.
  for (int i = 2; i < o.namespaceIndex; ++i)
    UA_Server_addNamespace(s.server, ("urn:tolvimark:sim:ns" + std::to_string(i)).c_str());
  UA_Server_addNamespace(s.server, std::string(kSimaticNamespace).c_str());
  // Namespaces 0 and 1 exist from the start. With a namespaceIndex of 5 the fillers are 2, 3 and
  // 4, the SIMATIC one gets 5 and this one 6, the highest index a variable may use.
  const int last = static_cast<int>(UA_Server_addNamespace(s.server, std::string(kInterfaceNamespace).c_str()));

  const UA_DataSource status = {ReadStatus, nullptr};
  // Takes the place of the library's own sources for these nodes, so the state and clock of the
  // options show both in the structure and in its single parts.
  for (const UA_UInt32 node : {UA_NS0ID_SERVER_SERVERSTATUS, UA_NS0ID_SERVER_SERVERSTATUS_STATE,
                               UA_NS0ID_SERVER_SERVERSTATUS_CURRENTTIME})
    UA_Server_setVariableNode_dataSource(s.server, UA_NODEID_NUMERIC(0, node), status);

  for (const UaVariable &v : o.variables) {
    auto var = std::make_unique<Variable>();
    if (auto err = ParseNode(v.node, o.namespaceIndex, var->id)) return err;
    if (var->id.namespaceIndex > last)
      return "--ua-var " + v.node + ": no namespace " + std::to_string(var->id.namespaceIndex) + " (1 to " +
             std::to_string(last) + ")";
    if (auto err = MakeVariant(v, var->value)) return "--ua-var " + v.node + ": " + *err;
    // Dereferenced without a test: ApplyUaStatus lets only known names in. Options filled in
    // another way must keep to that.
    if (!v.status.empty()) var->status = *StatusCodeOf(v.status);
    UA_VariableAttributes attr = UA_VariableAttributes_default;
    attr.accessLevel = UA_ACCESSLEVELMASK_READ;
    attr.userAccessLevel = UA_ACCESSLEVELMASK_READ;
    attr.displayName = UA_LOCALIZEDTEXT(const_cast<char *>("en-US"), const_cast<char *>(v.node.c_str()));
    // Declared outside the branch because arrayDimensions points at it until the node has been
    // added.
    UA_UInt32 length = static_cast<UA_UInt32>(v.elements.size());
    if (!UA_Variant_isEmpty(&var->value)) {
      attr.dataType = var->value.type->typeId;
      attr.valueRank = v.array ? UA_VALUERANK_ONE_DIMENSION : UA_VALUERANK_SCALAR;
      if (v.array) {
        attr.arrayDimensionsSize = 1;
        attr.arrayDimensions = &length;
      }
    } else {
      // Without a value there is no type to announce. The base type with any rank lets the server
      // accept the node although its source delivers nothing.
      attr.dataType = UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATATYPE);
      attr.valueRank = UA_VALUERANK_ANY;
    }
    const UA_DataSource source = {ReadVariable, nullptr};
    // The server reads the new node through ReadVariable to check it against its type. As serving
    // is still false, a variable with a bad status passes too.
    const UA_StatusCode rc = UA_Server_addDataSourceVariableNode(
        s.server, var->id, UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER), UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
        UA_QUALIFIEDNAME(var->id.namespaceIndex, const_cast<char *>(v.node.c_str())),
        UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attr, source, var.get(), nullptr);
    if (rc != UA_STATUSCODE_GOOD) return "--ua-var " + v.node + ": cannot add it: " + UaStatusName(rc);
    // Moving the unique_ptr leaves the Variable where it is, so the context pointer given to the
    // node stays right.
    s.variables.push_back(std::move(var));
  }

  // Sessions and denied keep pointers to the elements, so the vector must not reallocate: the room
  // is reserved first, and nothing may be added once pointers are taken.
  s.userNames.reserve(o.users.size());
  for (const UaUser &u : o.users) s.userNames.push_back(u.name);
  for (const auto &[user, node] : o.denied) {
    const std::string *name = &s.anonymousName;
    if (user != "anonymous") {
      const auto it = std::find(s.userNames.begin(), s.userNames.end(), user);
      if (it == s.userNames.end()) return "--ua-deny: no user " + Quoted(user) + " (--ua-user)";
      name = &*it;
    }
    UA_NodeId id;
    if (auto err = ParseNode(node, o.namespaceIndex, id)) return "--ua-deny: " + *err;
    // The id's memory passes to denied. Whether such a node exists is not asked; a denial for a
    // missing one has no effect.
    s.denied.emplace_back(name, id);
  }
  return std::nullopt;
}

}  // namespace

UaServer::UaServer(UaOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  // Copied to the atomic because SetState may change it later; the options keep the value from the
  // start.
  state_->state = static_cast<int>(state_->options.state);
  state_->logger.log = Log;
  state_->logger.context = state_.get();
  // The logger is part of State, so the library gets no function to free it when it cleans the
  // configuration.
  state_->logger.clear = nullptr;
}

UaServer::~UaServer() { Stop(); }

// After false, BadOptions() tells the cases apart: true if Build refused the options, false if
// only the address could not be had. Error() has the text in both. What Build has set up by then
// is released by Stop.
bool UaServer::Start() {
  State &s = *state_;
  if (auto err = Build(s)) {
    s.error = *err;
    s.badOptions = true;
    return false;
  }
  // Blocks the caller. The address space is ready but the port is not open yet, so clients cannot
  // connect during this time.
  if (s.options.listenAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.options.listenAfterMs));
  const UA_StatusCode rc = UA_Server_run_startup(s.server);
  if (rc != UA_STATUSCODE_GOOD) {
    s.error = "the address cannot be bound (" + UaStatusName(rc) + ")";
    return false;
  }
  // Set before the thread starts, so that the first read of a client is counted and gets its
  // configured status.
  s.serving = true;
  // The thread uses the state by reference, and Stop has to join it before the state goes. An
  // iteration returns after a bounded wait, so stopping is noticed without any traffic.
  s.thread = std::thread([&s] {
    while (!s.stopping) UA_Server_run_iterate(s.server, true);
  });
  return true;
}

// May be called again, or after a failed Start: a thread that never ran is not joined and a
// missing server is not deleted. The destructor relies on that.
void UaServer::Stop() {
  State &s = *state_;
  {
    // Without the lock, a waiting callback could test stopping, find it false and fall asleep just
    // after notify_all, and the join below would then never return.
    std::lock_guard lock(s.m);
    s.stopping = true;
  }
  s.stopped.notify_all();
  if (s.thread.joinable()) {
    // Joined before the shutdown, as the server must not be iterated and shut down at the same
    // time.
    s.thread.join();
    UA_Server_run_shutdown(s.server);
  }
  // Apart from the thread, because a server also exists when Build failed after creating it or the
  // address could not be bound.
  if (s.server != nullptr) {
    UA_Server_delete(s.server);
    std::lock_guard lock(g_serversMutex);
    g_servers.erase(s.server);
    s.server = nullptr;
  }
}

std::string UaServer::Endpoint() const { return state_->options.address + ":" + std::to_string(state_->options.port); }
std::string UaServer::Error() const { return state_->error; }
bool UaServer::BadOptions() const { return state_->badOptions; }
long UaServer::RequestCount() const { return state_->requests; }
// Leaves out the read that is held back: with a limit of 3, the fourth read raises the counter to
// 4, but 3 is reported, the number answered. Without a limit the counter is compared with itself.
long UaServer::ReadCount() const { return std::min<long>(state_->reads, state_->options.stopAfterReads.value_or(state_->reads)); }
// Takes effect with the next read of ServerStatus or its State; it may be called while the server
// runs, as the field is atomic.
void UaServer::SetState(UaState state) { state_->state = static_cast<int>(state); }

}  // namespace tolvimark::sim
