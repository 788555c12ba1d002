// address_forms_test.cpp -- an IP-Addr reaches the host it names or none:
// each form of support/address_forms.h against PLCs on the hosts a wrong
// reading of it would reach.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/plc_runs.h"
#include "support/address_forms.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

}  // namespace

TEST(AddressForms, OnlyPlainDottedDecimalConnectsAndOnlyWhereItSays) {
  // Each PLC counts its own last address part in Z1, so that a document
  // names the PLC it came from.
  std::vector<std::unique_ptr<sim::Simulator>> plcs;
  for (const int host : kFormHosts) {
    sim::Options options = PlcAt(Address(kAddresses, host - 1));
    options.counters = {{1, {0x00, static_cast<std::uint8_t>(host)}}};
    plcs.push_back(StartPlc(options));
  }
  const std::vector<AddressForm> forms = AddressForms(kAddresses.first / 256);
  ASSERT_EQ(Address(kAddresses, 0), forms[0].written);
  const std::string refused = XmlDocument({XmlErrorRecord("Unit Connection: SPS TCP : Invalid address")}, "");
  // Every profile written before any run starts: on Windows a process
  // started meanwhile would inherit a profile still open for writing, and
  // hold it past its writer's close.
  std::vector<Sandbox> boxes(forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    boxes[i].Write("Line3.prf", Header(forms[i].written, "S7-300") + "* Z1:A;pcs\r\n");
  }
  // All at once: a refused address waits for the connection's one retry.
  std::vector<ProcessResult> runs(forms.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    threads.emplace_back([&, i] { runs[i] = RunSensorIn(boxes[i], "tolvimark", {"Line3.prf", "Slct=All"}); });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<long> reads(plcs.size(), 0);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const AddressForm& form = forms[i];
    SCOPED_TRACE(form.written + ": " + form.why);
    EXPECT_EQ(runs[i].exitCode, 0);
    if (form.reaches < 0) {
      EXPECT_EQ(runs[i].out, refused);
    } else {
      ++reads[static_cast<std::size_t>(form.reaches)];
      EXPECT_EQ(runs[i].out, XmlDocument({XmlChannel("Z1:A", kFormHosts[form.reaches], "pcs")},
                                         "(SPS) Line 3 press shop: Counter-Values for Slct=All"));
    }
  }
  for (std::size_t p = 0; p < plcs.size(); ++p) {
    EXPECT_EQ(plcs[p]->ReadCount(), reads[p]) << "reads of the PLC at " << Address(kAddresses, kFormHosts[p] - 1);
  }
}
