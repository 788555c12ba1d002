// tolvimark-sim: a simulated S7/LOGO! PLC, or an OPC UA server shaped like an S7-1500, for demos
// and scripts.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/version.h"
#include "sim_formats.h"
#include "simulator.h"
#include "ua_server.h"

using namespace tolvimark;

namespace {

using tolvimark::sim::Options;
using Error = std::optional<std::string>;

// Everything the command line sets.
struct Settings {
  // The S7 options, which also hold what both protocols share (address, port, state, firmware,
  // clock offset, delays). ServeOpcUa copies those into `ua`, so a shared option needs to be
  // parsed into one place only.
  Options options;
  // In seconds, from 1 to 2147483. The OPC UA loop counts it down itself, while the S7 simulator
  // gets it as milliseconds in options.lifetimeMs.
  long lifetimeS = 300;
  // Values from --counter, --timer, --data, --db and the typed values, applied
  // in order after the files, so that they win; each with the function that
  // applies it.
  std::vector<std::pair<Error (*)(std::string_view, Options &), std::string>> values;
  // Only the names, in the order given. They are loaded after the whole command line is parsed,
  // because --opcua, which decides between LoadValueFile and LoadUaValueFile, may come after
  // --counters.
  std::vector<std::string> valueFiles;
  bool help = false;
  bool version = false;
  bool stats = false;
  bool controlStdin = false;
  // OPC UA instead of S7 (--opcua): its own options, and its values from the command line,
  // applied after the files as the S7 ones are.
  bool opcua = false;
  // Tells an explicit --port from the S7 default already in options.port: with --opcua alone the
  // server takes 4840, but with --opcua --port 102 it stays at 102.
  bool portGiven = false;
  // Set by --ua-server-state, so that ServeOpcUa does not overwrite that state with the one
  // derived from --state, whichever of the two came first.
  bool uaStateGiven = false;
  tolvimark::sim::UaOptions ua;
  // The same pairing as `values`, but the functions work on UaOptions. The text is copied because
  // the value handed to an option's function does not outlive the call.
  std::vector<std::pair<Error (*)(std::string_view, tolvimark::sim::UaOptions &), std::string>> uaValues;
};

// A whole non-negative decimal number no larger than `max`.
bool ParseNumber(std::string_view text, long max, long &value) {
  // Parsed into a local, so that `value` keeps what it had when the text is refused.
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // An empty text or one beyond the range of long sets `ec`. "12x" stops at the x, so `end` is
  // short of the text's end. A minus sign parses, which is why v < 0 is tested as well.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) return false;
  value = v;
  return true;
}

// The largest 32-bit signed number, so that a value ParseNumber accepted with this limit can be
// cast to int or std::uint32_t unchanged. --stop-after and --ua-max-nodes-per-read borrow it as a
// plain ceiling for counts.
constexpr long kMaxMs = 2147483647L;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One command-line option: its name, the placeholder of its value in --help
// (nullptr: a switch without a value), its help lines ('\n' between them) and
// what it does with its value, and the protocol it serves. Parsing and --help both come from this
// table.
enum class Serves { kBoth, kS7, kOpcUa };

// A row's function is a plain function pointer, so its lambda captures nothing and reaches its
// target only through the Settings it is handed.
struct OptionRow {
  const char *name;
  // Besides its place in --help this decides the parsing: main() demands a value when it is set
  // and refuses one when it is nullptr.
  const char *value;
  const char *help;
  // Returns the error text, or nullopt when the value was taken. A switch gets an empty view. The
  // view is valid only during the call, so a function that keeps the value must copy it.
  Error (*apply)(std::string_view value, Settings &s);
  // Rows that leave this out are accepted in both modes. main() compares it with --opcua only
  // after all options are parsed, so the function runs even for an option of the wrong protocol.
  Serves serves = Serves::kBoth;
};

// The order here is the order in --help. A name must occur once, since FindOption returns the
// first match.
const OptionRow kOptions[] = {
    {"--address", "ADDR", "IPv4 address to listen on (default 127.0.0.1)",
     [](std::string_view v, Settings &s) -> Error {
       // "--address=" arrives here as an empty value. Nothing else about the address is checked at
       // this point.
       if (v.empty()) return "--address needs an IPv4 address";
       s.options.address = v;
       return std::nullopt;
     }},
    {"--port", "PORT", "TCP port to listen on (default 102, 4840 with --opcua)",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // ParseNumber lets 0 through, so it is refused separately: binding to port 0 would let the
       // system choose a port.
       if (!ParseNumber(v, 65535, n) || n == 0)
         return "--port needs a port number 1 to 65535, not " + Quoted(v);
       s.options.port = static_cast<std::uint16_t>(n);
       s.portGiven = true;
       return std::nullopt;
     }},
    {"--counter", "N=HHHH",
     "counter N (0 to 16777215) holds the bytes HH HH (byte 0,\n"
     "then byte 1), e.g. 12=012C; repeatable; unlisted\n"
     "counters read 00 00",
     [](std::string_view v, Settings &s) -> Error {
       // Only queues the entry. The inner lambda runs after the value files are loaded, so a
       // malformed entry is reported then and not while the options are parsed. It captures
       // nothing, which lets it convert to the function pointer in `values`.
       s.values.emplace_back(
           [](std::string_view entry, Options &o) -> Error {
             int number = 0;
             tolvimark::sim::CounterBytes bytes{};
             if (auto err = tolvimark::sim::ParseCounter(entry, number, bytes)) return err;
             // Overwrites what a file or an earlier --counter gave the same number: after 12=012C
             // and 12=0001 the counter holds 00 01.
             o.counters[number] = bytes;
             return std::nullopt;
           },
           v);
       return std::nullopt;
     }, Serves::kS7},
    {"--timer", "N=HHHH",
     "timer N (0 to 16777215) holds the bytes HH HH (S5TIME),\n"
     "e.g. 5=2127; repeatable; unlisted timers read 00 00",
     [](std::string_view v, Settings &s) -> Error {
       // Like the other value options of S7, it goes into the one shared list, so entries of
       // different kinds that touch the same bytes are applied in command-line order.
       s.values.emplace_back(tolvimark::sim::ApplyTimer, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--data", "ADDR=HEX",
     "the bytes from byte address ADDR on: DBn.N, VN (= DB1.N),\n"
     "MN, EN or IN (inputs), AN or QN (outputs), e.g.\n"
     "DB10.4=41AC0000 sets DB10 bytes 4 to 7; repeatable.\n"
     "M has 256 bytes, E/I and A/Q 128 each, all 00 unless set;\n"
     "a data block is as long as its highest byte set + 1",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyData, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--db", "DBn=LEN",
     "data block n exists with LEN bytes (1 to 65535), 00 unless\n"
     "set by --data (which may make it longer); repeatable",
     [](std::string_view v, Settings &s) -> Error {
       // Queued in the same list as --data, so a --db and a --data for one block are applied in
       // the order they were given.
       s.values.emplace_back(tolvimark::sim::ApplyBlock, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--string", "ADDR=TEXT",
     "a STRING from byte address ADDR (as for --data) on: its\n"
     "maximum length (254, or N with ADDR:N, 1 to 254), its\n"
     "length, TEXT (UTF-8) in Windows-1252, 00 up to N + 2 bytes,\n"
     "e.g. DB10.20:32=Batch 4711; repeatable",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyString, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--wstring", "ADDR=TEXT",
     "a WSTRING from ADDR on: its maximum length (254, or N with\n"
     "ADDR:N, 1 to 16382) and its length as words, TEXT (UTF-8)\n"
     "in UTF-16 units, big-endian, 00 up to 2N + 4 bytes, e.g.\n"
     "DB10.100=Batch 4711; repeatable",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyWString, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--dtl", "ADDR=TIME",
     "a DTL (12 bytes, the weekday computed) from ADDR on, TIME\n"
     "YYYY-MM-DDTHH:MM:SS[.fffffffff] from 1970 to 2262, e.g.\n"
     "DB10.60=2024-05-17T08:30:00.250; repeatable",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyDtl, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--dt", "ADDR=TIME",
     "a DATE_AND_TIME (8 BCD bytes) from ADDR on, TIME\n"
     "YYYY-MM-DDTHH:MM:SS[.mmm] from 1990 to 2089, e.g.\n"
     "DB10.80=2024-05-17T08:30:00.250; repeatable",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyDateAndTime, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--int", "ADDR:S=N",
     "an Int of the size S, B (-128 to 127), W (-32768 to\n"
     "32767) or D (-2147483648 to 2147483647), two's\n"
     "complement, e.g. DB10.4:W=-1200",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyInt, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--bcd", "ADDR:S=N",
     "a Bcd of the size S, B (2 digits), W (4) or D (8), two\n"
     "digits to a byte, e.g. DB10.4:W=1234",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyBcd, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--real", "ADDR=X",
     "a REAL (4 bytes, IEEE 754), X rounded to the nearest,\n"
     "e.g. DB10.0=21.5",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyReal, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--lreal", "ADDR=X",
     "an LREAL (8 bytes, IEEE 754), e.g. DB10.0=1234.5678",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyLReal, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--lint", "ADDR=N",
     "an LINT (8 bytes, signed), e.g. DB10.8=-9000000000",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyLInt, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--ulint", "ADDR=N",
     "a ULINT (8 bytes, 0 to 18446744073709551615)",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyULInt, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--time", "ADDR=MS",
     "a TIME: signed milliseconds as a double word,\n"
     "e.g. DB10.24=-1500",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyTime, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--ltime", "ADDR=MS",
     "an LTIME: MS with up to 6 decimals, stored as signed\n"
     "nanoseconds in 8 bytes, e.g. DB10.28=1500.00025",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyLTime, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--s5time", "ADDR=MS",
     "an S5TIME word: MS (0 to 9990000) as three BCD digits\n"
     "times the smallest time base that holds it exactly,\n"
     "e.g. DB10.36=127000 (21 27)",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyS5Time, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--tod", "ADDR=TIME",
     "a TIME_OF_DAY, TIME HH:MM:SS[.mmm]: milliseconds since\n"
     "midnight as a double word, e.g. DB10.38=08:30:00.250",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyTod, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--date", "ADDR=DATE",
     "a DATE, DATE YYYY-MM-DD from 1990-01-01 to 2169-06-06:\n"
     "the days since 1990-01-01 as a word,\n"
     "e.g. DB10.42=2024-05-17",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyDate, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--char", "ADDR=C",
     "a CHAR: one character (UTF-8) in Windows-1252,\n"
     "e.g. DB10.64=€",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyChar, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--wchar", "ADDR=C",
     "a WCHAR: one character up to U+FFFF as its UTF-16 unit,\n"
     "e.g. DB10.66=ä",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyWChar, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--bool", "ADDR.B=BIT",
     "BIT (0 or 1) at bit B (0 to 7) of ADDR, a list of them\n"
     "from there on, 8 to a byte, e.g. DB10.4.0=1,0,1,1; the\n"
     "other bits keep theirs",
     [](std::string_view v, Settings &s) -> Error {
       s.values.emplace_back(tolvimark::sim::ApplyBool, v);
       return std::nullopt;
     }, Serves::kS7},
    {"--counters", "FILE",
     "read entries from FILE, one per line: N=HHHH or ZN=HHHH\n"
     "(counter N), TN=HHHH (timer N), ADDR=HEX (as --data),\n"
     "DBn=LEN (as --db), or a typed value's word (string, int,\n"
     "bool, ...), a blank and a value as for that option;\n"
     "blank lines and lines starting with '#' are skipped;\n"
     "options given beside it win. With --opcua: lines\n"
     "ua-var ENTRY and ua-status ENTRY, as those options",
     [](std::string_view v, Settings &s) -> Error {
       s.valueFiles.emplace_back(v);
       return std::nullopt;
     }},
    {"--fail", "WHAT",
     "reads of WHAT fail with item not available: N or ZN\n"
     "(counter N), TN (timer N), DBn (every read of data\n"
     "block n) or a byte address as for --data (every read\n"
     "that touches that byte); repeatable",
     [](std::string_view v, Settings &s) -> Error {
       // Recorded at once, not queued like the values, so a malformed entry ends the parsing here.
       // The option's name is put before the error text.
       if (auto err = tolvimark::sim::ApplyFailure(v, s.options)) return "--fail: " + *err;
       return std::nullopt;
     }, Serves::kS7},
    {"--pdu", "N",
     "negotiate a PDU of at most N bytes (240 to 960), e.g. 240\n"
     "as an S7-300 (default: what the client asks for)",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // ParseNumber checks the upper limit and the second test the lower one: 961 fails the
       // first, 239 passes it and fails the second.
       if (!ParseNumber(v, 960, n) || n < 240) return "--pdu needs a PDU length 240 to 960, not " + Quoted(v);
       s.options.pduLength = static_cast<int>(n);
       return std::nullopt;
     }, Serves::kS7},
    {"--single-item-only", nullptr,
     "refuse every read request of more than one item as a\n"
     "whole (function not supported), as an old PLC does",
     [](std::string_view, Settings &s) -> Error {
       s.options.singleItemOnly = true;
       return std::nullopt;
     }, Serves::kS7},
    {"--password", "PW",
     "protect the CPU with the session password PW (1 to 8\n"
     "characters): each connection's reads are refused (access\n"
     "denied) until it has sent PW",
     [](std::string_view v, Settings &s) -> Error {
       // size() counts bytes, so a character that takes two bytes in UTF-8 counts as two of the
       // eight.
       if (v.empty() || v.size() > 8) return "--password needs 1 to 8 characters, not " + Quoted(v);
       s.options.password = v;
       return std::nullopt;
     }, Serves::kS7},
    {"--state", "STATE",
     "the operating state at start: run (default), stop or\nstartup; with --opcua the server state Running,\n"
     "Suspended or NoConfiguration",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyState(v, s.options); }},
    {"--control-stdin", nullptr,
     "read lines run, stop or startup from standard input and\n"
     "switch the operating state to it while running; each\n"
     "switch is confirmed with \"tolvimark-sim state STATE\"",
     [](std::string_view, Settings &s) -> Error {
       // Only a flag. The thread that reads standard input starts after the server has started, so
       // a failed start leaves no thread waiting for input.
       s.controlStdin = true;
       return std::nullopt;
     }},
    {"--cycle-ms", "MIN,MAX", "the shortest and longest scan cycle in ms (default 2,12)",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyCycle(v, s.options); }, Serves::kS7},
    {"--connections", "LIST",
     "connections in use by kind and free resources, KIND=N\n"
     "pairs: pg, op, s7, basic (in use), free, e.g. s7=2,free=12;\n"
     "default pg=1,op=0,s7=0,basic=0,free=14, kinds not named\n"
     "keep theirs",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyConnections(v, s.options); }, Serves::kS7},
    {"--diag", "ID=TIME",
     "a diagnostic buffer entry: event ID in hex, time\n"
     "YYYY-MM-DDTHH:MM:SS[.mmm], e.g. 4302=2024-05-17T08:30:00;\n"
     "repeatable, newest first, at most 10 (default: empty)",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyDiagnostic(v, s.options); }, Serves::kS7},
    {"--order-number", "MLFB",
     "the CPU's order number, up to 20 characters\n(default \"6ES7 315-2EH14-0AB0\"); with --opcua the\n"
     "product name of its BuildInfo (default \"tolvimark-sim\")",
     [](std::string_view v, Settings &s) -> Error {
       // The order number's check comes first and covers both modes. Both targets are filled
       // because --opcua may still follow on the command line.
       if (auto err = tolvimark::sim::ApplyOrderNumber(v, s.options)) return err;
       s.ua.productName = v;
       return std::nullopt;
     }},
    {"--firmware", "VERSION",
     "the CPU's firmware version (default V3.2.6); with --opcua\nthe software version of its BuildInfo",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyFirmware(v, s.options); }},
    {"--refuse-szl", "ID",
     "refuse system status list ID (hex, e.g. 0132) with every\n"
     "index as not available, as an S7-1200 does; repeatable",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyRefusedList(v, s.options); }, Serves::kS7},
    {"--short-szl", "ID",
     "cut the reply of list ID (0011, 0111, 0132, 0222, 0424,\n"
     "00A0 or 01A0) short after 6 bytes of list data; repeatable",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyShortList(v, s.options); }, Serves::kS7},
    {"--clock-offset", "S",
     "the PLC's clock is the host's local time plus S seconds\n"
     "(signed, up to three decimals, e.g. 3600 or -1.5; at most\n"
     "315360000 either way); default 0",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyClockOffset(v, s.options); }},
    {"--read-delay-ms", "MS",
     "answer each read request only after MS ms, once however\n"
     "many items it asks for; the requests of several clients\n"
     "wait side by side",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // The limit kMaxMs makes the cast to int below lossless. Zero is accepted.
       if (!ParseNumber(v, kMaxMs, n))
         return "--read-delay-ms needs a number of milliseconds, not " + Quoted(v);
       s.options.readDelayMs = static_cast<int>(n);
       return std::nullopt;
     }},
    {"--max-connections", "N",
     "accept at most N connections at once (1 to 1024), as a\n"
     "CPU with N connection resources: one more is closed\n"
     "(after 0.2 s); default: no limit",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // The limit comes from kMaxConnections, but the message and the help text spell out 1024,
       // so a change of the constant needs both texts changed too.
       if (!ParseNumber(v, tolvimark::sim::kMaxConnections, n) || n == 0)
         return "--max-connections needs a number of connections from 1 to 1024, not " + Quoted(v);
       s.options.maxConnections = static_cast<int>(n);
       return std::nullopt;
     }, Serves::kS7},
    {"--stop-after", "K",
     "answer K item reads, then drop every client and stop\n"
     "listening (the next read gets no answer); the tool\n"
     "itself runs on until its lifetime ends",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // A count of reads, for which kMaxMs is merely the upper limit. Zero passes, unlike for
       // --max-connections.
       if (!ParseNumber(v, kMaxMs, n)) return "--stop-after needs a number of reads, not " + Quoted(v);
       s.options.stopAfterReads = n;
       return std::nullopt;
     }},
    {"--listen-after-ms", "MS", "start listening only MS ms after start-up",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       if (!ParseNumber(v, kMaxMs, n))
         return "--listen-after-ms needs a number of milliseconds, not " + Quoted(v);
       s.options.listenAfterMs = static_cast<int>(n);
       return std::nullopt;
     }},
    {"--lifetime-s", "S", "end by itself after S seconds (default 300)",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // kMaxMs / 1000 is 2147483, so the product with 1000 in main() is at most 2147483000 and
       // still fits an int.
       if (!ParseNumber(v, kMaxMs / 1000, n) || n == 0)
         return "--lifetime-s needs a number of seconds from 1 to 2147483, not " + Quoted(v);
       s.lifetimeS = n;
       return std::nullopt;
     }},
    {"--stats", nullptr,
     "when it ends, print \"tolvimark-sim answered R read requests,\n"
     "I items\" on standard output",
     [](std::string_view, Settings &s) -> Error {
       s.stats = true;
       return std::nullopt;
     }},
    {"--help", nullptr, "show this text",
     [](std::string_view, Settings &s) -> Error {
       // main() looks at this flag after each option, so what follows --help on the command line
       // is not parsed.
       s.help = true;
       return std::nullopt;
     }},
    {"--version", nullptr, "show the version",
     [](std::string_view, Settings &s) -> Error {
       s.version = true;
       return std::nullopt;
     }},
    // OPC UA (--opcua) alone: listed last, as in the README.
    {"--opcua", nullptr,
     "serve OPC UA (opc.tcp, port 4840 unless --port) instead\n"
     "of S7, shaped like an S7-1500: see the options --ua-...",
     [](std::string_view, Settings &s) -> Error {
       // Its position does not matter: the port, the value files and the check of each option's
       // protocol are settled after the last argument.
       s.opcua = true;
       return std::nullopt;
     }},
    {"--ua-var", "NODE=TYPE:V",
     "a variable: NODE a symbol (\"Oven\".\"Temp\", in the SIMATIC\n"
     "namespace) or a NodeId (ns=5;i=1001, s=, g=, b=), TYPE a\n"
     "built-in type (Boolean, SByte, Byte, Int16, UInt16,\n"
     "Int32, UInt32, Int64, UInt64, Float, Double, String,\n"
     "DateTime, LocalizedText, ByteString, StatusCode, Guid),\n"
     "V its value, V,V,... an array (TYPE[] one of one element),\n"
     "e.g. '\"Oven\".\"Temp\"=Float:21.5'; repeatable",
     [](std::string_view v, Settings &s) -> Error {
       // Goes to uaValues, which ServeOpcUa works through after the files. --ua-status shares the
       // list, so the two are applied in the order they were given.
       s.uaValues.emplace_back(tolvimark::sim::ApplyUaVariable, v);
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-status", "NODE=STATUS",
     "reads of NODE get STATUS, a status code's name: Bad...\n"
     "without the value, Uncertain... with it, e.g.\n"
     "'\"Oven\".\"Broken\"=BadNotReadable'; repeatable",
     [](std::string_view v, Settings &s) -> Error {
       s.uaValues.emplace_back(tolvimark::sim::ApplyUaStatus, v);
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-namespace-index", "N",
     "the SIMATIC namespace's index, 2 to 100 (default 4; the\n"
     "simulator's own namespace follows it)",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // In OPC UA index 0 belongs to the standard's own namespace and index 1 to the server
       // itself, so 2 is the lowest index left for another one.
       if (!ParseNumber(v, tolvimark::sim::kMaxNamespaceIndex, n) || n < 2)
         return "--ua-namespace-index needs an index 2 to 100, not " + Quoted(v);
       s.ua.namespaceIndex = static_cast<int>(n);
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-server-state", "STATE",
     "the server state: Running, Failed, NoConfiguration,\n"
     "Suspended, Shutdown, Test, CommunicationFault or Unknown\n"
     "(default: from --state)",
     [](std::string_view v, Settings &s) -> Error {
       // Set before the state is parsed, which does no harm: if ApplyUaState returns an error,
       // main() ends before the flag is read.
       s.uaStateGiven = true;
       return tolvimark::sim::ApplyUaState(v, s.ua);
     }, Serves::kOpcUa},
    {"--ua-user", "NAME:PW",
     "a user and its password; once one is given, anonymous\n"
     "sessions are refused unless --ua-anonymous; repeatable",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyUaUser(v, s.ua); },
     Serves::kOpcUa},
    {"--ua-anonymous", nullptr, "accept anonymous sessions beside the users",
     [](std::string_view, Settings &s) -> Error {
       s.ua.anonymous = true;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-deny", "USER=NODE",
     "USER (or anonymous) may not read NODE: its reads get\n"
     "BadUserAccessDenied; repeatable",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyUaDeny(v, s.ua); },
     Serves::kOpcUa},
    {"--ua-security", "LIST",
     "the endpoints offered: None, POLICY:Sign,\n"
     "POLICY:SignAndEncrypt or POLICY (both), POLICY one of\n"
     "Basic256Sha256, Aes128_Sha256_RsaOaep,\n"
     "Aes256_Sha256_RsaPss, separated by commas; repeatable;\n"
     "default: None and each policy in both modes",
     [](std::string_view v, Settings &s) -> Error { return tolvimark::sim::ApplyUaSecurity(v, s.ua); },
     Serves::kOpcUa},
    {"--ua-cert", "FILE",
     "the server's certificate (DER or PEM), with --ua-key;\n"
     "default: one made at start (RSA 2048, self-signed,\n"
     "application URI urn:tolvimark:sim)",
     [](std::string_view v, Settings &s) -> Error {
       s.ua.certFile = v;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-key", "FILE", "the private key of --ua-cert (PEM or DER)",
     [](std::string_view v, Settings &s) -> Error {
       s.ua.keyFile = v;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-cert-out", "FILE", "write the server's certificate to FILE (DER) at start",
     [](std::string_view v, Settings &s) -> Error {
       s.ua.certOut = v;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-trust", "DIR",
     "accept only the client certificates in folder DIR\n"
     "(default: every one)",
     [](std::string_view v, Settings &s) -> Error {
       s.ua.trustDir = v;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-plain-password", nullptr,
     "take a password over a None channel unencrypted (by\n"
     "default it must come encrypted with Basic256Sha256)",
     [](std::string_view, Settings &s) -> Error {
       s.ua.plainPassword = true;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-max-nodes-per-read", "N",
     "refuse a Read of more than N nodes\n(BadTooManyOperations) and publish N as\n"
     "MaxNodesPerRead; default 0, no limit",
     [](std::string_view v, Settings &s) -> Error {
       long n = 0;
       // Zero is accepted and stands for no limit. The ceiling keeps the cast to std::uint32_t
       // below lossless.
       if (!ParseNumber(v, kMaxMs, n)) return "--ua-max-nodes-per-read needs a number of nodes, not " + Quoted(v);
       s.ua.maxNodesPerRead = static_cast<std::uint32_t>(n);
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-manufacturer", "NAME", "the manufacturer of its BuildInfo (default tolvimark)",
     [](std::string_view v, Settings &s) -> Error {
       s.ua.manufacturer = v;
       return std::nullopt;
     }, Serves::kOpcUa},
    {"--ua-log", nullptr, "write open62541's warnings and errors to standard error",
     [](std::string_view, Settings &s) -> Error {
       s.ua.log = true;
       return std::nullopt;
     }, Serves::kOpcUa},
};

// Usage() prints this before the option table. The ports named here are repeated by hand from the
// --port row and from ServeOpcUa.
constexpr const char *kUsageHead =
    "Usage: tolvimark-sim [options]\n"
    "A simulated S7/LOGO! PLC (ISO-on-TCP, port 102): counters, timers, data\n"
    "blocks, merkers, inputs and outputs, read in bits, bytes, words and dwords.\n"
    "With --opcua an OPC UA server shaped like an S7-1500 instead (port 4840).\n"
    "\n";

// The list of options that --opcua shares with S7 is written by hand. When a row of kOptions
// changes to or from Serves::kBoth, this text has to follow, as it has to when an exit code of
// main() or ServeOpcUa changes.
constexpr const char *kUsageTail =
    "\n"
    "Each typed value (--string to --bool) is repeatable and takes a list\n"
    "VALUE,VALUE,... too: an array, laid out as in a data block (elements of\n"
    "one byte packed, longer ones at even bytes); in a list of texts \\, is a\n"
    "comma and \\\\ a backslash.\n"
    "\n"
    "With --opcua it serves OPC UA instead: the options --ua-... and those not\n"
    "of S7 alone (--address, --port, --counters, --state, --control-stdin,\n"
    "--order-number, --firmware, --clock-offset (UTC plus S), --read-delay-ms\n"
    "(per Read request), --stop-after (node reads), --listen-after-ms,\n"
    "--lifetime-s, --stats); an S7 option there, or a --ua-... one without it,\n"
    "is a bad option.\n"
    "\n"
    "Once it listens it prints one line, \"tolvimark-sim listening on ADDR:PORT\".\n"
    "It answers the system status lists of the CPU's state, cycle time,\n"
    "connections, diagnostic buffer and identity from the options above.\n"
    "It ends at the end of its lifetime or on SIGINT/SIGTERM (Ctrl-C), exit 0.\n"
    "Bad options: exit 2. The address cannot be bound: exit 1.\n";

// The --help text: each option's name and value in a column of 22, its help lines beside it.
std::string Usage() {
  // The width of the name column. Help text starts two characters further on, at offset 24.
  constexpr std::size_t kColumn = 22;
  std::string text = kUsageHead;
  for (const OptionRow &o : kOptions) {
    std::string left = std::string("  ") + o.name;
    if (o.value != nullptr) left += std::string(" ") + o.value;
    // Pads to 24 characters, or to two blanks behind a longer name. "  --port PORT" has 13 and
    // gets 11 blanks; "  --ua-max-nodes-per-read N" has 27 and becomes 29, so its first help line
    // starts five characters to the right of the next ones.
    left.resize(std::max(left.size() + 2, kColumn + 2), ' ');
    std::string_view help = o.help;
    // `first` makes the loop run at least once, so an option with an empty help text would still
    // be listed.
    for (bool first = true; first || !help.empty(); first = false) {
      const std::size_t nl = help.find('\n');
      text += (first ? left : std::string(kColumn + 2, ' ')) + std::string(help.substr(0, nl)) + "\n";
      // Drops the printed line and its newline. The last line has no newline, and there npos + 1
      // would wrap to 0, remove nothing and keep the loop going for ever, hence the separate case.
      help.remove_prefix(nl == std::string_view::npos ? help.size() : nl + 1);
    }
  }
  return text + kUsageTail;
}

// Finds the row for an exact name, without abbreviations, or returns nullptr. The pointer leads
// into the static table, so main() can keep it in `used`.
const OptionRow *FindOption(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const OptionRow &o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

// Lines of standard input (--control-stdin), read by their own thread and applied by the main loop.
struct ControlLines {
  // Guards `lines`, which the reading thread appends to and the main loop empties.
  std::mutex m;
  std::deque<std::string> lines;
};

// Never destroyed: the thread that reads standard input may still wait in it when main returns.
ControlLines &Control() {
  // The initialisation of a local static is thread-safe, so it does not matter whether the reader
  // or the main loop calls this first.
  static auto *control = new ControlLines;
  return *control;
}

// Runs in a detached thread until standard input ends or fails. The server then runs on in its
// last state, since the end of input is not passed on.
void ReadControlLines() {
  for (std::string line; std::getline(std::cin, line);) {
    // Taken only once a line is complete. Holding it across getline would block the main loop for
    // as long as nobody types, and with it the handling of signals and of the lifetime.
    std::lock_guard lock(Control().m);
    Control().lines.push_back(line);
  }
}

// Switches the operating state to each line read so far (by `apply`) and confirms it.
template <typename Apply>
void ApplyControlLines(Apply apply) {
  std::deque<std::string> lines;
  {
    std::lock_guard lock(Control().m);
    // Takes all waiting lines in one step, so that the lock is free again while states are
    // switched and printed. Lines that arrive meanwhile wait for the next call.
    lines.swap(Control().lines);
  }
  for (std::string &line : lines) {
    // Trailing blanks go, and so does the carriage return that getline leaves on a line ended by
    // CR LF.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    // A line of blanks only is already empty here. find_first_not_of then gives npos, and erasing
    // that many characters from an empty string does nothing.
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.empty()) continue;
    tolvimark::sim::CpuState state{};
    // An unknown word costs only its own line: it is reported on standard error, without a
    // confirmation, and the next line is still applied.
    if (auto err = tolvimark::sim::ParseCpuState(line, state)) {
      std::fprintf(stderr, "tolvimark-sim: --control-stdin: %s\n", err->c_str());
      continue;
    }
    // Applied before the confirmation is printed, so a script that waits for the "state" line can
    // rely on the call having returned.
    apply(state);
    const char *name = state == tolvimark::sim::CpuState::kRun    ? "run"
                       : state == tolvimark::sim::CpuState::kStop ? "stop"
                                                                  : "startup";
    std::printf("tolvimark-sim state %s\n", name);
    // Output to a pipe is fully buffered by default. Without the flush a script would not see the
    // confirmation until much later.
    std::fflush(stdout);
  }
}

// The type the language allows a signal handler to write. volatile makes the main loops read it
// afresh in each round.
volatile std::sig_atomic_t g_signalled = 0;

// Does nothing but set the flag, because stopping a server or printing is not allowed in a signal
// handler. The loops in main() and ServeOpcUa poll it and do the shutdown.
extern "C" void OnSignal(int) { g_signalled = 1; }

// The server state that stands for an operating state: RUN Running, STOP Suspended, STARTUP
// NoConfiguration.
tolvimark::sim::UaState UaStateOf(tolvimark::sim::CpuState state) {
  using tolvimark::sim::CpuState;
  using tolvimark::sim::UaState;
  // Used for the state at start and for each switch through --control-stdin, so a switch replaces
  // a state set by --ua-server-state too. States such as Failed or Test can be reached only by
  // that option.
  return state == CpuState::kRun    ? UaState::kRunning
         : state == CpuState::kStop ? UaState::kSuspended
                                    : UaState::kNoConfiguration;
}

// Returns the exit code 2 for bad options, so that callers can print and leave with one return
// statement.
int BadOption(const std::string &message) {
  std::fprintf(stderr, "tolvimark-sim: %s\nTry 'tolvimark-sim --help'.\n", message.c_str());
  return 2;
}


// The OPC UA server in place of the S7 one: the common options carried over, then as main().
int ServeOpcUa(Settings &settings) {
  using namespace tolvimark::sim;
  // A reference into `settings`: the files, the queued values and the shared options below all add
  // to what the --ua-... options have already stored there.
  UaOptions &ua = settings.ua;
  const Options &s7 = settings.options;
  // Files come first and the command line's entries second, so that the latter win. The first
  // error ends the program before anything listens.
  for (const std::string &file : settings.valueFiles)
    if (auto err = LoadUaValueFile(file, ua)) return BadOption(*err);
  for (const auto &[apply, entry] : settings.uaValues)
    if (auto err = apply(entry, ua)) return BadOption(*err);
  ua.address = s7.address;
  // 4840 is the registered port of opc.tcp. Without the flag the server would take over the S7
  // default instead.
  ua.port = settings.portGiven ? s7.port : 4840;
  if (!settings.uaStateGiven) ua.state = UaStateOf(s7.cpu.state);
  ua.clockOffsetMs = s7.clockOffsetMs;
  // Joins the three firmware numbers into the text form: 3, 2 and 6 give "V3.2.6".
  ua.softwareVersion = "V" + std::to_string(s7.cpu.firmware[0]) + "." + std::to_string(s7.cpu.firmware[1]) + "." +
                       std::to_string(s7.cpu.firmware[2]);
  ua.readDelayMs = s7.readDelayMs;
  ua.stopAfterReads = s7.stopAfterReads;
  ua.listenAfterMs = s7.listenAfterMs;

  // Installed before Start(), so that a signal during the start only sets the flag. The loop below
  // is then not entered and the server is stopped in the normal way.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  UaServer server(ua);
  if (!server.Start()) {
    // Some options are judged only when the server starts. Those end with exit code 2 like other
    // bad options, any other failure to start with 1.
    if (server.BadOptions()) return BadOption(server.Error());
    std::fprintf(stderr, "tolvimark-sim: cannot listen on %s: %s\n", server.Endpoint().c_str(),
                 server.Error().c_str());
    return 1;
  }
  std::printf("tolvimark-sim listening on %s\n", server.Endpoint().c_str());
  // Scripts wait for this line before they connect, and in a pipe it would otherwise stay in the
  // buffer.
  std::fflush(stdout);
  // Detached, because a thread that waits in getline cannot be told to stop: joining it would hold
  // up the exit until input came.
  if (settings.controlStdin) std::thread(ReadControlLines).detach();
  // The lifetime starts here, after the server's start. The steady clock keeps a change of the
  // host's time from shortening or stretching it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(settings.lifetimeS);
  while (!g_signalled && std::chrono::steady_clock::now() < end) {
    // Called in each round even without --control-stdin. The queue is then empty and nothing
    // happens.
    ApplyControlLines([&server](CpuState state) { server.SetState(UaStateOf(state)); });
    // The pause sets how late a signal, a control line or the end of the lifetime is noticed:
    // about 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.Stop();
  // The counts are read only after Stop() has returned.
  if (settings.stats) {
    std::printf("tolvimark-sim answered %ld read requests, %ld items\n", server.RequestCount(), server.ReadCount());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

// Parses all arguments, then checks them against the chosen protocol, and only then loads files,
// applies values and starts a server. The OPC UA branch leaves through ServeOpcUa; the rest is the
// S7 simulator.
int main(int argc, char **argv) {
  using namespace tolvimark::sim;
  Settings settings;
  // The rows used, in command-line order. Whether they fit the protocol can be told only at the
  // end, since --opcua may be the last argument.
  std::vector<const OptionRow *> used;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> value;
    // Splits at the first '=' only, because many values contain one: "--counter=12=012C" becomes
    // the name "--counter" and the value "12=012C". An argument without the two dashes stays
    // whole.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const OptionRow *option = FindOption(arg);
    if (option == nullptr) return BadOption("unknown option " + arg);
    // Tests whether a value is present, not whether it has text, so "--stats=" is refused as well.
    if (option->value == nullptr && value) return BadOption(arg + " takes no value");
    if (option->value != nullptr && !value) {
      if (i + 1 >= argc) return BadOption(arg + " needs a value");
      // Takes the next argument as it is, even one that starts with dashes, so that negative
      // numbers work: "--clock-offset -1.5". For the same reason "--address --stats" makes
      // "--stats" the address.
      value = argv[++i];
    }
    // The first error ends the parsing, so of several bad options the leftmost is reported. The
    // temporary string lives until the call returns.
    if (auto err = option->apply(value ? *value : std::string(), settings)) return BadOption(*err);
    used.push_back(option);
    // Tested inside the loop: --help wins over a bad option to its right but not over one to its
    // left, and it works beside options of either protocol, whose check comes later.
    if (settings.help) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    if (settings.version) {
      // The versions are printed with an explicit length, because a string view need not end in a
      // null character. printf expects that length as an int.
      std::printf("tolvimark-sim %.*s\nSnap7 %.*s\n", static_cast<int>(kVersion.size()), kVersion.data(),
                  static_cast<int>(kSnap7Version.size()), kSnap7Version.data());
      return 0;
    }
  }
  // Names the first option that does not fit the protocol. Rows marked kBoth pass either way.
  for (const OptionRow *o : used) {
    if (settings.opcua && o->serves == Serves::kS7) return BadOption(std::string(o->name) + " serves S7, not OPC UA (--opcua)");
    if (!settings.opcua && o->serves == Serves::kOpcUa) return BadOption(std::string(o->name) + " needs --opcua");
  }
  if (settings.opcua) return ServeOpcUa(settings);
  Options &options = settings.options;
  // The same order as in ServeOpcUa: files first, then the queued entries, so that the command
  // line wins whatever its position relative to --counters.
  for (const std::string &file : settings.valueFiles)
    if (auto err = LoadValueFile(file, options)) return BadOption(*err);
  for (const auto &[apply, entry] : settings.values)
    if (auto err = apply(entry, options)) return BadOption(*err);
  // The simulator keeps the lifetime itself and reports its end through WaitStopped, so this loop
  // needs no clock of its own.
  options.lifetimeMs = static_cast<int>(settings.lifetimeS * 1000);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  Simulator sim(options);
  if (!sim.Start()) {
    std::fprintf(stderr, "tolvimark-sim: cannot listen on %s: %s\n", sim.Endpoint().c_str(),
                 sim.Error().c_str());
    return 1;
  }
  if (settings.controlStdin) std::thread(ReadControlLines).detach();
  // Listening may begin long after Start() with --listen-after-ms, so the line is printed from the
  // loop, once, when the simulator reports it.
  bool announced = false;
  while (!g_signalled) {
    // Waits at most 50 ms per round, so a signal is still noticed while listening is delayed. Once
    // announced, the wait is skipped.
    if (!announced && sim.WaitListening(std::chrono::milliseconds(50))) {
      std::printf("tolvimark-sim listening on %s\n", sim.Endpoint().c_str());
      std::fflush(stdout);
      announced = true;
    }
    // Control lines stay queued until the announcement, so a script sees the "listening" line
    // before the first "state" line.
    if (announced) ApplyControlLines([&sim](tolvimark::sim::CpuState state) { sim.SetOperatingState(state); });
    // Also the loop's pause once listening is announced: it waits up to 50 ms for the end instead
    // of sleeping.
    if (sim.WaitStopped(std::chrono::milliseconds(50))) break;  // end of lifetime, or listening failed
  }
  // Reached after a signal as well as after the simulator ended by itself.
  sim.Stop();
  if (settings.stats) {
    std::printf("tolvimark-sim answered %ld read requests, %ld items\n", sim.RequestCount(), sim.ReadCount());
    std::fflush(stdout);
  }
  // With --listen-after-ms the bind can fail after Start() has succeeded. The loop then ends as it
  // does at the end of the lifetime, and only the error text tells the two apart, giving exit code
  // 1 in place of 0.
  if (!sim.Error().empty()) {
    std::fprintf(stderr, "tolvimark-sim: cannot listen on %s: %s\n", sim.Endpoint().c_str(),
                 sim.Error().c_str());
    return 1;
  }
  return 0;
}
