// ua_reply_driver.cpp -- the fuzz target's client calls against a real
// server: make_ua_reply_seeds.py runs it through a recording relay to make
// the seeds. Prints how many calls succeeded in a row; exit 0 when all did.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ua_replies.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s ENDPOINT [--user]\n", argv[0]);
    return 2;
  }
  const bool withUser = argc == 3 && std::string(argv[2]) == "--user";
  const int steps = ExerciseUaClient(argv[1], withUser, 3000, true);
  std::printf("%d\n", steps);
  return steps == static_cast<int>(UaStep::Read) ? 0 : 1;
}
