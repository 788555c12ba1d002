// item_line.cpp -- parsing an item line into its Item.
#include "profile/item_line.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "model/data_types.h"
#include "model/health_values.h"
#include "profile/node_line.h"
#include "text/text.h"

namespace tolvimark {

namespace {

constexpr std::size_t kSortKeyLength = 8;

// Larger numbers than this are kept as this, which is out of every range.
constexpr std::uint64_t kNumberCeiling = std::uint64_t{1} << 40;

constexpr std::string_view kCounterPrefix = "* Z";

bool StartsWithDigit(std::string_view text) { return !text.empty() && IsDigit(text[0]); }

// The item forms other than counters, by how their address starts.
bool StartsLikeAnAddress(std::string_view address) {
  if (address.starts_with("CPU.")) return true;
  if (address.starts_with("DB")) return StartsWithDigit(address.substr(2));
  if (address.starts_with("T")) return StartsWithDigit(address.substr(1));
  if (address.empty() || std::string_view("VMEIAQ").find(address[0]) == std::string_view::npos) return false;
  const std::string_view rest = address.substr(1);
  if (StartsWithDigit(rest)) return true;
  return !rest.empty() && std::string_view("BWD").find(rest[0]) != std::string_view::npos &&
         StartsWithDigit(rest.substr(1));
}

// Reads decimal digits from the front of `text`; nothing when there is none.
std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
  std::size_t i = 0;
  std::uint64_t value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    value = std::min(kNumberCeiling, value * 10 + static_cast<std::uint64_t>(text[i] - '0'));
    ++i;
  }
  if (i == 0) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

bool TakeText(std::string_view& text, std::string_view part) {
  if (!text.starts_with(part)) return false;
  text.remove_prefix(part.size());
  return true;
}

ItemWidth WidthOf(char letter) {
  return letter == 'B' ? ItemWidth::Byte : letter == 'W' ? ItemWidth::Word : ItemWidth::DoubleWord;
}

// "<b>.<i>" (a bit) or "B<b>", "W<b>", "D<b>"; the whole text must match.
bool ParseByteAddress(std::string_view text, Item& item) {
  if (!text.empty() && std::string_view("BWD").find(text[0]) != std::string_view::npos) {
    item.width = WidthOf(text[0]);
    text.remove_prefix(1);
    const std::optional<std::uint64_t> offset = TakeNumber(text);
    if (!offset || !text.empty()) return false;
    item.offset = *offset;
    return true;
  }
  const std::optional<std::uint64_t> offset = TakeNumber(text);
  if (!offset || !TakeText(text, ".")) return false;
  const std::optional<std::uint64_t> bit = TakeNumber(text);
  if (!bit || *bit > 7 || !text.empty()) return false;
  item.width = ItemWidth::Bit;
  item.offset = *offset;
  item.bit = static_cast<int>(*bit);
  return true;
}

// The address of an item that is not a counter; false when it matches no form.
bool ParseAddress(std::string_view address, Item& item) {
  if (TakeText(address, "CPU.")) {
    item.area = ItemArea::Cpu;
    item.width = ItemWidth::Health;
    item.health = HealthRowOf(address);
    return item.health != nullptr;
  }
  if (TakeText(address, "DB")) {
    item.area = ItemArea::DataBlock;
    const std::optional<std::uint64_t> block = TakeNumber(address);
    if (!block || !TakeText(address, ".DB")) return false;
    item.block = *block;
    if (TakeText(address, "X")) return ParseByteAddress(address, item) && item.width == ItemWidth::Bit;
    return ParseByteAddress(address, item) && item.width != ItemWidth::Bit;
  }
  if (TakeText(address, "T")) {
    item.area = ItemArea::Timer;
    item.width = ItemWidth::Timer;
    const std::optional<std::uint64_t> number = TakeNumber(address);
    if (!number || !address.empty()) return false;
    item.offset = *number;
    return true;
  }
  switch (address[0]) {
    case 'V':
      item.area = ItemArea::DataBlock;
      item.block = 1;  // a LOGO!'s V memory is its DB1
      break;
    case 'M':
      item.area = ItemArea::Merker;
      break;
    case 'E':
    case 'I':
      item.area = ItemArea::Input;
      break;
    default:  // 'A' or 'Q'
      item.area = ItemArea::Output;
      break;
  }
  return ParseByteAddress(address.substr(1), item);
}

// A field that is a type marker: the marker, for "String[N]" and
// "WString[N]" the N as written between the brackets, and for an array
// ("Real[8]", "Real[1..8]", "String[16][4]", "[8]") its count or bounds as
// written between the (last) brackets.
struct MarkerField {
  TypeMarker marker = TypeMarker::None;
  std::optional<std::string_view> length;
  std::optional<std::string_view> count;
};

// An array's largest count: what one line may read.
constexpr std::uint32_t kMaxArrayElements = 4096;
// The bounds an S7 array's indices take.
constexpr std::int64_t kLowestArrayIndex = -32768;
constexpr std::int64_t kHighestArrayIndex = 32767;
constexpr std::string_view kBoundsDots = "..";

// Decimal digits with an optional "-" in front, the whole text; nothing
// when it is none.
std::optional<std::int64_t> SignedNumber(std::string_view text) {
  const bool negative = TakeText(text, "-");
  const std::optional<std::uint64_t> number = TakeNumber(text);
  if (!number || !text.empty()) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*number);
  return negative ? -value : value;
}

