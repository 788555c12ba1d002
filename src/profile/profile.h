// profile.h -- the profile file: its header lines and its selected item
// lines, in reading order, and the check of the header that gives the run
// its connection settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
};

/// Reads the profile file at `path` with a ProfileReader. Throws
/// platform::IoError when the file cannot be read.
Profile ReadProfile(const std::string& path, std::string_view selection, bool wholeCharacters);

/// The profile whose file holds `text`, read as ReadProfile reads it.
Profile ParseProfile(std::string_view text, std::string_view selection, bool wholeCharacters);

/// The start-up error of a profile whose parameters CheckProfile refuses.
inline constexpr std::string_view kParametersInvalid = "Error 1007: Profile Parameters invalid...";

/// Nothing (Error 1007) when address, rack or slot is missing; otherwise
/// converts rack and slot (throwing ConversionError on a malformed one),
/// resolves the PLC kind and the request mode, then converts the optional
/// port and timeout the same way and checks the password's length. Nothing
/// when rack or slot (of an S7 connection), port, timeout or password is out
/// of range; otherwise the settings.
std::optional<ConnectionSettings> CheckProfile(const ProfileHeader& header);

/// True when the line is an item line that `selection` picks.
bool IsSelectedItem(std::string_view line, std::string_view selection);

}  // namespace tolvimark
