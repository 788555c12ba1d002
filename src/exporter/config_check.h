// config_check.h -- --config.check: everything the exporter reads at start
// (the profiles, the web configuration with its TLS files, the auth file)
// loaded as a start would load it, and what is wrong with it, without
// listening anywhere.
#pragma once

#include <string>
#include <vector>

#include "exporter/flags.h"

namespace tolvimark {

namespace exporter {

struct CheckReport {
  std::vector<std::string> loaded;    ///< what loaded, one line each
  std::vector<std::string> warnings;  ///< what a start would log and go on after
  std::vector<std::string> faults;    ///< what a start would refuse, or leave out

  bool Passed() const { return faults.empty(); }
};

CheckReport CheckConfiguration(const ExporterFlags& flags);

}  // namespace exporter

}  // namespace tolvimark
