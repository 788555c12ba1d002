// address_forms.h -- IPv4 address forms, each with the loopback host it
// reaches when tolvimark hands it on, or none: the socket layer under Snap7
// (inet_addr, inet_aton) reads "010" as octal, "0x0A" as hexadecimal and
// "127.1" as 127.0.0.1, so every form but plain dotted decimal is refused.
// The hosts are three of a test's own /24, 127.0.net.0: .1, .8 and .10,
// which a wrong reading of the forms would reach.
#pragma once

#include <string>
#include <vector>

namespace tolvimark::testing_support {

/// The last parts of the three hosts a test listens on.
inline constexpr int kFormHosts[] = {1, 8, 10};

struct AddressForm {
  std::string written;
  int reaches = -1;  ///< the index into kFormHosts of the host reached; -1: none, refused
  const char* why;   ///< what the socket layer would make of it
};

/// The forms for the /24 127.0.`net`.0.
inline std::vector<AddressForm> AddressForms(int net) {
  const std::string n = std::to_string(net);
  const std::string first = "127.0." + n + ".";
  const std::string packed = std::to_string(net * 256 + 1);  // 127.0.net.1 with its last two parts as one
  return {
      {first + "1", 0, "plain, a lone 0 among its parts"},
      {first + "8", 1, "plain"},
      {first + "10", 2, "plain"},
      {first + "010", -1, "octal: .8, not .10"},
      {first + "08", -1, "not octal, but a leading zero all the same"},
      {"0127.0." + n + ".1", -1, "octal 87 in the first part"},
      {"127.000." + n + ".1", -1, "the same host either way, but a leading zero"},
      {first + "0x0A", -1, "hexadecimal: .10"},
      {"0x7F.0." + n + ".1", -1, "hexadecimal: 127"},
      {"127.0." + packed, -1, "three parts: the last one the last 16 bits"},
      {"127." + packed, -1, "two parts: the last one the last 24 bits"},
      {std::to_string(2130706432L + net * 256 + 1), -1, "one number: all 32 bits"},
      {first + "1.", -1, "a dot after the fourth part"},
      {first + "256", -1, "a part above 255"},
  };
}

}  // namespace tolvimark::testing_support
