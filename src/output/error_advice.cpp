// error_advice.cpp -- the table of errors and what to do, and the hint an
// error of known cause gets.
#include "output/error_advice.h"

#include <array>

#include "model/item.h"
#include "text/text.h"

namespace tolvimark {

namespace {

constexpr std::array kRows = std::to_array<ErrorAdvice>({
    {"`Error 1006: Profile <path> missing...`", "no profile file under that name in the working directory, or under that absolute path", "check the first parameter and the file's folder", std::nullopt, HintScope::Any},
    {"`Error 1007: Profile Parameters invalid...`", "the profile lacks `IP-Addr`, `SPS-Rack` or `SPS-Slot` (or one is empty), or a rack, slot, port, timeout or password is out of range", "add the line; check each key's 13 characters; rack 0 to 7, slot 0 to 31, port 1 to 65535, timeout 100 to 60000, password at most 8 characters", std::nullopt, HintScope::Any},
    {"`Error 1008: SPS Date/Time failed...`", "reading the PLC clock failed badly; the run stopped", "check the PLC and its access protection", std::nullopt, HintScope::Any},
    {"`Unit Connection: SPS <text>`", "no connection (text from Snap7, e.g. `TCP : Connection refused`)", "address, rack/slot, the port (102 unless `SPS-Port...: ` says otherwise), firewall, PLC's PUT/GET access", std::nullopt, HintScope::Any},
    {"`Unit Connection: SPS TCP : Connection refused` (or `Unreachable peer`, `Connection timed out`)", "nothing answers at the PLC's address and port, or the network drops the packets", "check the address, the port (102 unless `SPS-Port...: ` says otherwise) and the firewall between probe and PLC", ErrorKind::Unreachable, HintScope::Connection},
    {"`<address>-Read: SPS ISO : Malformed reply` (or `Unit Connection: SPS ISO : Malformed reply`)", "a reply broke the S7 protocol's own lengths or form, or answered no request of this run: a fault in the PLC's firmware, a protocol gateway or converter in between, or another device answering at the PLC's address. Nothing more is sent on that connection, so the items after it report the same error", "check that the address and port reach the PLC itself; update the firmware of the PLC or of the gateway, or connect past the gateway", ErrorKind::MalformedReply, HintScope::Any},
    {"`Unit Connection: SPS ISO : ...`", "the TCP connection stands, but the CPU refuses the S7 connection on it", "check rack and slot (an S7-300 CPU is slot 2, an S7-1200/1500 slot 1 or 0); or the CPU has no free connection resources left: close a programming device or HMI connection, or watch `CPU.ConnectionsFree`", ErrorKind::ConnectionRefused, HintScope::Connection},
    {"`Unit Connection: OPC UA : BadConnectionRejected` (or `BadTimeout`, `BadNotConnected`)", "no OPC UA server answers at the PLC's address and port, or the network drops the packets, or the server accepts the connection and never answers", "check the address, the port (4840 unless `SPS-Port...: ` says otherwise) and the firewall; in TIA Portal, switch the CPU's OPC UA server on (OPC UA > Server), with its runtime licence, and load the CPU", ErrorKind::EndpointUnreachable, HintScope::Connection},
    {"`Unit Connection: OPC UA : BadSecurityPolicyRejected` (or `BadSecurityModeRejected`)", "the server offers no endpoint with the profile's `UA-Security` and `UA-Policy`", "choose a mode and policy the server offers, or switch that policy on in the server's security settings (TIA Portal: OPC UA > Server > Security)", ErrorKind::SecurityRejected, HintScope::Connection},
    {"`Unit Connection: OPC UA : BadCertificateUntrusted` (or `BadDecodingError`, `BadCertificateUriInvalid`, `BadSecurityChecksFailed`)", "a certificate was refused: the server's is in no `UA-Trust` folder and has not the thumbprint of `UA-Server`; or the PLC does not trust the sensor's certificate (some servers then close the channel, which reads as `BadDecodingError`); or the sensor's certificate has another application URI than `urn:tolvimark:client`", "trust the server's certificate (its file in the `UA-Trust` folder, or its SHA-1 thumbprint in `UA-Server`); make the sensor's certificate with `tools/ua-client-cert.sh` and trust it in the PLC (TIA Portal: the CPU's certificate manager, or accept it once in the online diagnostics)", ErrorKind::CertificateUntrusted, HintScope::Connection},
    {"`Unit Connection: OPC UA : BadIdentityTokenRejected` (or `BadUserAccessDenied`)", "the server refused the user or its password, or refused anonymous access (no `UA-User`)", "check `UA-User` and `UA-Password` against the users of the PLC's OPC UA server (TIA Portal: OPC UA > Server > Security > User authentication); give a user where guest access is off", ErrorKind::IdentityRejected, HintScope::Connection},
    {"`Unit Connection: OPC UA : password not sent unencrypted`", "with `UA-Security: None` the server offers no user token policy that encrypts the password, or the profile gives no certificate to encrypt it with; the password was not sent", "read with `UA-Security: SignAndEncrypt` (or `Sign`), or give `UA-Cert` and `UA-Key` for a server whose user token policy encrypts the password", ErrorKind::PasswordInClear, HintScope::Connection},
    {"`<address>-Read: OPC UA : BadNodeIdUnknown`", "the server has no such node: a misspelt symbol or NodeId, a variable not marked *Accessible from HMI/OPC UA*, or (for a symbol) a server without the SIMATIC namespace", "spell the symbol as TIA Portal shows it (`\"Oven\".\"Temp\"`); tick Accessible from HMI/OPC UA for the variable and load the CPU; an S7-1200's own server interface: read its nodes by NodeId", ErrorKind::NodeUnknown, HintScope::Items},
    {"`<address>-Read: OPC UA : BadUserAccessDenied` (or `BadNotReadable`)", "the node exists but the profile's user may not read it, or it cannot be read at all", "give that user read rights for the variable in the PLC's OPC UA server settings; for a symbol, tick Accessible from HMI/OPC UA", ErrorKind::NodeNotReadable, HintScope::Items},
    {"`Z-Read: SPS <text>`", "one counter could not be read (e.g. `CPU : Item not available`)", "counter number; the other counters are still reported", std::nullopt, HintScope::Any},
    {"`Z-Read: SPS CLI : function refused by CPU (Unknown error)` (or `<address>-Read: ...`)", "the CPU is protected and the connection has not given the right password", "enable PUT/GET access in the CPU's protection settings, or give its protection password with `SPS-Password: `, spelled as the CPU has it", ErrorKind::AccessDenied, HintScope::Any},
    {"`DB10.DBD4-Read: SPS CPU : Item not available`", "the PLC has no such data block (or no such timer, or refuses it)", "check the block number; on an S7-1200/1500, enable PUT/GET access", ErrorKind::ItemNotAvailable, HintScope::DataBlocks},
    {"`DB10.DBD4-Read: SPS CPU : Address out of range`", "the value runs past the end of its block or area", "check offset and size; on an S7-1200/1500, switch off optimized block access for the block", ErrorKind::AddressOutOfRange, HintScope::Items},
    {"`<address>-Read: SPS CLI : Partial data read`", "the reply to the read carried fewer bytes than the value needs, or none, so no value is reported; causes as for `ISO : Malformed reply`", "check that the address and port reach the PLC itself; update the firmware of the PLC or of the gateway, or connect past the gateway", ErrorKind::PartialData, HintScope::Items},
    {"`<address>-Read: SPS CLI : Invalid data size received`", "the reply to the read gave a length or type that does not fit what was asked (more bytes, a bit where bytes were asked) or runs past the reply, or, for a `CPU.` item, a status list whose lengths do not hold; no value is reported; causes as for `ISO : Malformed reply`", "check that the address and port reach the PLC itself; update the firmware of the PLC or of the gateway, or connect past the gateway", ErrorKind::InvalidDataSize, HintScope::Items},
    {"`<address>-Read: SPS CLI : invalid CPU answer`", "the reply held another number of values than the request asked for, a return code no CPU gives or, for a `CPU.` item, a reply of another shape than a status list's; causes as for `ISO : Malformed reply`", "check that the address and port reach the PLC itself; update the firmware of the PLC or of the gateway, or connect past the gateway", ErrorKind::InvalidAnswer, HintScope::Items},
    {"`<address>-Read: SPS CLI : invalid param(s) supplied`", "a number outside the ranges above; nothing was sent", "the address", std::nullopt, HintScope::Any},
    {"`<name>: BCD value invalid (0A F5)`", "a `;Bcd` item (or a timer) holds no BCD number", "the value is binary: drop `;Bcd`", std::nullopt, HintScope::Any},
    {"`<name>: REAL value not a number (7F C0 00 00)`", "a `Real` item holds NaN or an infinity", "the address: it may not be a REAL", std::nullopt, HintScope::Any},
    {"`<name>: LREAL value not a number (7F F8 00 00 00 00 00 00)`", "an `LReal` item holds NaN or an infinity", "the address: it may not be an LREAL", std::nullopt, HintScope::Any},
    {"`<name>: TOD value invalid (05 26 5C 00)`", "a `TOD` item holds 86400000 ms or more, past 23:59:59.999", "the address: it may not be a TIME_OF_DAY", std::nullopt, HintScope::Any},
    {"`<name>: DT value invalid (24 13 17 08 30 00 25 06)`", "a `DT` item holds no date and time: a BCD digit above 9, month 0 or 13, a day its month lacks, an hour above 23, a minute or second above 59", "the address: it may not be a DATE_AND_TIME", std::nullopt, HintScope::Any},
    {"`<name>: DTL value invalid (07 E8 0D 11 06 08 1E 00 0E E6 B2 80)`", "a `DTL` item holds no date and time: a year outside 1970 to 2262, month 0 or 13, a day its month lacks, an hour above 23, a minute or second above 59, nanoseconds above 999999999", "the address: it may not be a DTL", std::nullopt, HintScope::Any},
    {"`<name>: STRING length invalid (40 of 32)`", "a `String` or `WString` item's actual length lies above its maximum length, or above the line's N; nothing past it is read", "the address must be the string's first byte, and N its length as declared in the PLC", std::nullopt, HintScope::Any},
    {"`<name>: PLC clock unknown`", "a point in time (`Date`, `DT`, `DTL`) or `CPU.DiagAge` needs the PLC's clock, and the PLC gave none at the start of the run", "set the CPU's clock; a CPU without a buffer battery loses it at power-off", std::nullopt, HintScope::Any},
    {"`<name>: address not understood`", "the address fits no form (`DB10.DW4`, `M10.8`)", "spell it as the table above shows", std::nullopt, HintScope::Any},
    {"`<name>: Real does not fit MW10`", "a marker on a size it does not fit", "`Real`, `Time` and `TOD` only on D; `S5Time`, `Date` and `WChar` on W; the other types on B, the first byte; no marker on bits and timers", std::nullopt, HintScope::Any},
    {"`<name>: String length 300 out of range (1 to 254)`", "the N of `String[N]` lies outside 1 to 254, or that of `WString[N]` outside 1 to 16382", "give the string's length as declared in the PLC", std::nullopt, HintScope::Any},
    {"`<name>: more than one type marker`", "two type markers in one line", "keep one", std::nullopt, HintScope::Any},
    {"`<name>: ranges need a number`", "`Warn=` or `Crit=` on a text (`Char`, `WChar`, `String`, `WString`)", "drop the ranges, or watch the text by other means", std::nullopt, HintScope::Any},
});

// Markdown advice as plain text: without the backticks, and without the
// doubled blank where a key's own final blank (`SPS-Port...: `) meets the
// blank after it.
std::string PlainText(std::string_view markdown) {
  std::string text;
  for (const char c : markdown) {
    if (c == '`' || (c == ' ' && text.ends_with(' '))) continue;
    text += c;
  }
  return text;
}

}  // namespace

std::string ErrorAdviceTable() {
  std::string table = "| In the document | Meaning | What to do |\n|---|---|---|\n";
  for (const ErrorAdvice& row : kRows) {
    table.append("| ").append(row.inDocument).append(" | ").append(row.meaning).append(" | ");
    table.append(row.whatToDo).append(" |\n");
  }
  return table;
}

namespace {

bool InScope(HintScope scope, const Item* item) {
  switch (scope) {
    case HintScope::Any:
      return true;
    case HintScope::Connection:
      return item == nullptr;
    case HintScope::Items:
      return item != nullptr;
    case HintScope::DataBlocks:
      // A LOGO!'s V memory is DB1 too, but has no block number to check.
      return item != nullptr && item->area == ItemArea::DataBlock && item->address.starts_with("DB");
  }
  return false;
}

}  // namespace

std::optional<std::string> HintFor(ErrorKind kind, const Item* item) {
  for (const ErrorAdvice& row : kRows) {
    if (row.kind == kind && InScope(row.scope, item)) return PlainText(row.whatToDo);
  }
  return std::nullopt;
}

}  // namespace tolvimark
