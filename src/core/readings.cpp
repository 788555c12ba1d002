// readings.cpp -- a channel reading and its state.
#include "core/readings.h"

ChannelReading ReadingOf(const Item& item, const Value& value, std::string_view valueLookup) {
  return {&item, value, valueLookup, StateOf(item.thresholds, NumberOf(value)), {}};
}
