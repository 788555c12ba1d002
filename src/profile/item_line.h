// item_line.h -- which profile lines are items, and what an item line says:
// the address it reads, its channel name and unit, and its type marker.
#pragma once

#include <string>
#include <string_view>

#include "model/item.h"

namespace tolvimark {

/// True for an item line: "* Z" and a digit (a counter), or "* " and an
/// address without blanks, ended by ":", that starts like one of the other
/// forms ("DB" and a digit, "T" and a digit, or one of V M E I A Q followed by
/// a digit or by B, W or D and a digit).
bool IsItemLine(std::string_view line);

/// An item line parsed into the item it reads and the channel it writes.
/// The line is cut to its first 99 characters for its name and unit (with
/// `wholeCharacters`, never inside a UTF-8 character); its markers and
/// further fields count wherever the whole line has them.
Item ParseItemLine(std::string_view line, bool wholeCharacters = false);

/// The 8-character sort key of a counter line: its counter number text
/// padded with leading zeros, or its last 8 characters when longer.
std::string ItemSortKey(std::string_view line);

/// True when `a` is read before `b`: counters first (by sort key, then by
/// line), then timers, data blocks, merkers, inputs and outputs, each by
/// number or byte and bit, then by line; lines whose address is not
/// understood last.
bool ReadsBefore(const Item& a, const std::string& aKey, const Item& b, const std::string& bKey);

}  // namespace tolvimark
