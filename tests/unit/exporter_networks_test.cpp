// exporter_networks_test.cpp -- the networks of --probe.allowed-targets: how
// they are written, which are refused, and which addresses lie in them.
#include <gtest/gtest.h>

#include "exporter/networks.h"

using namespace tolvimark;

using namespace exporter;

namespace {

// Checks how allowed networks are parsed and matched. ParseNetwork reads one network and
// ParseNetworks a comma-separated list; each returns a variant with the result at index 0 or the
// reason for refusal at index 1. InNetworks then tells whether an address lies in one of the
// parsed networks, and can report the address it checked. Networks unwraps a list that is expected
// to parse; otherwise it records a failure and returns an empty list, so the caller's test goes
// on.
std::vector<Network> Networks(const std::string& text) {
  auto parsed = ParseNetworks(text);
  EXPECT_EQ(parsed.index(), 0u) << text << ": " << (parsed.index() == 1 ? std::get<1>(parsed) : "");
  return parsed.index() == 0 ? std::get<0>(parsed) : std::vector<Network>{};
}

}  // namespace

TEST(AllowedTargets, NetworksInCidrNotationAndTheOnesRefused) {
  const struct {
    const char* text;
    const char* why;  // nullptr: taken
  } cases[] = {
      {"10.0.0.0/8", nullptr},
      {"192.168.1.0/24", nullptr},
      {"192.168.1.7", nullptr},  // one address
      {"0.0.0.0/0", nullptr},
      {"10.1.2.3/32", nullptr},
      {"fd00::/8", nullptr},
      {"::ffff:10.0.0.0/104", nullptr},
      {"2001:db8::1", nullptr},
      {"::/0", nullptr},
      {"10.1.2.3/8", "bits set past the prefix (the network is 10.0.0.0/8)"},
      {"fd00::1/8", "bits set past the prefix (the network is fd00::/8)"},
      {"10.0.0.0/33", "the prefix is not a number from 0 to 32"},
      {"fd00::/129", "the prefix is not a number from 0 to 128"},
      {"10.0.0.0/", "the prefix is not a number from 0 to 32"},
      {"10.0.0.0/-1", "the prefix is not a number from 0 to 32"},
      {"10.0.0.0/8x", "the prefix is not a number from 0 to 32"},
      // Plain dotted decimal only, as every address the sensor reads: the
      // socket layer would read these as other addresses.
      {"010.0.0.0/8", "not an IPv4 or IPv6 address before the prefix"},
      {"192.168.1.066", "not an IPv4 or IPv6 address before the prefix"},
      {"192.168.1.066/32", "not an IPv4 or IPv6 address before the prefix"},
      {"192.168.1.00/32", "not an IPv4 or IPv6 address before the prefix"},
      {"0xC0.168.1.0/24", "not an IPv4 or IPv6 address before the prefix"},
      {"192.168.1.0x0A/32", "not an IPv4 or IPv6 address before the prefix"},
      {"192.1/32", "not an IPv4 or IPv6 address before the prefix"},
      {"3232235777/32", "not an IPv4 or IPv6 address before the prefix"},
      {"192.168.1.1./32", "not an IPv4 or IPv6 address before the prefix"},
      {"::ffff:192.168.1.066/128", "not an IPv4 or IPv6 address before the prefix"},
      {"10.0.0/8", "not an IPv4 or IPv6 address before the prefix"},
      {"plc.hall/24", "not an IPv4 or IPv6 address before the prefix"},
      {"fe80::1%2/64", "not an IPv4 or IPv6 address before the prefix"},
      {"", "not an IPv4 or IPv6 address before the prefix"},
  };
  for (const auto& c : cases) {
    const auto network = ParseNetwork(c.text);
    if (c.why == nullptr) {
      EXPECT_EQ(network.index(), 0u) << c.text << ": " << (network.index() == 1 ? std::get<1>(network) : "");
    } else {
      // Stops before std::get<1>, which would throw if the network had been accepted.
      ASSERT_EQ(network.index(), 1u) << c.text;
      EXPECT_EQ(std::get<1>(network), c.why) << c.text;
    }
  }
}

