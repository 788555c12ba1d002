// dialect.h -- the result-document dialects a sensor can speak.
#pragma once

/// Which document the monitor reads; fixed per executable, before the first
/// line is written.
enum class OutputDialect {
  Xml,               ///< PRTG's EXE/XML result document
  MessageStatistic,  ///< "Message." and "Statistic." line pairs
  ConText,           ///< one "ConText." line per channel
  Nagios,            ///< a Nagios plugin's status line, performance data and long output
  Prometheus,        ///< Prometheus text exposition format 0.0.4
  Json,              ///< one JSON object
};
