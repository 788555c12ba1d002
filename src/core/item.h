// item.h -- one selected item line of the profile, parsed once: what to read
// from the PLC and how to show it as a channel.
#pragma once

#include <cstdint>
#include <string>

/// The PLC memory an item reads.
enum class ItemArea {
  Counter,    ///< the counter area, "Z"
  Timer,      ///< the timer area, "T"
  DataBlock,  ///< a data block, "DB" (LOGO! V memory is DB1)
  Merker,     ///< bit memory, "M"
  Input,      ///< process image of the inputs, "E" or "I"
  Output,     ///< process image of the outputs, "A" or "Q"
};

/// How the bytes read are turned into a number.
enum class TypeMarker {
  None,  ///< unsigned binary
  Int,   ///< two's complement
  Real,  ///< IEEE 754 single precision
  Bcd,   ///< binary-coded decimal digits
};

struct Item {
  std::string line;     ///< the item line, cut to its first 99 characters
  std::string address;  ///< from the line's third character up to its first ":", e.g. "Z12"
  std::string name;     ///< the channel name: the line from its third character up to its first ";"
  std::string unit;     ///< the channel's unit; empty for none
  TypeMarker marker = TypeMarker::None;

  ItemArea area = ItemArea::Counter;
  /// The counter number as the line writes it; converted when the item's
  /// turn comes, so that a malformed one ends the run only there.
  std::string numberText;
  int block = 0;             ///< data block number
  std::uint32_t offset = 0;  ///< first byte, or the timer number
  int bit = 0;               ///< bit within the byte
  std::uint32_t size = 0;    ///< bytes to read
};
