// trace.h -- the trace of a run: one time-stamped line per event, written
// only when the argument text asks for it. The run owns its Trace and hands
// it to everything that traces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/text.h"

namespace tolvimark {

/// The argument that switches the trace on; it is found anywhere in the
/// argument text.
inline constexpr std::string_view kTraceSwitch = "Profiler.Prf";

/// The trace file's name in the base directory.
inline constexpr std::string_view kTraceFileName = "Profiler.Trc";

/// Where a run's trace lines go: nowhere (the trace is off), into a file,
/// or into a buffer in memory.
class Trace {
 public:
  /// Off: every line is dropped.
  Trace();
  ~Trace();
  Trace(Trace&&) noexcept;
  Trace& operator=(Trace&&) noexcept;

  /// A trace that keeps its lines in Text().
  static Trace Buffered();

  /// Creates (or empties) the file at `path` and writes the lines there from
  /// now on. False when it cannot; the trace stays as it was.
  bool OpenFile(const std::string& path);

  /// Writes "hh:mm:ss message" and CR LF while the trace is on, the local
  /// time from a clock set when the trace began (platform::LocalClock).
  void Write(std::string_view message);

  /// Ends the trace: a file is closed (throwing platform::IoError when that
  /// fails); the trace is off afterwards, a buffer keeps its text.
  void Close();

  /// True while lines are written.
  bool IsOn() const { return mode_ != Mode::Off; }

  /// The lines a buffered trace holds.
  const std::string& Text() const { return buffer_; }

 private:
  enum class Mode { Off, File, Buffer };
  Mode mode_ = Mode::Off;
  std::unique_ptr<platform::ExclusiveFile> file_;
  std::optional<platform::LocalClock> clock_;  // while on
  DateTime stampTime_;                         // the second `stamp_` shows
  std::string stamp_;                          // "hh:mm:ss " of the last line
  std::string buffer_;
};

/// One trace line, without its line end: the time, one blank, the message.
std::string TraceLine(const DateTime& time, std::string_view message);

}  // namespace tolvimark
