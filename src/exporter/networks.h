// networks.h -- the networks a probe's target may lie in
// (--probe.allowed-targets): IPv4 and IPv6 networks in CIDR notation, and
// whether an address the run would connect to lies in one of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvimark {

namespace exporter {

/// One network, held as IPv6: an IPv4 network a.b.c.d/n is the mapped
/// ::ffff:a.b.c.d/(96 + n), so that both kinds compare alike.
struct Network {
  std::array<std::uint8_t, 16> address{};  ///< no bit set past the prefix
  int prefix = 0;                          ///< 0 to 128
  std::string text;                        ///< as the flag wrote it
};

/// "10.0.0.0/8", "192.168.1.7" (one address), "fd00::/8", "2001:db8::1";
/// or why not: not an address, a prefix out of range, bits set past it.
std::variant<Network, std::string> ParseNetwork(std::string_view text);

/// Networks separated by commas ("10.0.0.0/8,192.168.1.0/24"); the first
/// one refused, with its reason, refuses the list.
std::variant<std::vector<Network>, std::string> ParseNetworks(std::string_view text);

/// True when the IPv4 address `address`, plain dotted decimal (DottedIpv4;
/// any other form connects nowhere, so it lies in no network), lies in one
/// of `networks`. `checked`, when given, receives the address checked.
bool InNetworks(const std::vector<Network>& networks, const std::string& address,
                std::string* checked = nullptr);

}  // namespace exporter

}  // namespace tolvimark
