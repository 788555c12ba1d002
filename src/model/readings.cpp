// readings.cpp -- a channel reading and its state.
#include "model/readings.h"

namespace tolvimark {

ChannelReading ReadingOf(const Item& item, const Value& value) {
  return {&item, value, StateOf(item.thresholds, value), {}};
}

}  // namespace tolvimark
