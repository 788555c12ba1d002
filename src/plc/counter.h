// counter.h -- reading one counter of the PLC's counter area and writing it
// as a channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Reads, traces, decodes and writes the counter of one item text, such as
/// "Z12:Pieces;pcs" (the item line from its third character on).
void ReadCounterItem(std::string_view itemText);

/// The dump of a counter's two bytes: "01 2C " and then " .." up to 42 characters.
std::string HexText(std::uint8_t high, std::uint8_t low);

/// Channel name and unit of an item text.
struct ChannelLabel {
  std::string name;
  std::string unit;
};

/// Splits an item text into channel name and unit; `bcd` when it carries ";Bcd".
ChannelLabel SplitItemText(std::string_view itemText, bool bcd);
