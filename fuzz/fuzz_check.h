// fuzz_check.h -- what every fuzz target uses to stop on a broken rule: it
// names the rule and traps, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                        \
    }                                                                                          \
  } while (0)
