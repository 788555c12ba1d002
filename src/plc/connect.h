// connect.h -- opening the run's connection to the PLC.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/profile_header.h"
#include "plc/check_result.h"

namespace tolvimark {

class PlcConnection;

/// Connects `connection` to the PLC of `settings`, the LOGO! way (TSAPs) for a
/// LOGO!, else the S7 way (rack and slot, one retry), on its port and
/// timeout; once connected, sends its password. True when the connection
/// stands; a failure is already reported.
bool ConnectPlc(PlcConnection& connection, const ConnectionSettings& settings, const PlcReport& report);

/// Four hexadecimal characters to 0..65535. After a leading "$" the next four
/// characters count; without one, a text of another length than four gives
/// 0, as do fewer than four after the "$". A character that is no hex digit
/// counts as 0.
int ParseHexWord(std::string_view text);

/// A TSAP written "HH.LL" as its 16-bit value; 0 for a text too short.
std::uint16_t TsapValue(std::string_view text);

}  // namespace tolvimark
