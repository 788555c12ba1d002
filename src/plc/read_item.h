// read_item.h -- reading one item from the PLC and writing it as a channel.
#pragma once

struct Item;
class TS7Client;

/// Reads, traces, decodes and writes one item: its channel, or its error
/// record. A counter number that cannot be converted throws ConversionError.
void ReadItem(TS7Client& client, const Item& item);
