// dialect.h -- the three result-document dialects a sensor can speak.
#pragma once

/// Which document the monitor reads; fixed per executable, before the first
/// line is written.
enum class OutputDialect {
  Xml,               ///< PRTG's EXE/XML result document
  MessageStatistic,  ///< "Message." and "Statistic." line pairs
  ConText,           ///< one "ConText." line per channel
};