TEST(AllowedTargets, AListRefusedWithTheNetworkThatIsWrong) {
  EXPECT_EQ(Networks("10.0.0.0/8,192.168.1.0/24,fd00::/8").size(), 3u);
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"10.0.0.0/8,192.168.1.1/24",
       "192.168.1.1/24: bits set past the prefix (the network is 192.168.1.0/24)"},
      {"10.0.0.0/8,", "an empty network in the list"},
      {",10.0.0.0/8", "an empty network in the list"},
      {"", "an empty network in the list"},
      {"10.0.0.0/8 192.168.1.0/24", "10.0.0.0/8 192.168.1.0/24: the prefix is not a number from 0 to 32"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseNetworks(c.text);
    ASSERT_EQ(parsed.index(), 1u) << c.text;
    EXPECT_EQ(std::get<1>(parsed), c.why) << c.text;
  }
}

// Each boundary on both sides; an address with a leading zero, which is none;
// IPv4 inside an IPv6 network that maps it.
TEST(AllowedTargets, AnAddressInsideOrOutside) {
  const struct {
    const char* networks;
    const char* address;
    bool inside;
    const char* checked;
  } cases[] = {
      {"10.0.0.0/8", "10.0.0.0", true, "10.0.0.0"},
      {"10.0.0.0/8", "10.255.255.255", true, "10.255.255.255"},
      {"10.0.0.0/8", "9.255.255.255", false, "9.255.255.255"},
      {"10.0.0.0/8", "11.0.0.0", false, "11.0.0.0"},
      {"192.168.1.0/24", "192.168.1.200", true, "192.168.1.200"},
      {"192.168.1.0/24", "192.168.2.1", false, "192.168.2.1"},
      {"192.168.1.0/25", "192.168.1.127", true, "192.168.1.127"},
      {"192.168.1.0/25", "192.168.1.128", false, "192.168.1.128"},
      {"192.168.1.7", "192.168.1.7", true, "192.168.1.7"},
      {"192.168.1.7", "192.168.1.6", false, "192.168.1.6"},
      {"172.16.0.0/12", "172.31.255.1", true, "172.31.255.1"},
      {"172.16.0.0/12", "172.32.0.1", false, "172.32.0.1"},
      {"0.0.0.0/0", "203.0.113.9", true, "203.0.113.9"},
      {"10.0.0.0/8,192.168.1.0/24", "192.168.1.3", true, "192.168.1.3"},
      // No plain dotted decimal, so no address: in no network, whichever
      // host the socket layer would read it as.
      {"10.0.0.0/8", "010.0.0.1", false, ""},
      {"8.0.0.0/8", "010.0.0.1", false, ""},
      {"0.0.0.0/0", "127.1", false, ""},
      {"0.0.0.0/0", "0x7F.0.0.1", false, ""},
      {"::ffff:10.0.0.0/104", "10.9.9.9", true, "10.9.9.9"},
      {"::ffff:10.0.0.0/104", "11.9.9.9", false, "11.9.9.9"},
      {"::/0", "10.9.9.9", true, "10.9.9.9"},
      {"fd00::/8", "10.9.9.9", false, "10.9.9.9"},
  };
  for (const auto& c : cases) {
    // Declared anew for each row, so an address left by the row before cannot stand in for one
    // that was not written.
    std::string checked;
    EXPECT_EQ(InNetworks(Networks(c.networks), c.address, &checked), c.inside)
        << c.address << " in " << c.networks;
    // Empty for text that is no address, so a caller can tell that from an address outside the
    // networks.
    EXPECT_EQ(checked, c.checked) << c.address;
  }
  // Even the network that holds every IPv4 address does not take a name. The last argument is
  // optional and left out here.
  EXPECT_FALSE(
      InNetworks(Networks("0.0.0.0/0"), "plc.hall"));  // a name is resolved before, never checked as is
}
