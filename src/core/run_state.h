// run_state.h -- RunState, the one record of a run that every part of the
// sensor reads and writes, and the run's constants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/item.h"
#include "core/profile_header.h"
#include "core/trace.h"
#include "core/version.h"
#include "platform/platform.h"

/// Program name and version date; shown in the trace only, with kVersion,
/// which the build takes from the project's version.
inline constexpr std::string_view kProgramName = "Tolvimark";
inline constexpr std::string_view kVersionDate = "18.01.22";

// Every field's initial value stands beside it; InitRunState() restores them all.
struct RunState {
  /* Start-up */
  std::string argumentText;                    ///< command-line arguments 1 to 5, joined
  std::string baseDirectory;                   ///< where the profile and the trace file live
  std::string profilePath;                     ///< the profile file's path
  std::string profileFile;                     ///< the profile as argument 1 names it
  std::string selection;                       ///< which item lines of the profile to report
  bool cutsWholeCharacters = false;            ///< the document is UTF-8: texts are cut between characters

  /* Trace */
  Trace trace;  ///< off until the argument text asks for it

  /* Profile header */
  std::string ipAddress;                 ///< the PLC's network address
  std::string rackText;                  ///< rack as the profile writes it
  std::string slotText;                  ///< slot as the profile writes it
  std::string plcType;                   ///< "LOGO!" selects the TSAP connection
  std::string localTsapText;             ///< LOGO! local TSAP, "HH.LL"
  std::string remoteTsapText;            ///< LOGO! remote TSAP, "HH.LL"
  std::string portText;                  ///< TCP port as the profile writes it; empty: 102
  std::string timeoutText;               ///< timeout in ms as the profile writes it; empty: Snap7's own
  std::string password;                  ///< the CPU's protection password; empty: none. Never shown
  std::string profileName;               ///< the profile's own name, for the trace
  std::string description;               ///< text of the closing description
  std::string requestModeText;           ///< "Single": one item per request; else combined
  std::uint16_t connectionTypeCode = 1;  ///< 1 PG, 2 OP, 3 S7 Basic, 0 unknown
  std::int32_t rack = 0;                 ///< converted rack
  std::int32_t slot = 0;                 ///< converted slot
  std::int32_t port = 102;               ///< converted TCP port
  std::int32_t timeoutMs = 0;            ///< converted timeout; 0: Snap7's own bounds are kept
  PlcKind plcKind = PlcKind::S7;         ///< from plcType, when the profile is checked
  RequestMode requestMode = RequestMode::Combined;  ///< from requestModeText, when the profile is checked

  /* Items: every selected item line, in reading order once the profile is read */
  std::vector<Item> items;
};

/// The run of this process.
extern RunState g_run;

/// Gives every field of g_run its initial value.
void InitRunState();