// "[N]" or "[a..b]" in digits: the count of an unmarked item, a field of
// its own. Any other text in brackets ("[%]", "[m/s]") stays a unit.
std::optional<std::string_view> BareCountOf(std::string_view field) {
  if (field.size() < 3 || field.front() != '[' || field.back() != ']') return std::nullopt;
  const std::string_view inner = field.substr(1, field.size() - 2);
  const std::size_t dots = inner.find(kBoundsDots);
  if (dots == std::string_view::npos) {
    std::string_view digits = inner;
    if (!TakeNumber(digits) || !digits.empty()) return std::nullopt;
  } else if (!SignedNumber(inner.substr(0, dots)) || !SignedNumber(inner.substr(dots + kBoundsDots.size()))) {
    return std::nullopt;
  }
  return inner;
}

// The type markers a field may be, spelled as the S7 types are, each with
// an array's count after it; a text's N comes first ("String[16][4]").
std::optional<MarkerField> MarkerOf(std::string_view field) {
  for (const TypeRow& type : TypeRows()) {
    if (type.name.empty()) continue;
    if (field == type.name) return MarkerField{type.marker, std::nullopt, std::nullopt};
    const std::size_t open = type.name.size();
    if (field.size() <= open + 1 || !field.starts_with(type.name) || field[open] != '[' ||
        !field.ends_with(']'))
      continue;
    const std::string_view inner = field.substr(open + 1, field.size() - open - 2);
    if (type.maxLength == 0) return MarkerField{type.marker, std::nullopt, inner};
    const std::size_t between = inner.find("][");
    if (between == std::string_view::npos) return MarkerField{type.marker, inner, std::nullopt};
    return MarkerField{type.marker, inner.substr(0, between), inner.substr(between + 2)};
  }
  if (const std::optional<std::string_view> count = BareCountOf(field))
    return MarkerField{TypeMarker::None, std::nullopt, count};
  return std::nullopt;
}

// A STRING's or WSTRING's N from its "[N]"; the problem when it is none of
// 1 to the type's most.
std::string TakeTextLength(const MarkerField& field, Item& item) {
  const TypeRow& type = TypeOf(field.marker);
  if (!field.length) {
    item.textLength = kDefaultStringLength;
    return {};
  }
  std::string_view digits = *field.length;
  const std::optional<std::uint64_t> length = TakeNumber(digits);
  if (!length || !digits.empty() || *length < 1 || *length > type.maxLength) {
    return std::string(type.name) + " length " + std::string(*field.length) + " out of range (1 to " +
           std::to_string(type.maxLength) + ")";
  }
  item.textLength = static_cast<std::uint32_t>(*length);
  return {};
}

