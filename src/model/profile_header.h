// profile_header.h -- what a profile says: its header lines as it writes
// them, the connection they describe once checked, and its selected items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/item.h"

namespace tolvimark {

/// How the PLC is addressed: by rack and slot, or a LOGO! by its TSAPs.
enum class PlcKind {
  S7,    ///< any SPS-Type but exactly "LOGO!"
  Logo,  ///< "LOGO!"
};

/// How the items are read: in as few requests as the PDU allows, or one
/// request each ("SPS-Request: Single").
enum class RequestMode { Combined, Single };

/// The header lines of a profile, each value as the profile writes it (cut
/// to 99 characters); the last line of a key wins.
struct ProfileHeader {
  std::string ipAddress;                 ///< the PLC's network address
  std::string rackText;                  ///< rack as the profile writes it
  std::string slotText;                  ///< slot as the profile writes it
  std::string plcType;                   ///< "LOGO!" selects the TSAP connection; "S7 - x" reads "S7-x"
  std::string localTsapText;             ///< LOGO! local TSAP, "HH.LL"
  std::string remoteTsapText;            ///< LOGO! remote TSAP, "HH.LL"
  std::string portText;                  ///< TCP port; empty: 102
  std::string timeoutText;               ///< timeout in ms; empty: Snap7's own
  std::string password;                  ///< the CPU's protection password; empty: none. Never shown
  std::string profileName;               ///< the profile's own name, for the trace
  std::string description;               ///< text of the closing description
  std::string requestModeText;           ///< "Single": one item per request; else combined
  std::string onErrorText;               ///< "Channel": PRTG counts item errors in a channel
  std::uint16_t connectionTypeCode = 1;  ///< 1 PG, 2 OP, 3 S7 Basic, 0 unknown
};

/// A profile as read: its header and its selected item lines, in reading
/// order.
struct Profile {
  ProfileHeader header;
  std::vector<Item> items;
};

/// The header checked and converted: how the run reaches its PLC.
struct ConnectionSettings {
  std::string address;                   ///< the PLC's network address
  PlcKind kind = PlcKind::S7;
  std::uint16_t connectionTypeCode = 1;  ///< the S7 way's connection type
  std::int32_t rack = 0;
  std::int32_t slot = 0;
  std::string localTsap;                 ///< the LOGO! way's TSAPs, "HH.LL"
  std::string remoteTsap;
  std::int32_t port = 102;               ///< TCP port
  std::int32_t timeoutMs = 0;            ///< 0: Snap7's own bounds are kept
  std::string password;                  ///< empty: none
  RequestMode requestMode = RequestMode::Combined;
};

}  // namespace tolvimark
