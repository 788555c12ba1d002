// profile.h -- the profile file: its header lines fill the run's PLC fields,
// its selected item lines become the run's items, in reading order.
#pragma once

#include <string>
#include <string_view>

#include "core/item.h"
#include "profile/item_line.h"

/// Empties the item table.
void PrepareItemTable();

/// Reads the profile at profilePath: header fields, the selected item lines
/// in reading order (ReadsBefore), and the normalised PLC type. Throws
/// platform::IoError when the file cannot be read.
void ReadProfile();

/// The start-up error of a profile whose parameters CheckProfile refuses.
inline constexpr std::string_view kParametersInvalid = "Error 1007: Profile Parameters invalid...";

/// False (Error 1007) when address, rack or slot is missing; otherwise
/// converts rack and slot (throwing ConversionError on a malformed one),
/// resolves the PLC kind and the request mode, then converts the optional
/// port and timeout the same way and checks the password's length. False
/// when rack or slot (of an S7 connection), port, timeout or password is out
/// of range; otherwise true.
bool CheckProfile();

/// Takes one profile line: stores a header value or adds a selected item.
void TakeProfileLine(std::string_view line);

/// Splits profile bytes into lines as they arrive and hands each to
/// TakeProfileLine: LF ends a line, every CR is dropped, Ctrl-Z ends the file.
class ProfileLines {
 public:
  /// Takes the next bytes of the file; false once a Ctrl-Z has ended it.
  bool Feed(std::string_view bytes);
  /// Takes the last line when the file does not end with LF.
  void Finish();

 private:
  std::string line_;
  bool ended_ = false;
};

/// Puts the items taken so far into reading order and normalises the PLC type.
void FinishProfile();

/// True when the line is an item line that `selection` picks.
bool IsSelectedItem(std::string_view line, std::string_view selection);
