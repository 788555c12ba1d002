// error_advice_test.cpp -- the hint an error record gets, by its kind and
// what it reported on, never by its text.
#include "output/error_advice.h"

#include <gtest/gtest.h>

#include "model/item.h"
#include "profile/item_line.h"

using namespace tolvimark;

namespace {

// The expected texts are only the starts of hints, matched with starts_with below, so the words
// that follow them may change without touching this table.
constexpr std::string_view kNothingAnswers =
    "check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall between probe and PLC";
constexpr std::string_view kRackAndSlot = "check rack and slot";
constexpr std::string_view kGateway = "check that the address and port reach the PLC itself";
constexpr std::string_view kProtection = "enable PUT/GET access in the CPU's protection settings";
constexpr std::string_view kBlockNumber = "check the block number; on an S7-1200/1500, enable PUT/GET access";
constexpr std::string_view kOffset = "check offset and size";
// An empty view stands for no hint at all. It can't be matched like the others, since every string
// starts with an empty one, so the loop branches on it.
constexpr std::string_view kNone;

}  // namespace

TEST(HintFor, ByKindAndWhatTheRecordReportedOn) {
  const Item counter = ParseItemLine("* Z1:A;pcs");
  const Item block = ParseItemLine("* DB10.DBW4:Level");
  const Item logoMemory = ParseItemLine("* VW4:Level");
  const Item merker = ParseItemLine("* MW4:Level");
  const struct {
    ErrorKind kind;
    const Item* item;  // none: the run's own record, the connection's
    std::string_view hintStart;
  } cases[] = {
      {ErrorKind::Unreachable, nullptr, kNothingAnswers},
      {ErrorKind::ConnectionRefused, nullptr, kRackAndSlot},
      {ErrorKind::MalformedReply, nullptr, kGateway},
      {ErrorKind::MalformedReply, &merker, kGateway},
      {ErrorKind::AccessDenied, &counter, kProtection},
      {ErrorKind::AccessDenied, nullptr, kProtection},
      // Only a data block has a block number to check; V memory is DB1.
      {ErrorKind::ItemNotAvailable, &block, kBlockNumber},
      {ErrorKind::ItemNotAvailable, &logoMemory, kNone},
      {ErrorKind::ItemNotAvailable, &counter, kNone},
      {ErrorKind::AddressOutOfRange, &merker, kOffset},
      // A broken reply to a read of an item; the connection's own is not advised.
      {ErrorKind::PartialData, &block, kGateway},
      {ErrorKind::InvalidDataSize, &counter, kGateway},
      {ErrorKind::InvalidAnswer, &merker, kGateway},
      {ErrorKind::InvalidAnswer, nullptr, kNone},
      {ErrorKind::Timeout, &block, kNone},
      {ErrorKind::ConnectionLost, &block, kNone},
      {ErrorKind::OutOfRange, &block, kNone},
      {ErrorKind::ItemLine, &block, kNone},
      {ErrorKind::InvalidValue, &block, kNone},
      {ErrorKind::ClockUnknown, &block, kNone},
      {ErrorKind::NoValue, nullptr, kNone},
      {ErrorKind::PlcError, nullptr, kNone},
  };
  for (const auto& c : cases) {
    // All rows fail on the same lines, so the trace names the row by its kind and the item's
    // address, or "of the run" where the item is null.
    SCOPED_TRACE(std::string(ErrorKindName(c.kind)) + (c.item ? " of " + c.item->address : " of the run"));
    const std::optional<std::string> hint = HintFor(c.kind, c.item);
    if (c.hintStart.empty()) {
      // The dereference in the message runs only when the expectation fails, which is when a hint
      // is there.
      EXPECT_FALSE(hint) << *hint;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the hint. A failure ends the
      // whole test, so later rows are not tried.
      ASSERT_TRUE(hint);
      EXPECT_TRUE(hint->starts_with(c.hintStart)) << *hint;
    }
  }
}

TEST(HintFor, PlainTextWithoutBackticksOrDoubledBlanks) {
  const Item block = ParseItemLine("* DB10.DBW4:Level");
  for (const ErrorKind kind : kErrorKinds) {
    // The cast gives both elements the type const Item*; a bare nullptr beside &block would leave
    // the list's type undeducible.
    for (const Item* item : {static_cast<const Item*>(nullptr), &block}) {
      // A kind without a hint has no text to check and is passed over.
      if (const std::optional<std::string> hint = HintFor(kind, item)) {
        EXPECT_EQ(hint->find('`'), std::string::npos) << *hint;
        EXPECT_EQ(hint->find("  "), std::string::npos) << *hint;
      }
    }
  }
}
