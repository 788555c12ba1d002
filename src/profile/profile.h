// profile.h -- the profile file: its header lines and its selected item
// lines, in reading order, and the check of the header that gives the run
// its connection settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/profile_header.h"
#include "profile/item_line.h"

namespace tolvimark {

/// Splits profile bytes into lines as they arrive and takes each: LF ends a
/// line, every CR is dropped, Ctrl-Z ends the file. A header line stores its
/// value, an item line that `selection` picks becomes an item; with
/// `wholeCharacters` (the UTF-8 documents) texts are cut between characters,
/// never inside one.
class ProfileReader {
 public:
  ProfileReader(std::string selection, bool wholeCharacters);

  /// Takes the next bytes of the file; false once a Ctrl-Z has ended it.
  bool Feed(std::string_view bytes);
  /// Takes the last line when the file does not end with LF, puts the items
  /// into reading order (ReadsBefore) and normalises the PLC type. The
  /// reader is used up.
  Profile Finish();

 private:
  void TakeLine(std::string_view line);

  std::string selection_;
  bool wholeCharacters_;
  std::string line_;
  bool ended_ = false;
  Profile profile_;
  /// The items the lines give if the profile reads over OPC UA, which its
  /// SPS-Proto line, wherever it stands, decides when the file is finished.
  std::vector<Item> nodeItems_;
};

/// Reads the profile file at `path` with a ProfileReader. Throws
/// platform::IoError when the file cannot be read.
Profile ReadProfile(const std::string& path, std::string_view selection, bool wholeCharacters);

/// The profile whose file holds `text`, read as ReadProfile reads it.
Profile ParseProfile(std::string_view text, std::string_view selection, bool wholeCharacters);

/// The start-up error of a profile whose parameters CheckProfile refuses.
inline constexpr std::string_view kParametersInvalid = "Error 1007: Profile Parameters invalid...";

/// The protocol a header chooses: OPC UA for "SPS-Proto..: OPC UA" exactly,
/// S7 for every other.
Protocol ProtocolOf(const ProfileHeader& header);

/// A header checked: its settings, or why it has none. The S7 lines' faults
/// have no problem of their own (Error 1007 says it all, as it always has);
/// every later line's names the line: "UA-Policy..: \"Basic128\" is no
/// security policy (...)".
struct HeaderCheck {
  std::optional<ConnectionSettings> settings;
  std::string problem;
};

/// Checks the header and converts it into the settings. First the S7 lines
/// as they always were: nothing when address, rack or slot is missing;
/// otherwise converts rack and slot (throwing ConversionError on a malformed
/// one), resolves the PLC kind and the request mode, then converts the
/// optional port and timeout the same way and checks the password's length;
/// nothing when rack or slot (of an S7 connection), port, timeout or
/// password is out of range. With OPC UA rack, slot and the S7 password are
/// neither required nor read, and the port defaults to 4840. Then the
/// protocol, and with OPC UA the lines of its security: UA-Security,
/// UA-Policy, UA-User and UA-Password, UA-Cert, UA-Key, UA-Trust and
/// UA-Server, in this order; the first fault decides. A certificate, key
/// or trust folder that is no absolute path is made one in
/// `baseDirectory`, the profile's folder (none: kept as written).
HeaderCheck CheckHeader(const ProfileHeader& header, std::string_view baseDirectory);

/// The start-up error of a header CheckHeader refuses: kParametersInvalid,
/// and its problem after a blank when it has one.
std::string ParametersInvalidMessage(const HeaderCheck& check);

/// CheckHeader's settings, with files as the profile writes them; for
/// callers that need neither the problem's text nor the files.
std::optional<ConnectionSettings> CheckProfile(const ProfileHeader& header);

/// True when the line is an item line of a profile of `protocol` that
/// `selection` picks.
bool IsSelectedItem(std::string_view line, std::string_view selection, Protocol protocol = Protocol::S7);

}  // namespace tolvimark