// An array's count ("8": indices 0 to 7) or bounds ("1..8", "-2..2") into
// `array`; the problem when they are none of the forms or out of range.
std::string TakeArrayBounds(const MarkerField& field, std::optional<ArrayBounds>& array) {
  if (!field.count) return {};
  const std::string_view type = TypeOf(field.marker).name;
  const std::string words = type.empty() ? std::string() : std::string(type) + " ";
  const std::string_view text = *field.count;
  const std::string countOutOfRange =
      words + "count " + std::string(text) + " out of range (1 to " + std::to_string(kMaxArrayElements) + ")";
  const std::size_t dots = text.find(kBoundsDots);
  if (dots == std::string_view::npos) {
    std::string_view digits = text;
    const std::optional<std::uint64_t> count = TakeNumber(digits);
    if (!count || !digits.empty() || *count < 1 || *count > kMaxArrayElements) return countOutOfRange;
    array = ArrayBounds{0, static_cast<std::uint32_t>(*count)};
    return {};
  }
  std::int64_t bounds[2] = {};
  const std::string_view sides[2] = {text.substr(0, dots), text.substr(dots + kBoundsDots.size())};
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::int64_t> bound = SignedNumber(sides[i]);
    if (!bound || *bound < kLowestArrayIndex || *bound > kHighestArrayIndex) {
      return words + "bound " + std::string(sides[i]) + " out of range (" +
             std::to_string(kLowestArrayIndex) + " to " + std::to_string(kHighestArrayIndex) + ")";
    }
    bounds[i] = *bound;
  }
  const std::int64_t count = bounds[1] - bounds[0] + 1;
  if (count < 1 || count > std::int64_t{kMaxArrayElements}) return countOutOfRange;
  array = ArrayBounds{static_cast<std::int32_t>(bounds[0]), static_cast<std::uint32_t>(count)};
  return {};
}

// The widths an unmarked item's count fits: the bits, bytes, words and
// double words of memory, not a timer or a health value.
constexpr bool CountFits(ItemWidth width) {
  return width == ItemWidth::Bit || width == ItemWidth::Byte || width == ItemWidth::Word ||
         width == ItemWidth::DoubleWord;
}

// Calls `take` with each ";" field after the name, in order. Nothing is
// copied or kept: a line of any number of fields costs no memory.
template <typename Take>
void ForEachFieldAfterName(std::string_view text, Take take) {
  for (std::size_t semicolon = text.find(';'); semicolon != std::string_view::npos;) {
    const std::size_t next = text.find(';', semicolon + 1);
    take(text.substr(semicolon + 1, next == std::string_view::npos ? next : next - semicolon - 1));
    semicolon = next;
  }
}

constexpr std::string_view kWarnField = "Warn=";
constexpr std::string_view kCritField = "Crit=";

bool IsThresholdField(std::string_view field) {
  return field.starts_with(kWarnField) || field.starts_with(kCritField);
}

// `text` without its ";Warn=..." and ";Crit=..." fields (after the name).
std::string WithoutThresholdFields(std::string_view text) {
  std::string kept(Before(text, ";"));
  ForEachFieldAfterName(text, [&](std::string_view field) {
    if (!IsThresholdField(field)) kept.append(";").append(field);
  });
  return kept;
}

// What the fields after the name of the whole item text say, gathered in
// one pass over it (FieldsOfLine).
struct LineFields {
  bool bcd = false;  ///< a field starts with "Bcd": the line holds ";Bcd", a counter's marker
  int markers = 0;   ///< fields that are exactly a type marker
  MarkerField marker;        ///< the last of them
  std::string_view markerText;  ///< that field as the line spells it
  std::string rangeProblem;  ///< "invalid range <field>", for the first field that breaks the rules
};

