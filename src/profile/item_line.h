// item_line.h -- which profile lines are items, and what an item line says:
// the address it reads, its channel name and unit, and its type marker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/item.h"

namespace tolvimark {

/// True for an item line: "* Z" and a digit (a counter), or "* " and an
/// address without blanks, ended by ":", that starts like one of the other
/// forms ("DB" and a digit, "T" and a digit, or one of V M E I A Q followed by
/// a digit or by B, W or D and a digit).
bool IsItemLine(std::string_view line);

/// True for an item line of an OPC UA profile: "* " and a symbol or a
/// NodeId in braces with a ":" after it (NodeAddressLength), a health value
/// ("* CPU.", an address without blanks and its ":"), or any line that is an
/// item line of an S7 profile (whose address an OPC UA profile does not
/// understand).
bool IsNodeItemLine(std::string_view line);

/// An item line of an OPC UA profile parsed into its item: a node (area
/// Node), a health value of the server (area Cpu), or an address not
/// understood. Name, unit, ranges and the array field ("[1..8]", "[8]") as
/// for an S7 item, the name up to the first ";" after the address; no type
/// marker, for the server gives the type. One item per line: an array's
/// elements are the server's.
Item ParseNodeLine(std::string_view line, bool wholeCharacters = false);

/// The IndexRange an OPC UA item reads its node with: its element ("2"),
/// the elements its array field counts ("0:7"; "0" for one), or none ("").
std::string IndexRangeOf(const Item& item);

/// An item line parsed into the item it reads and the channel it writes.
/// The line is cut to its first 99 characters for its name and unit (with
/// `wholeCharacters`, never inside a UTF-8 character); its markers and
/// further fields count wherever the whole line has them.
/// For an array line, the line's item before it is made into elements: its
/// address, name and size are the first element's, without the index.
Item ParseItemLine(std::string_view line, bool wholeCharacters = false);

/// The indices an array marker gives: `count` elements from index `first`
/// ("Real[8]": 0 and 8, "Real[1..8]": 1 and 8).
struct ArrayBounds {
  std::int32_t first = 0;
  std::uint32_t count = 0;
};

/// An item line parsed: its item, and its bounds when its marker has a count.
struct ItemLine {
  Item item;
  std::optional<ArrayBounds> array;
};

/// ParseItemLine, with an array marker's bounds.
ItemLine ParseLine(std::string_view line, bool wholeCharacters = false);

/// The elements of an array line's item: each an item of its own, its
/// address the element's (elements of one byte packed, larger ones each
/// on an even byte, bits 8 to a byte from the line's bit on), its channel
/// name the line's with the element's index appended ("Zone[1]").
std::vector<Item> ArrayElements(const Item& line, ArrayBounds array);

/// The items a selected line reads: its item, or an array's elements. An
/// array line with a problem is one item, the line's own record.
std::vector<Item> ItemsOfLine(std::string_view line, bool wholeCharacters = false);

/// The 8-character sort key of a counter line: its counter number text
/// padded with leading zeros, or its last 8 characters when longer.
std::string ItemSortKey(std::string_view line);

/// True when `a` is read before `b`: counters first (by sort key, then by
/// line), then timers, data blocks, merkers, inputs and outputs, each by
/// number or byte and bit, then by line; lines whose address is not
/// understood last.
bool ReadsBefore(const Item& a, const std::string& aKey, const Item& b, const std::string& bKey);

}  // namespace tolvimark
