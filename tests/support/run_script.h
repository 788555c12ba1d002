// run_script.h -- a run as its document writer sees it, record by record,
// handed to a dialect's writer in the order a run hands it: the writers'
// tests drive the writers with it and compare what they wrote with the
// documents they spell out. It is never the source of an expected document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dialect.h"
#include "model/error_kind.h"
#include "model/value.h"

namespace tolvimark::testing_support {

/// One record a run hands its writer.
struct ScriptRecord {
  enum class Kind { Channel, Identity, Text, Error, Description };
  Kind kind = Kind::Channel;
  std::string line;     ///< a channel's, the identity's or a text's item line
  Value value;          ///< a channel's value
  /// An error's or the description's text; the identity's order number; a
  /// text the PLC holds; a channel's stamp beside its number.
  std::string text;
  std::string detail;   ///< the identity's firmware
  std::string channel;  ///< an item's error: its channel
  ErrorKind errorKind = ErrorKind::PlcError;  ///< an error's kind
};

/// A channel of the item `itemLine` reads, with `value`, and for a point in
/// time or a time of day its `stamp` ("2024-05-17T08:30:00.250").
ScriptRecord ChannelOf(std::string itemLine, Value value, std::string stamp = {});
/// A text the PLC holds, in UTF-8, read by `itemLine`.
ScriptRecord TextOf(std::string itemLine, std::string text);
/// An error record of the run, or with `channel` an item's, of `kind`.
ScriptRecord ErrorOf(std::string text, std::string channel = {}, ErrorKind kind = ErrorKind::PlcError);
ScriptRecord DescriptionOf(std::string text);
ScriptRecord IdentityOf(std::string itemLine, std::string orderNumber, std::string firmware);

/// A whole run: its records in order and how it ends.
struct RunScript {
  RunScript() = default;
  explicit(false) RunScript(std::vector<ScriptRecord> records, bool connectionFailed = false)
      : records(std::move(records)), connectionFailed(connectionFailed) {}

  std::vector<ScriptRecord> records;
  bool connectionFailed = false;
  std::string abort;         ///< not empty: the run ends with this abort record
  std::string startupError;  ///< not empty: the run ended before its document began
  std::string selection = "All";  ///< the selection the arguments name

  /// The channels among the records.
  std::size_t Channels() const;
};

/// A run that ended before its document began with `message`.
RunScript StartupErrorRun(std::string message);

/// A run of every kind of item (a counter, a timer, a REAL, a bit), with
/// its description.
RunScript TypicalRun();

/// What `dialect`'s writer wrote for `run`.
struct Written {
  std::string out;
  int exitStatus = 0;
};

/// What `dialect`'s writer writes when handed `run`; `profile` as argument
/// 1 names it.
Written WriteDocument(OutputDialect dialect, const RunScript& run, std::string_view profile = "Line3.prf");

}  // namespace tolvimark::testing_support