// The fields after the name of the whole item text, in one pass: "Warn="
// and "Crit=" fields into the item's ranges, each kind at most once and
// each a range (the first field that breaks this leaves no ranges, and no
// later one counts), every other field as a marker. The threshold fields are
// neither units nor markers: no other field reads differently for them.
LineFields FieldsOfLine(std::string_view wholeText, Item& item) {
  LineFields fields;
  ForEachFieldAfterName(wholeText, [&](std::string_view field) {
    if (!IsThresholdField(field)) {
      fields.bcd = fields.bcd || field.starts_with("Bcd");
      if (const std::optional<MarkerField> marker = MarkerOf(field)) {
        fields.marker = *marker;
        fields.markerText = field;
        ++fields.markers;
      }
      return;
    }
    item.rangesGiven = true;
    if (!fields.rangeProblem.empty()) return;
    std::optional<Range>& range =
        field.starts_with(kWarnField) ? item.thresholds.warning : item.thresholds.critical;
    std::optional<Range> parsed = ParseRange(field.substr(kWarnField.size()));
    if (range || !parsed) {
      item.thresholds = {};
      fields.rangeProblem = "invalid range " + std::string(field);
      return;
    }
    range = std::move(parsed);
  });
  return fields;
}

// A counter line, as counters have always been read: ";Bcd" anywhere marks
// BCD, and a BCD counter's unit stops at the next ";". The number is
// converted here; one that is no number ends the run only at the item's
// turn. `text` is the item text cut as the line is cut; the marker counts
// wherever the whole line has it.
void ParseCounterLine(std::string_view text, const LineFields& fields, Item& item) {
  item.area = ItemArea::Counter;
  item.width = ItemWidth::Counter;
  const std::string_view rest = Mid(text, 2, kMaxValueLength);
  const std::size_t colon = rest.find(':');
  item.numberText = colon == std::string_view::npos ? std::string() : std::string(rest.substr(0, colon));
  try {
    item.counterNumber = TextToInteger(item.numberText);
  } catch (const ConversionError& failure) {
    // A number of any length is only out of range: refused at its turn, as
    // every number the protocol cannot carry. Anything else is kept for the
    // item's turn, which it ends; the message names the line.
    if (!IsIntegerText(item.numberText)) {
      item.numberFailure = failure
                               .Within("item line \"" + MessageText(item.line) + "\": ",
                                       colon == std::string_view::npos ? " (no \":\" after the number?)" : "")
                               .what();
    }
  }

  const bool bcd = fields.bcd;
  item.marker = bcd ? TypeMarker::Bcd : TypeMarker::None;
  item.name = std::string(text);
  item.unit = bcd ? "Bcd.Val" : "Value";
  const std::size_t semicolon = text.find(';');
  if (semicolon != std::string_view::npos) {
    item.name = std::string(text.substr(0, semicolon));
    item.unit = std::string(text.substr(semicolon + 1, kMaxValueLength));
    if (bcd) item.unit = std::string(Before(item.unit, ";"));
  }
}

// Every other item line: the address, then name, unit and the one type
// marker a ";" field may give. Name and unit come from the cut `text`, the
// marker from any field of the whole line.
void ParseAddressLine(std::string_view text, const LineFields& fields, Item& item,
                      std::optional<ArrayBounds>& array) {
  item.name = std::string(Before(text, ";"));
  item.unit = "Value";
  const std::size_t semicolon = text.find(';');
  const std::string_view afterName =
      semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  if (semicolon != std::string_view::npos) item.unit = std::string(afterName.substr(0, kMaxValueLength));
  const int markers = fields.markers;
  item.marker = fields.marker.marker;
  item.markerText = std::string(fields.markerText);
  // With a marker the unit is the first field alone; an empty one is the
  // type's own unit, if it has one.
  if (markers > 0 && semicolon != std::string_view::npos) item.unit = std::string(Before(afterName, ";"));
  if (markers > 0 && item.unit.empty()) item.unit = std::string(TypeOf(item.marker).unit);

  const bool parsed = ParseAddress(item.address, item);
  // A timer's value (an S5TIME's milliseconds) and a health value have
  // their own unit unless the line names one; a health value may have none.
  if (parsed && semicolon == std::string_view::npos) {
    if (item.health != nullptr) item.unit = std::string(item.health->unit);
    if (item.area == ItemArea::Timer) item.unit = std::string(TypeOf(item).unit);
  }
  if (!parsed) {
    item.addressUnderstood = false;
    item.problem = std::string(kAddressNotUnderstood);
  } else if (markers > 1) {
    item.problem = "more than one type marker";
  } else if (!TypeOf(item.marker).fits.Has(item.width) || (fields.marker.count && !CountFits(item.width))) {
    item.problem = item.markerText + " does not fit " + item.address;
  } else {
    if (TypeOf(item.marker).maxLength > 0) item.problem = TakeTextLength(fields.marker, item);
    if (item.problem.empty()) item.problem = TakeArrayBounds(fields.marker, array);
  }
}

