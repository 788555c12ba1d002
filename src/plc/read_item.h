// read_item.h -- reading the run's items from the PLC and writing each as a
// channel or an error record.
#pragma once

#include <vector>

struct Item;
class TS7Client;

/// How a run asks the PLC for its items.
enum class RequestMode {
  Combined,  ///< as few requests as the PDU allows
  Single,    ///< one item per request
};

/// Reads, traces, decodes and writes every item, in order. A counter number
/// that cannot be converted throws ConversionError at its turn, after the
/// items before it are written.
void ReadItems(TS7Client& client, const std::vector<Item>& items, RequestMode mode);

/// Reads one item in a request of its own and writes it.
void ReadItem(TS7Client& client, const Item& item);
