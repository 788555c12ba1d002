// exporter_targets_test.cpp -- a probe's target reaches the host it names or
// none: each form of support/address_forms.h against PLCs on the hosts a
// wrong reading of it would reach.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"
#include "support/address_forms.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19960;  // one port per test, numbered below

}  // namespace

TEST(ExporterTargets, OnlyPlainDottedDecimalConnectsAndOnlyWhereItSays) {
  // Each PLC counts its own last address part in Z1, so that an answer
  // names the PLC it came from.
  std::vector<std::unique_ptr<sim::Simulator>> plcs;
  for (const int host : kFormHosts) {
    sim::Options options = e2e::PlcAt(Address(kAddresses, host - 1));
    options.counters = {{1, {0x00, static_cast<std::uint8_t>(host)}}};
    plcs.push_back(e2e::StartPlc(options));
  }
  Sandbox box;
  // The module's own address is one no PLC listens on: only the target connects.
  box.Write("Line3.prf", e2e::Header(Address(kAddresses, 4)) + "* Z1:A;pcs\r\n");
  Exporter exporter(box, Port(kPorts, 0));
  httplib::Client client = exporter.Client();
  std::vector<long> reads(plcs.size(), 0);
  for (const AddressForm& form : AddressForms(kAddresses.first / 256)) {
    SCOPED_TRACE(form.written + ": " + form.why);
    const Answer answer = Get(client, "/probe?module=Line3&target=" + Encoded(form.written));
    if (form.reaches < 0) {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.body, "invalid target \"" + form.written + "\": not an IPv4 address or host name\n");
    } else {
      ++reads[static_cast<std::size_t>(form.reaches)];
      EXPECT_EQ(answer.status, 200);
      EXPECT_NE(answer.body.find("\ntolvimark_value{select=\"All\",channel=\"Z1:A\",unit=\"pcs\"} " +
                                 std::to_string(kFormHosts[form.reaches]) + "\n"),
                std::string::npos)
          << answer.body;
    }
  }
  for (std::size_t p = 0; p < plcs.size(); ++p) {
    EXPECT_EQ(plcs[p]->ReadCount(), reads[p]) << "reads of the PLC at " << Address(kAddresses, kFormHosts[p] - 1);
  }
}
