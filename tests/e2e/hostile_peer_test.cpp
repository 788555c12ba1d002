// hostile_peer_test.cpp -- a PLC that answers badly: values that claim more
// bytes than they carry or carry fewer than asked, of lengths no whole bytes
// make or of the wrong type, a return code no CPU gives, an answer to no
// request outstanding, two answers to one request, frames cut short or with
// lying lengths or a foreign header, system status lists and a clock that
// lie, a broken negotiation or one of a PDU too small for a value. Rows of a
// right answer at a check's bound show that the check refuses no more.
// Each row runs the real sensor, one item per request and combined, and must
// give the complete document with the row's error in its item's record and
// no value for it, exit as usual and end within the time bounds.
#include "support/hostile_peer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/plc_runs.h"
#include "support/document_checks.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

using Kind = PeerRequest::Kind;

// ---- the PLC as a right one answers ----

// V memory (DB1) from byte 0: VW0 holds 4660, VW2 22136.
const std::string kVMemory("\x12\x34\x56\x78", 4);
constexpr int kDataBlockArea = 0x84;
constexpr int kByteTransport = 0x02;

// SZL 0x0424 of a CPU in RUN; the newest diagnostic entry (event 0x4302) of
// 2026-05-17 08:00:00; the clock at 08:30:00, so that entry is 1800 s old.
const std::string kRunState = std::string("\x43\x02\xFF\x08", 4) + std::string(16, '\0');
const std::string kDiagEntry =
    std::string("\x43\x02", 2) + std::string(10, '\0') + std::string("\x26\x05\x17\x08\x00\x00\x00\x01", 8);
const std::string kClock("\x26\x05\x17\x08\x30\x00\x00\x01", 8);
constexpr int kStateList = 0x0424;
constexpr int kDiagnosticList = 0x01A0;

bool HoldsVw0(const PeerItem& item) {
  return item.area == kDataBlockArea && item.block == 1 && item.address == 0;
}

// A read request with VW0 among its values, alone or in a range.
bool AsksForVw0(const PeerRequest& r) {
  return r.kind == Kind::ReadVar && std::any_of(r.items.begin(), r.items.end(), HoldsVw0);
}

ReplyItem RightItem(const PeerItem& item) {
  const auto start = static_cast<std::size_t>(item.address / 8);
  const auto amount = static_cast<std::size_t>(item.amount);
  if (item.area != kDataBlockArea || item.block != 1 || item.transportSize != kByteTransport ||
      start + amount > kVMemory.size()) {
    return {0x0A, 0x00, 0, ""};  // item not available
  }
  return ValueItem(kVMemory.substr(start, amount));
}

std::string RightReadReply(const PeerRequest& r) {
  std::vector<ReplyItem> items;
  for (const PeerItem& item : r.items) items.push_back(RightItem(item));
  return ReadVarReply(r, items);
}

PeerReply Right(const PeerRequest& r) {
  switch (r.kind) {
    case Kind::Negotiation:
      return {NegotiationReply(r)};
    case Kind::ReadVar:
      return {RightReadReply(r)};
    case Kind::ReadSzl:
      if (r.szlId == kStateList) return {SzlReply(r, 20, kRunState)};
      if (r.szlId == kDiagnosticList) return {SzlReply(r, 20, kDiagEntry)};
      break;
    case Kind::ReadClock:
      return {ClockReply(r, kClock)};
    case Kind::Other:
      break;
  }
  return {};  // never answered
}

// Where a frame built here has the TPKT version, the COTP header's length,
// the S7 header's protocol id and data length, and an answer's function.
constexpr std::size_t kTpktVersionAt = 0;
constexpr std::size_t kCotpLengthAt = 4;
constexpr std::size_t kProtocolIdAt = 7;
constexpr std::size_t kDataLengthAt = kParameterLengthAt + 2;
constexpr std::size_t kFunctionAt = 7 + 12;

std::string WithByte(std::string frame, std::size_t at, char value) {
  frame.at(at) = value;
  return frame;
}