// Where each kind of item comes in the reading order: the areas, then the
// lines whose address is not understood, then the CPU's health.
// An OPC UA profile's nodes come in the order of the profile.
enum class ReadingRank {
  Counters,
  Timers,
  DataBlocks,
  Merkers,
  Inputs,
  Outputs,
  Nodes,
  NotUnderstood,
  Health
};

ReadingRank RankOf(const Item& item) {
  if (!item.addressUnderstood) return ReadingRank::NotUnderstood;
  switch (item.area) {
    case ItemArea::Counter:
      return ReadingRank::Counters;
    case ItemArea::Timer:
      return ReadingRank::Timers;
    case ItemArea::DataBlock:
      return ReadingRank::DataBlocks;
    case ItemArea::Merker:
      return ReadingRank::Merkers;
    case ItemArea::Input:
      return ReadingRank::Inputs;
    case ItemArea::Output:
      return ReadingRank::Outputs;
    case ItemArea::Node:
      return ReadingRank::Nodes;
    case ItemArea::Cpu:
      break;
  }
  return ReadingRank::Health;
}

// A health value's place in its table, the order the values are read in:
// the S7 table's, or the server's for an item of an OPC UA profile.
std::size_t HealthPlace(const Item& item) {
  if (item.serverHealth != ServerHealth::None) {
    const auto rows = ServerHealthRows();
    return static_cast<std::size_t>(
        std::find_if(rows.begin(), rows.end(),
                     [&](const ServerHealthRow& row) { return row.source == item.serverHealth; }) -
        rows.begin());
  }
  return static_cast<std::size_t>(item.health - HealthRows().data());
}

constexpr std::string_view kHealthPrefix = "CPU.";

// A "CPU." line of an OPC UA profile: the server's health value, or the
// problem of an S7 value no server gives, or of a word that is none.
void ParseServerHealth(std::string_view word, Item& item) {
  item.area = ItemArea::Cpu;
  item.width = ItemWidth::Health;
  if (const ServerHealthRow* row = ServerHealthRowOf(word)) {
    item.health = row->row;
    item.serverHealth = row->source;
    return;
  }
  item.addressUnderstood = false;
  item.problem = HealthRowOf(word) != nullptr ? item.address + " not available over OPC UA"
                                              : std::string(kAddressNotUnderstood);
}

// The first type marker among the fields after the name of `wholeRest` (the
// item text after its address): "Real", "String[8]", "Int[4]"; an array
// field alone ("[8]") is none.
std::optional<std::string_view> TypeMarkerField(std::string_view wholeRest) {
  std::optional<std::string_view> found;
  ForEachFieldAfterName(wholeRest, [&](std::string_view field) {
    if (found || IsThresholdField(field)) return;
    const std::optional<MarkerField> marker = MarkerOf(field);
    if (marker && (marker->marker != TypeMarker::None || marker->length)) found = field;
  });
  return found;
}

// The first fault of an OPC UA item's fields after its name, in this
// order: a type marker, more than one array field, an array field on an
// element or a health value, its count or bounds out of range. Empty when
// there is none; the array field's bounds are then the item's.
std::string FieldProblem(std::string_view wholeRest, const LineFields& fields, Item& item) {
  if (const std::optional<std::string_view> marker = TypeMarkerField(wholeRest))
    return "type marker " + std::string(*marker) + " not used over OPC UA";
  if (fields.markers > 1) return "more than one array field";
  if (fields.markers == 0) return {};
  item.markerText = std::string(fields.markerText);
  if (item.area != ItemArea::Node || item.node.element)
    return item.markerText + " does not fit " + item.address;
  std::optional<ArrayBounds> array;
  std::string problem = TakeArrayBounds(fields.marker, array);
  if (array) {
    item.arrayFirst = array->first;
    item.arrayCount = array->count;
  }
  return problem;
}

}  // namespace

