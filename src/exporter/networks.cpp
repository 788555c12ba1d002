// networks.cpp -- CIDR networks and the check of a target's address.
#include "exporter/networks.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

#include "text/text.h"

namespace tolvimark {

namespace exporter {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

// An IPv4 address as IPv6 maps it: ::ffff:a.b.c.d.
Bytes Mapped(const std::array<std::uint8_t, 4>& v4) {
  Bytes bytes{};
  bytes[10] = 0xFF;
  bytes[11] = 0xFF;
  std::memcpy(bytes.data() + 12, v4.data(), 4);
  return bytes;
}

// True when `a` and `b` agree in their first `prefix` bits.
bool SamePrefix(const Bytes& a, const Bytes& b, int prefix) {
  for (int bit = 0; bit < prefix; bit += 8) {
    const int bits = prefix - bit < 8 ? prefix - bit : 8;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
    const auto at = static_cast<std::size_t>(bit / 8);
    if ((a[at] & mask) != (b[at] & mask)) return false;
  }
  return true;
}

}  // namespace

std::variant<Network, std::string> ParseNetwork(std::string_view text) {
  using Result = std::variant<Network, std::string>;
  const std::size_t slash = text.find('/');
  const std::string address(text.substr(0, slash));
  Network network;
  network.text = std::string(text);
  int longest = 0;
  int offset = 0;
  in6_addr v6{};
  // A network is written in plain dotted decimal, as every IPv4 address is.
  if (const std::optional<std::array<std::uint8_t, 4>> v4 = DottedIpv4(address)) {
    network.address = Mapped(*v4);
    longest = 32;
    offset = 96;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    std::memcpy(network.address.data(), v6.s6_addr, 16);
    longest = 128;
  } else {
    return Result(std::in_place_index<1>, "not an IPv4 or IPv6 address before the prefix");
  }
  int prefix = longest;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || prefix < 0 ||
        prefix > longest) {
      return Result(std::in_place_index<1>,
                    "the prefix is not a number from 0 to " + std::to_string(longest));
    }
  }
  network.prefix = offset + prefix;
  Bytes masked{};
  for (int bit = 0; bit < network.prefix; ++bit) {
    const auto at = static_cast<std::size_t>(bit / 8);
    const auto one = static_cast<std::uint8_t>(0x80 >> (bit % 8));
    masked[at] = static_cast<std::uint8_t>(masked[at] | (network.address[at] & one));
  }
  if (masked != network.address) {
    // 10.1.2.3/8 is more likely a typing error than a wish for all of 10.0.0.0/8.
    char shown[INET6_ADDRSTRLEN] = {};
    if (offset != 0) {
      in_addr net{};
      std::memcpy(&net.s_addr, masked.data() + 12, 4);
      inet_ntop(AF_INET, &net, shown, sizeof shown);
    } else {
      inet_ntop(AF_INET6, masked.data(), shown, sizeof shown);
    }
    return Result(std::in_place_index<1>, "bits set past the prefix (the network is " + std::string(shown) +
                                              "/" + std::to_string(prefix) + ")");
  }
  return Result(std::in_place_index<0>, std::move(network));
}

std::variant<std::vector<Network>, std::string> ParseNetworks(std::string_view text) {
  using Result = std::variant<std::vector<Network>, std::string>;
  std::vector<Network> networks;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    const std::string_view part =
        text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (part.empty()) return Result(std::in_place_index<1>, "an empty network in the list");
    std::variant<Network, std::string> network = ParseNetwork(part);
    if (const auto* why = std::get_if<std::string>(&network)) {
      return Result(std::in_place_index<1>, std::string(part) + ": " + *why);
    }
    networks.push_back(std::get<Network>(std::move(network)));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return Result(std::in_place_index<0>, std::move(networks));
}

bool InNetworks(const std::vector<Network>& networks, const std::string& address, std::string* checked) {
  const std::optional<std::array<std::uint8_t, 4>> v4 = DottedIpv4(address);
  if (!v4) return false;
  if (checked != nullptr) *checked = address;
  const Bytes bytes = Mapped(*v4);
  for (const Network& network : networks) {
    if (SamePrefix(bytes, network.address, network.prefix)) return true;
  }
  return false;
}

}  // namespace exporter

}  // namespace tolvimark