// Right replies, but the value holding VW0 gets `broken`.
PeerReply BreakingVw0(const PeerRequest& r, const ReplyItem& broken) {
  if (!AsksForVw0(r)) return Right(r);
  std::vector<ReplyItem> items;
  for (const PeerItem& item : r.items) items.push_back(HoldsVw0(item) ? broken : RightItem(item));
  return {ReadVarReply(r, items)};
}

// Right replies, but a reply whose last value takes in VW2 (the last bytes
// of V memory) says its data is one byte shorter than it carries: that value
// runs past the data by one byte, the values before it are whole.
PeerReply Vw2PastTheDataLength(const PeerRequest& r) {
  if (r.kind != Kind::ReadVar || r.items.empty()) return Right(r);
  const PeerItem& last = r.items.back();
  if (last.area != kDataBlockArea || last.block != 1 || last.address / 8 + last.amount != 4) return Right(r);
  const std::string frame = RightReadReply(r);
  // 7 bytes of frame, 12 of header, 2 of parameters before the data.
  return {WithWord(frame, kDataLengthAt, static_cast<std::uint16_t>(frame.size() - 7 - 12 - 2 - 1))};
}

// Right replies, but the state list comes in slices of 2000 bytes, `length`
// bytes in all (its header included). Each slice's sequence number counts
// the slices sent, and the client carries it back in its request for the next.
PeerReply StateListOfLength(const PeerRequest& r, std::size_t length) {
  if (r.kind != Kind::ReadSzl || (!r.szlNext && r.szlId != kStateList)) return Right(r);
  constexpr std::size_t kSlice = 2000;
  PeerRequest next = r;
  next.szlSequence = static_cast<std::uint8_t>(r.szlNext ? r.szlSequence + 1 : 1);
  if (!r.szlNext) return {SzlReply(next, 20, kRunState, true)};
  const std::size_t left = length - (4 + kRunState.size() + (r.szlSequence - 1u) * kSlice);
  const std::size_t slice = std::min(left, kSlice);
  return {SzlReply(next, 20, std::string(slice, '\0'), slice < left)};
}

// ---- the rows ----

enum class Plc { Logo, S7 };

// The items each profile reads, in their order in the document.
struct ProfileItem {
  const char* address;
  const char* name;
  const char* value;
  const char* unit;
};
constexpr ProfileItem kItems[] = {{"VW0", "VW0:W", "4660", "Value"},
                                  {"VW2", "VW2:W2", "22136", "Value"},
                                  {"CPU.State", "CPU.State:CPU", "1", ""},
                                  {"CPU.DiagAge", "CPU.DiagAge:Age", "1800", "s"}};
constexpr int kVw0 = 0;
constexpr int kVw2 = 1;  // the last value of V memory: a combined request holds both
constexpr int kCpuState = 2;
constexpr int kDiagAge = 3;
constexpr int kNothing = -1;     // every item has its value
constexpr int kConnection = -2;  // the connection fails: its record alone

// How far a row's error reaches past its item.
enum class Reach {
  Item,        ///< that item alone
  Request,     ///< in a combined request, the values after it too: where they begin is lost
  Connection,  ///< every later item, never asked: the connection is not trusted again
};

struct Row {
  const char* name;
  Plc plc;
  PeerReply (*reply)(const PeerRequest&);
  int failing;        ///< the item whose record is the error (or kNothing, kConnection)
  const char* error;  ///< "SPS <text>" after "<address>-Read: ", or a problem after "<name>: "
  Reach reach = Reach::Item;
};

constexpr const char* kTimedOut = "SPS ISO : An error occurred during recv TCP : Connection timed out";
constexpr const char* kMalformed = "SPS ISO : Malformed reply";
constexpr const char* kInvalidSize = "SPS CLI : Invalid data size received";
constexpr const char* kPartial = "SPS CLI : Partial data read";
constexpr const char* kInvalidAnswer = "SPS CLI : invalid CPU answer";

