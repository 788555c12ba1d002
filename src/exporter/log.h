// log.h -- the exporter's log on standard error: one line per event, in
// logfmt or JSON; one lock around the writes, so lines from several threads
// never mix.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "exporter/flags.h"

namespace tolvimark {

namespace exporter {

using LogField = std::pair<std::string_view, std::string_view>;

/// One line with its line end: ts, level, msg, then the fields in order.
std::string LogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                    std::string_view message, std::initializer_list<LogField> fields);

/// "2027-01-04T13:00:00.000Z".
std::string Rfc3339Millis(std::chrono::system_clock::time_point time);

class Logger {
 public:
  /// Writes to standard error unless `write` is given.
  Logger(LogLevel level, LogFormat format, std::function<void(std::string_view)> write = {});

  bool Enabled(LogLevel level) const { return level >= level_; }
  void Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {});

 private:
  LogLevel level_;
  LogFormat format_;
  std::function<void(std::string_view)> write_;
  std::mutex mutex_;
};

}  // namespace exporter

}  // namespace tolvimark
