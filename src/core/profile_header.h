// profile_header.h -- what a profile's header lines say about the PLC and how
// to reach it.
#pragma once

/// How the PLC is addressed: by rack and slot, or a LOGO! by its TSAPs.
enum class PlcKind {
  S7,    ///< any SPS-Type but exactly "LOGO!"
  Logo,  ///< "LOGO!"
};

/// How the items are read: in as few requests as the PDU allows, or one
/// request each ("SPS-Request: Single").
enum class RequestMode { Combined, Single };