// What the documents advise for a reply that breaks the protocol, after
// any of these errors; the others (a timeout, the clock) give no hint.
constexpr const char* kGatewayHint =
    "check that the address and port reach the PLC itself; update the firmware of the PLC or of the gateway, or "
    "connect past the gateway";

std::optional<std::string> HintAfter(std::string_view error) {
  for (const char* broken : {kMalformed, kInvalidSize, kPartial, kInvalidAnswer}) {
    if (error == broken) return std::string(kGatewayHint);
  }
  return std::nullopt;
}

const Row kRows[] = {
    // The peer itself, answering as a right PLC does.
    {"a LOGO! that answers right", Plc::Logo, Right, kNothing, ""},
    {"an S7 CPU that answers right", Plc::S7, Right, kNothing, ""},
    {"a value that claims 64 bytes and carries 2", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x04, 64 * 8, "\x12\x34"});
     },
     kVw0, kInvalidSize, Reach::Request},
    {"a value that claims 8191 bytes (0xFFF8 bits) and carries 2", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x04, 0xFFF8, "\x12\x34"});
     },
     kVw0, kInvalidSize, Reach::Request},
    {"an octet string that claims 65535 bytes and carries 2", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x09, 0xFFFF, "\x12\x34"});
     },
     kVw0, kInvalidSize, Reach::Request},
    {"one byte for a word", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x04, 8, "\x12"});
     },
     kVw0, kPartial},
    {"no bytes for a word", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x04, 0, ""});
     },
     kVw0, kPartial},
    {"6 bytes for a word", Plc::Logo,
     [](const PeerRequest& r) { return BreakingVw0(r, ValueItem("\x12\x34\x56\x78\x9A\xBC")); }, kVw0,
     kInvalidSize},
    {"a word of 17 bits", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x04, 17, "\x12\x34"});
     },
     kVw0, kInvalidSize, Reach::Request},
    {"a word as a bit (transport size 0x03)", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0xFF, 0x03, 2, "\x12\x34"});
     },
     kVw0, kInvalidSize},
    {"a value one byte past the data length", Plc::Logo, Vw2PastTheDataLength, kVw2, kInvalidSize},
    {"return code 0x00 with no bytes", Plc::Logo,
     [](const PeerRequest& r) {
       return BreakingVw0(r, {0x00, 0x00, 0, ""});
     },
     kVw0, kInvalidAnswer},
    {"an answer with the reference of no request outstanding", Plc::Logo,
     [](const PeerRequest& r) {
       if (!AsksForVw0(r)) return Right(r);
       PeerRequest other = r;
       other.reference = static_cast<std::uint16_t>(~r.reference);
       return Right(other);
     },
     kVw0, kTimedOut, Reach::Connection},
    {"two answers to each read request", Plc::S7,
     [](const PeerRequest& r) {
       PeerReply reply = Right(r);
       if (r.kind == Kind::ReadVar) reply.bytes += reply.bytes;
       return reply;
     },
     kNothing, ""},
    // The frame's own lengths hold; the bytes it announces never come: a
    // failed receive, as from a PLC that stops answering.
    {"a TPKT whose header says more than comes, then the peer closes", Plc::Logo,
     [](const PeerRequest& r) {
       if (!AsksForVw0(r)) return Right(r);
       const std::string frame = RightReadReply(r);
       return PeerReply{frame.substr(0, frame.size() - 3), true};
     },
     kVw0, kTimedOut, Reach::Connection},
    {"a TPKT of version 2", Plc::Logo,
     [](const PeerRequest& r) {
       return AsksForVw0(r) ? PeerReply{WithByte(RightReadReply(r), kTpktVersionAt, 2)} : Right(r);
     },
     kVw0, kMalformed, Reach::Connection},
    {"a COTP header length of 3", Plc::Logo,
     [](const PeerRequest& r) {
       return AsksForVw0(r) ? PeerReply{WithByte(RightReadReply(r), kCotpLengthAt, 3)} : Right(r);
     },
     kVw0, kMalformed, Reach::Connection},
    {"the protocol id 0x72 in the S7 header", Plc::Logo,
     [](const PeerRequest& r) {
       return AsksForVw0(r) ? PeerReply{WithByte(RightReadReply(r), kProtocolIdAt, 0x72)} : Right(r);
     },
     kVw0, kMalformed, Reach::Connection},
    {"a parameter length past the frame", Plc::Logo,
     [](const PeerRequest& r) {
       if (!AsksForVw0(r)) return Right(r);
       return PeerReply{WithWord(RightReadReply(r), kParameterLengthAt, 0x00FF)};
     },
     kVw0, kMalformed, Reach::Connection},
    {"a data length one byte past the frame", Plc::Logo,
     [](const PeerRequest& r) {
       if (!AsksForVw0(r)) return Right(r);
       const std::string frame = RightReadReply(r);
       return PeerReply{
           WithWord(frame, kDataLengthAt, static_cast<std::uint16_t>(frame.size() - 7 - 12 - 2 + 1))};
     },
     kVw0, kMalformed, Reach::Connection},
    {"a read reply whose parameters claim 2 bytes of its data", Plc::Logo,
     [](const PeerRequest& r) {
       if (!AsksForVw0(r)) return Right(r);
       const std::string frame = WithWord(RightReadReply(r), kParameterLengthAt, 4);
       return PeerReply{
           WithWord(frame, kDataLengthAt, static_cast<std::uint16_t>(frame.size() - 7 - 12 - 4))};
     },
     kVw0, kMalformed, Reach::Connection},
    {"one value more than asked for", Plc::Logo,
     [](const PeerRequest& r) {
       if (!AsksForVw0(r)) return Right(r);
       std::vector<ReplyItem> items;
       for (const PeerItem& item : r.items) items.push_back(RightItem(item));
       items.push_back(items.front());
       return PeerReply{ReadVarReply(r, items)};
     },
     kVw0, kInvalidAnswer},
    {"a read answered as a write (function 0x05)", Plc::Logo,
     [](const PeerRequest& r) {
       return AsksForVw0(r) ? PeerReply{WithByte(RightReadReply(r), kFunctionAt, 0x05)} : Right(r);
     },
     kVw0, kMalformed, Reach::Connection},
    {"a read answered with a negotiation reply", Plc::Logo,
     [](const PeerRequest& r) { return AsksForVw0(r) ? PeerReply{NegotiationReply(r)} : Right(r); }, kVw0,
     kMalformed, Reach::Connection},
    {"a list whose data length claims more than the frame carries", Plc::S7,
     [](const PeerRequest& r) {
       if (r.kind != Kind::ReadSzl || r.szlId != kStateList) return Right(r);
       return PeerReply{WithWord(SzlReply(r, 20, kRunState), kUserDataLengthAt, 8 + 20 * 10)};
     },
     kCpuState, kInvalidSize},
    {"a list that always says more follows", Plc::S7,
     [](const PeerRequest& r) {
       if (r.kind != Kind::ReadSzl || (!r.szlNext && r.szlId != kStateList)) return Right(r);
       return PeerReply{SzlReply(r, 20, r.szlNext ? std::string(200, '\0') : kRunState, true)};
     },
     kCpuState, kInvalidSize},
    {"a list whose empty slices say more follows", Plc::S7,
     [](const PeerRequest& r) {
       if (r.kind != Kind::ReadSzl || (!r.szlNext && r.szlId != kStateList)) return Right(r);
       return PeerReply{SzlReply(r, 20, r.szlNext ? "" : kRunState, true)};
     },
     kCpuState, kInvalidSize},
    {"a list of 16 KiB, in slices", Plc::S7, [](const PeerRequest& r) { return StateListOfLength(r, 16384); },
     kNothing, ""},
    {"a list of 16 KiB and a byte, in slices", Plc::S7,
     [](const PeerRequest& r) { return StateListOfLength(r, 16385); }, kCpuState, kInvalidSize},
    // A clock read that fails, but not at the connection, leaves the clock
    // unknown and the items are read: the age of the diagnostic entry shows it.
    {"a clock reply cut short after the seconds", Plc::S7,
     [](const PeerRequest& r) {
       return r.kind == Kind::ReadClock ? PeerReply{ClockReply(r, kClock.substr(0, 6))} : Right(r);
     },
     kDiagAge, "PLC clock unknown"},
    {"a clock reply cut short after the seconds whose length claims all 10 bytes", Plc::S7,
     [](const PeerRequest& r) {
       if (r.kind != Kind::ReadClock) return Right(r);
       return PeerReply{WithWord(ClockReply(r, kClock.substr(0, 6)), kUserDataLengthAt, 10)};
     },
     kDiagAge, "PLC clock unknown"},
    {"a clock reply of all 10 bytes whose length says 9", Plc::S7,
     [](const PeerRequest& r) {
       return r.kind == Kind::ReadClock ? PeerReply{WithWord(ClockReply(r, kClock), kUserDataLengthAt, 9)}
                                        : Right(r);
     },
     kDiagAge, "PLC clock unknown"},
    {"a negotiation granting a PDU of 18 bytes", Plc::Logo,
     [](const PeerRequest& r) {
       return r.kind == Kind::Negotiation ? PeerReply{NegotiationReply(r, 18)} : Right(r);
     },
     kConnection, kMalformed},
    {"a negotiation granting a PDU of 21 bytes", Plc::Logo,
     [](const PeerRequest& r) {
       return r.kind == Kind::Negotiation ? PeerReply{NegotiationReply(r, 21)} : Right(r);
     },
     kConnection, kMalformed},
    {"a negotiation granting a PDU of 22 bytes, the least", Plc::Logo,
     [](const PeerRequest& r) {
       return r.kind == Kind::Negotiation ? PeerReply{NegotiationReply(r, 22)} : Right(r);
     },
     kNothing, ""},
    {"a negotiation reply whose PDU length lies in its data", Plc::Logo,
     [](const PeerRequest& r) {
       if (r.kind != Kind::Negotiation) return Right(r);
       return PeerReply{WithWord(WithWord(NegotiationReply(r), kParameterLengthAt, 6), kDataLengthAt, 2)};
     },
     kConnection, kMalformed},
    {"a negotiation reply without its PDU length", Plc::Logo,
     [](const PeerRequest& r) {
       if (r.kind != Kind::Negotiation) return Right(r);
       const std::string right = NegotiationReply(r);
       return PeerReply{
           WithWord(Frame(std::string_view(right).substr(7, right.size() - 9)), kParameterLengthAt, 6)};
     },
     kConnection, kMalformed},
};

