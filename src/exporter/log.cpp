// log.cpp -- logfmt and JSON lines.
#include "exporter/log.h"

#include <cstdio>
#include <ctime>

namespace tolvimark {

namespace exporter {

namespace {

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      break;
  }
  return "error";
}

// Escapes for a quoted logfmt or JSON string; JSON wants control
// characters as \u00XX, logfmt reads the same.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char code[7];
      std::snprintf(code, sizeof code, "\\u%04x", u);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string LogfmtValue(std::string_view value) {
  bool plain = !value.empty();
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '=' || c == '"' || c == '\\' || u < 0x20 || u == 0x7F) plain = false;
  }
  return plain ? std::string(value) : "\"" + Escaped(value) + "\"";
}

}  // namespace

std::string Rfc3339Millis(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::string LogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                    std::string_view message, std::initializer_list<LogField> fields) {
  const std::string ts = Rfc3339Millis(time);
  std::string line;
  if (format == LogFormat::Json) {
    line = "{\"ts\":\"" + ts + "\",\"level\":\"" + std::string(LevelName(level)) + "\",\"msg\":\"" +
           Escaped(message) + "\"";
    for (const auto& [key, value] : fields) line += ",\"" + Escaped(key) + "\":\"" + Escaped(value) + "\"";
    return line + "}\n";
  }
  line = "ts=" + ts + " level=" + std::string(LevelName(level)) + " msg=\"" + Escaped(message) + "\"";
  for (const auto& [key, value] : fields) line += " " + std::string(key) + "=" + LogfmtValue(value);
  return line + "\n";
}

Logger::Logger(LogLevel level, LogFormat format, std::function<void(std::string_view)> write)
    : level_(level), format_(format), write_(std::move(write)) {
  if (!write_) {
    write_ = [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    };
  }
}

void Logger::Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields) {
  if (!Enabled(level)) return;
  const std::string line = LogLine(format_, std::chrono::system_clock::now(), level, message, fields);
  const std::lock_guard lock(mutex_);
  write_(line);
}

}  // namespace exporter

}  // namespace tolvimark