bool IsItemLine(std::string_view line) {
  if (line.starts_with(kCounterPrefix)) return line.size() >= 4 && IsDigit(line[3]);
  if (!line.starts_with("* ")) return false;
  const std::size_t colon = line.find(':', 2);
  if (colon == std::string_view::npos) return false;
  const std::string_view address = line.substr(2, colon - 2);
  return address.find(' ') == std::string_view::npos && StartsLikeAnAddress(address);
}

ItemLine ParseLine(std::string_view wholeLine, bool wholeCharacters) {
  ItemLine parsed;
  Item& item = parsed.item;
  item.line = std::string(CutText(wholeLine, 1, kMaxValueLength, wholeCharacters));
  // The item text: the line from its third character on, "Z12:Pieces;pcs";
  // cut as the line is for the name and unit, whole for the markers and the
  // ranges. The threshold fields are neither units nor markers: the other
  // fields are read as if they were not there.
  const LineFields fields = FieldsOfLine(Mid(wholeLine, 3, wholeLine.size()), item);
  const std::string text = WithoutThresholdFields(Mid(item.line, 3, kMaxValueLength));
  item.address = std::string(Before(text, ":"));
  if (item.line.starts_with(kCounterPrefix)) {
    ParseCounterLine(text, fields, item);
  } else {
    ParseAddressLine(text, fields, item, parsed.array);
  }
  if (item.problem.empty()) item.problem = fields.rangeProblem;
  // A text has no number to put in a range.
  if (item.problem.empty() && item.rangesGiven && TypeOf(item.marker).valueClass == ValueClass::Text)
    item.problem = "ranges need a number";
  return parsed;
}

Item ParseItemLine(std::string_view wholeLine, bool wholeCharacters) {
  return ParseLine(wholeLine, wholeCharacters).item;
}

std::vector<Item> ArrayElements(const Item& line, ArrayBounds array) {
  // The address up to its byte offset ("DB10.DBD", "DB10.DBX", "M"): the
  // offset's digits and a bit's ".<i>" come off its end.
  std::string_view prefix = line.address;
  if (line.width == ItemWidth::Bit) prefix = prefix.substr(0, prefix.rfind('.'));
  while (!prefix.empty() && IsDigit(prefix.back())) prefix.remove_suffix(1);
  // Elements of one byte are packed, every larger one starts on an even
  // byte; bits are packed 8 to a byte.
  const std::uint32_t size = ItemBytes(line);
  const std::uint64_t stride = size <= 1 ? size : size + size % 2;
  std::vector<Item> elements;
  elements.reserve(array.count);
  for (std::uint32_t i = 0; i < array.count; ++i) {
    Item& element = elements.emplace_back(line);
    element.name += "[" + std::to_string(std::int64_t{array.first} + i) + "]";
    std::string address(prefix);
    if (line.width == ItemWidth::Bit) {
      const std::uint64_t bit = static_cast<std::uint64_t>(line.bit) + i;
      element.offset = line.offset + bit / 8;
      element.bit = static_cast<int>(bit % 8);
      address += std::to_string(element.offset) + "." + std::to_string(element.bit);
    } else {
      element.offset = line.offset + i * stride;
      address += std::to_string(element.offset);
    }
    element.address = std::move(address);
  }
  return elements;
}

std::vector<Item> ItemsOfLine(std::string_view wholeLine, bool wholeCharacters) {
  ItemLine parsed = ParseLine(wholeLine, wholeCharacters);
  // A line with a problem is its own record, whatever its count.
  if (!parsed.array || !parsed.item.problem.empty()) {
    std::vector<Item> items;
    items.push_back(std::move(parsed.item));
    return items;
  }
  return ArrayElements(parsed.item, *parsed.array);
}

bool IsNodeItemLine(std::string_view line) {
  if (IsItemLine(line)) return true;
  return line.starts_with("* ") && NodeAddressLength(line.substr(2)).has_value();
}

