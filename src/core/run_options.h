// run_options.h -- what a run takes from its command line and its place.
#pragma once

#include <string>

#include "core/dialect.h"

namespace tolvimark {

struct RunOptions {
  std::string argumentText;                    ///< command-line arguments 1 to 5, joined
  std::string baseDirectory;                   ///< where the profile and the trace file live
  std::string profilePath;                     ///< the profile file's path
  std::string profileFile;                     ///< the profile as argument 1 names it
  std::string selection;                       ///< which item lines of the profile to report
  OutputDialect dialect = OutputDialect::Xml;  ///< document dialect, fixed by the executable
};

}  // namespace tolvimark