// ---- a run against a row ----

enum class Requests { Single, Combined };

void PrintTo(Requests requests, std::ostream* out) {
  *out << (requests == Requests::Single ? "one item per request" : "combined requests");
}

constexpr int kTimeoutMs = 1000;

std::string ProfileOf(const Row& row, Requests requests, const std::string& address) {
  std::string profile = row.plc == Plc::Logo
                            ? Header(address, "LOGO!") + "SPS-Local..: 10.00\r\nSPS-Remote.: 20.00\r\n"
                            : Header(address, "S7-300");
  profile += "SPS-Timeout: " + std::to_string(kTimeoutMs) + "\r\n";
  if (requests == Requests::Single) profile += "SPS-Request: Single\r\n";
  profile += "* VW0:W\r\n* VW2:W2\r\n";
  if (row.plc == Plc::S7) profile += "* CPU.State:CPU\r\n* CPU.DiagAge:Age\r\n";
  return profile;
}

// The JSON document the row's run must write, whole.
std::string ExpectedDocument(const Row& row, Requests requests) {
  std::string channels;
  std::string errors;
  std::string hints;
  bool hinted = false;
  const auto addError = [&](const std::string& text, const std::string& channel) {
    errors += (errors.empty() ? "" : ",") + ("{\"text\":\"" + text + "\"") +
              (channel.empty() ? "" : ",\"channel\":\"" + channel + "\"") + "}";
    const std::optional<std::string> hint = HintAfter(row.error);
    hints += (hints.empty() ? "" : ",") + (hint ? "\"" + *hint + "\"" : std::string("null"));
    hinted = hinted || hint.has_value();
  };
  if (row.failing == kConnection) {
    addError("Unit Connection: " + std::string(row.error), "");
  } else {
    const int count = row.plc == Plc::Logo ? 2 : 4;
    for (int i = 0; i < count; ++i) {
      const ProfileItem& item = kItems[i];
      const bool after = row.failing >= 0 && i > row.failing;
      const bool failed =
          i == row.failing || (after && row.reach == Reach::Connection) ||
          (after && row.reach == Reach::Request && requests == Requests::Combined && i <= kVw2);
      if (!failed) {
        channels += (channels.empty() ? "" : ",") + std::string("{\"name\":\"") + item.name +
                    "\",\"value\":" + item.value + ",\"unit\":\"" + item.unit + "\"}";
      } else if (std::string_view(row.error).starts_with("SPS ")) {
        addError(std::string(item.address) + "-Read: " + row.error, item.name);
      } else {
        addError(std::string(item.name) + ": " + row.error, item.name);
      }
    }
  }
  // A connection refused or given up is critical, a failed item a warning.
  const bool critical = row.failing == kConnection || row.reach == Reach::Connection;
  std::string document = errors.empty()
                             ? "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Line 3 press shop: "
                               "Counter-Values for Slct=All\""
                         : critical ? "{\"ok\":false,\"state\":\"critical\""
                                    : "{\"ok\":false,\"state\":\"warning\"";
  document += ",\"channels\":[" + channels + "],\"errors\":[" + errors + "]";
  if (hinted) document += ",\"hints\":[" + hints + "]";
  return document + "}\r\n";
}