Item ParseNodeLine(std::string_view wholeLine, bool wholeCharacters) {
  Item item;
  item.line = std::string(CutText(wholeLine, 1, kMaxValueLength, wholeCharacters));
  // The item text, whole for the address and the fields, cut as the line is
  // for the name and unit; the name ends at the first ";" after the
  // address, which may hold ";" and ":" of its own.
  const std::string_view wholeText = Mid(wholeLine, 3, wholeLine.size());
  const std::string_view cutText = Mid(item.line, 3, kMaxValueLength);
  const std::optional<std::size_t> nodeLength = NodeAddressLength(wholeText);
  const std::size_t addressLength = nodeLength ? *nodeLength : Before(wholeText, ":").size();
  item.address = std::string(wholeText.substr(0, addressLength));
  const std::string_view wholeRest = wholeText.substr(addressLength);
  const std::string_view cutAddress = cutText.substr(0, std::min(addressLength, cutText.size()));
  const std::string rest = WithoutThresholdFields(cutText.substr(cutAddress.size()));
  const LineFields fields = FieldsOfLine(wholeRest, item);

  item.name = std::string(cutAddress) + std::string(Before(rest, ";"));
  item.unit = "Value";
  const std::size_t semicolon = rest.find(';');
  const std::string_view afterName =
      semicolon == std::string::npos ? std::string_view() : std::string_view(rest).substr(semicolon + 1);
  if (semicolon != std::string::npos) item.unit = std::string(afterName.substr(0, kMaxValueLength));
  // An array field, as a marker does, makes the unit the first field alone.
  if (fields.markers > 0 && semicolon != std::string::npos) item.unit = std::string(Before(afterName, ";"));

  if (nodeLength) {
    item.area = ItemArea::Node;
    ParsedNode parsed = ParseNodeAddress(item.address);
    item.node = std::move(parsed.node);
    item.addressUnderstood = parsed.understood;
    item.problem = std::move(parsed.problem);
  } else if (item.address.starts_with(kHealthPrefix)) {
    ParseServerHealth(std::string_view(item.address).substr(kHealthPrefix.size()), item);
    if (item.problem.empty() && semicolon == std::string::npos) item.unit = std::string(item.health->unit);
  } else {
    // An S7 address, or a counter: no node of any server.
    item.addressUnderstood = false;
    item.problem = std::string(kAddressNotUnderstood);
  }

  if (item.problem.empty()) item.problem = FieldProblem(wholeRest, fields, item);
  if (item.problem.empty()) item.problem = fields.rangeProblem;
  return item;
}

std::string IndexRangeOf(const Item& item) {
  if (item.node.element) return std::to_string(*item.node.element);
  if (item.arrayCount == 0) return {};
  if (item.arrayCount == 1) return "0";
  return "0:" + std::to_string(item.arrayCount - 1);
}

std::string ItemSortKey(std::string_view line) {
  std::string_view rest = Mid(line, 4, kMaxValueLength);
  const std::size_t colon = rest.find(':');
  const std::string_view number =
      colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon);
  const std::string padded = "00000000" + std::string(number);
  return padded.substr(padded.size() - kSortKeyLength);
}

bool ReadsBefore(const Item& a, const std::string& aKey, const Item& b, const std::string& bKey) {
  const ReadingRank aRank = RankOf(a);
  const ReadingRank bRank = RankOf(b);
  if (aRank != bRank) return aRank < bRank;
  // Bytes compare as unsigned values. Lines that agree in their first 99
  // characters give the same item, so comparing the cut lines orders them as
  // comparing the whole lines would.
  if (aRank == ReadingRank::NotUnderstood) return a.line < b.line;
  if (aRank == ReadingRank::Nodes) return false;
  if (aRank == ReadingRank::Health) {
    const std::size_t aPlace = HealthPlace(a);
    const std::size_t bPlace = HealthPlace(b);
    return std::tie(aPlace, a.line) < std::tie(bPlace, b.line);
  }
  if (a.area == ItemArea::Counter) return std::tie(aKey, a.line) < std::tie(bKey, b.line);
  return std::tie(a.block, a.offset, a.bit, a.line) < std::tie(b.block, b.offset, b.bit, b.line);
}

}  // namespace tolvimark
