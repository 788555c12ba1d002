// tolvimark-reference-client: the Snap7 calls of one sensor run and nothing else,
// as the baseline the sensor's run time is measured against.
//
//   tolvimark-reference-client ADDRESS N
//
// Connects to the PLC at ADDRESS (rack 0, slot 2, as a PG), asks for the PDU
// length and the PLC's clock, reads counters 1..N one request each, and
// disconnects. Exit 0 when every call succeeded, 1 otherwise (the failing call
// and Snap7's error text on stderr), 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "snap7_libmain.h"

namespace {

bool Check(int result, const char* call) {
  if (result == 0) return true;
  char text[256] = "";
  Cli_ErrorText(result, text, sizeof text);
  std::fprintf(stderr, "tolvimark-reference-client: %s failed: 0x%08X%s\n", call, unsigned(result), text);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long count = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
  if (argc != 3 || *end != '\0' || count < 0 || count > 65535) {
    std::fprintf(stderr, "usage: tolvimark-reference-client ADDRESS N   (reads counters 1..N)\n");
    return 2;
  }

  S7Object client = Cli_Create();
  bool ok = Check(Cli_SetConnectionType(client, 1), "Cli_SetConnectionType") &&
            Check(Cli_ConnectTo(client, argv[1], 0, 2), "Cli_ConnectTo");
  if (ok) {
    int requested = 0, negotiated = 0;
    ok = Check(Cli_GetPduLength(client, requested, negotiated), "Cli_GetPduLength");
    tm clock{};
    ok = ok && Check(Cli_GetPlcDateTime(client, clock), "Cli_GetPlcDateTime");
    unsigned char value[2];
    for (long n = 1; ok && n <= count; ++n) ok = Check(Cli_CTRead(client, int(n), 1, value), "Cli_CTRead");
    Cli_Disconnect(client);
  }
  Cli_Destroy(client);
  return ok ? 0 : 1;
}
