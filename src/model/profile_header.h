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

/// How the PLC is read: S7 by absolute addresses, or OPC UA by name
/// ("SPS-Proto..: OPC UA").
enum class Protocol { S7, OpcUa };

/// How an OPC UA secure channel protects its messages ("UA-Security: ").
enum class UaSecurityMode { None, Sign, SignAndEncrypt };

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
  std::string protocolText;              ///< "OPC UA" reads over OPC UA; empty or "S7": S7
  std::string uaSecurityText;            ///< "None" (or empty), "Sign", "SignAndEncrypt"
  std::string uaPolicyText;              ///< the security policy's name, "Basic256Sha256"
  std::string uaUser;                    ///< the user name; empty: anonymous
  std::string uaPassword;                ///< its password. Never shown
  std::string uaCertificateText;         ///< the client's certificate file
  std::string uaKeyText;                 ///< the client's private key file
  std::string uaTrustText;               ///< a folder of trusted server certificates
  std::string uaServerText;              ///< the server certificate's SHA-1 thumbprint
};

/// A profile as read: its header and its selected item lines, in reading
/// order.
struct Profile {
  ProfileHeader header;
  std::vector<Item> items;
};

/// The OPC UA lines checked: the secure channel and the user's token. Files
/// are absolute, or relative to the profile's folder made so.
struct UaSettings {
  UaSecurityMode mode = UaSecurityMode::None;
  /// The security policy's name ("Basic256Sha256", "Aes128_Sha256_RsaOaep",
  /// "Aes256_Sha256_RsaPss"); empty with mode None and no UA-Policy line.
  std::string policy;
  std::string user;             ///< empty: anonymous
  std::string password;         ///< never shown
  std::string certificateFile;  ///< the client's certificate (DER or PEM); empty: none
  std::string keyFile;          ///< its private key (PEM or DER); empty: none
  std::string trustFolder;      ///< trusted server certificates; empty: none
  /// The server certificate's SHA-1 thumbprint, 40 hex digits in capitals
  /// without separators; empty: none.
  std::string thumbprint;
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
  std::int32_t port = 102;               ///< TCP port (4840 by default with OPC UA)
  std::int32_t timeoutMs = 0;            ///< 0: Snap7's own bounds are kept
  std::string password;                  ///< empty: none
  RequestMode requestMode = RequestMode::Combined;
  Protocol protocol = Protocol::S7;
  UaSettings ua;                         ///< with Protocol::OpcUa
};

}  // namespace tolvimark