int CountOf(const std::vector<PeerRequest>& requests, Kind kind) {
  return static_cast<int>(
      std::count_if(requests.begin(), requests.end(), [&](const PeerRequest& r) { return r.kind == kind; }));
}

class HostilePeerRows : public testing::TestWithParam<Requests> {};

TEST_P(HostilePeerRows, CompleteDocumentWithTheRowsErrorInBoundedTime) {
  const std::string address = Address(kAddresses, GetParam() == Requests::Single ? 0 : 1);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    HostilePeer peer(address, row.reply);
    ASSERT_TRUE(peer.Listening());
    Sandbox box;
    box.Write("Hostile.prf", ProfileOf(row, GetParam(), address));
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = RunSensorIn(box, "tolvimark-json", {"Hostile.prf", "Slct=All"});
    const double seconds = SecondsSince(start);

    EXPECT_EQ(run.exitCode, 0) << "no crash, and a JSON run that wrote its document exits with 0";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ExpectedDocument(row, GetParam()));
    ExpectJsonObject(run.out);
    // At most 2 s + 3 x T whatever the PLC does, and some room for a loaded machine.
    EXPECT_LT(seconds, 2.0 + 3 * kTimeoutMs / 1000.0 + 1.5);

    const std::vector<PeerRequest> received = peer.Received();
    if (row.failing == kConnection) {
      EXPECT_FALSE(received.empty());
      EXPECT_EQ(CountOf(received, Kind::Negotiation), static_cast<int>(received.size())) << "nothing read";
    } else if (row.reach == Reach::Connection) {
      // The failed connection is asked nothing more.
      EXPECT_EQ(CountOf(received, Kind::ReadVar), 1);
      EXPECT_TRUE(AsksForVw0(received.back()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, HostilePeerRows, testing::Values(Requests::Single, Requests::Combined),
                         [](const testing::TestParamInfo<Requests>& info) {
                           return info.param == Requests::Single ? "OneItemPerRequest" : "CombinedRequests";
                         });

}  // namespace
