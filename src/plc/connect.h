// connect.h -- opening the run's connection to the PLC.
#pragma once

#include <cstdint>
#include <string_view>

class TS7Client;

/// Connects `client` to the profile's PLC, the LOGO! way (TSAPs) for a PLC
/// type of exactly "LOGO!", else the S7 way (rack and slot, one retry), on the
/// profile's port and timeout; once connected, sends the profile's password.
/// True when the connection stands; a failure is already reported.
bool ConnectPlc(TS7Client& client);

/// A TSAP written "HH.LL" as its 16-bit value; 0 for a text too short.
std::uint16_t TsapValue(std::string_view text);
