// error_kind.h -- what kind of failure an error record reports, beside its
// text. Hints, a probe's result and a run's summary are decided by the kind;
// the text is only ever shown.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tolvimark {

/// The kinds of failure a run reports, by cause. NoValue stays last, and
/// kErrorKindTable below lists them all in this order.
enum class ErrorKind {
  /// Nothing answered at the PLC's address and port while connecting
  /// (refused, unreachable, timed out, or an address that is none).
  Unreachable,
  /// The TCP connection stood, but the PLC refused the S7 connection on it
  /// (rack and slot, or TSAPs, or no free connection resource).
  ConnectionRefused,
  /// A reply did not come within the timeout, after the connection stood.
  Timeout,
  /// The connection failed after it stood (reset, closed, a send that failed).
  ConnectionLost,
  /// A reply broke the protocol's own lengths or form.
  MalformedReply,
  /// The PLC refused the function: its protection, or a wrong password.
  AccessDenied,
  /// The PLC has no such item (block, counter, timer).
  ItemNotAvailable,
  /// The PLC says the value runs past the end of its block or area.
  AddressOutOfRange,
  /// The reply carried fewer bytes than the value needs.
  PartialData,
  /// The reply gave a length or type that does not fit what was asked.
  InvalidDataSize,
  /// The reply held another number of values, or a code no PLC gives.
  InvalidAnswer,
  /// Any other failure the PLC library reports.
  PlcError,
  /// A number of the address that the protocol cannot carry: never sent.
  OutOfRange,
  /// The item line is not understood (address, marker, length, ranges).
  ItemLine,
  /// The bytes read are no value of the item's type.
  InvalidValue,
  /// The value needs the PLC's clock, and the run has none.
  ClockUnknown,
  /// Nothing answered at the OPC UA endpoint while connecting (refused,
  /// unreachable, silent, or an address that is none).
  EndpointUnreachable,
  /// The OPC UA server offers no endpoint of the profile's security mode and
  /// policy, or refused them.
  SecurityRejected,
  /// A certificate one side does not trust: the server ours, or we the
  /// server's.
  CertificateUntrusted,
  /// The OPC UA server refused the user's token: user name or password, or
  /// anonymous access.
  IdentityRejected,
  /// The password would go over the network unencrypted: not sent.
  PasswordInClear,
  /// The OPC UA server has no node of that id.
  NodeUnknown,
  /// The OPC UA server does not let this user read the node.
  NodeNotReadable,
  /// The PLC answered, but has no value to give (an empty buffer, a state
  /// it does not know, a list too short for the value).
  NoValue,
};

/// A kind and its name as logs and tests show it.
struct ErrorKindEntry {
  ErrorKind kind;
  std::string_view name;
};

/// Every kind with its name, in the enum's order: the one list of them.
inline constexpr std::array<ErrorKindEntry, 24> kErrorKindTable{{
    {ErrorKind::Unreachable, "Unreachable"},
    {ErrorKind::ConnectionRefused, "ConnectionRefused"},
    {ErrorKind::Timeout, "Timeout"},
    {ErrorKind::ConnectionLost, "ConnectionLost"},
    {ErrorKind::MalformedReply, "MalformedReply"},
    {ErrorKind::AccessDenied, "AccessDenied"},
    {ErrorKind::ItemNotAvailable, "ItemNotAvailable"},
    {ErrorKind::AddressOutOfRange, "AddressOutOfRange"},
    {ErrorKind::PartialData, "PartialData"},
    {ErrorKind::InvalidDataSize, "InvalidDataSize"},
    {ErrorKind::InvalidAnswer, "InvalidAnswer"},
    {ErrorKind::PlcError, "PlcError"},
    {ErrorKind::OutOfRange, "OutOfRange"},
    {ErrorKind::ItemLine, "ItemLine"},
    {ErrorKind::InvalidValue, "InvalidValue"},
    {ErrorKind::ClockUnknown, "ClockUnknown"},
    {ErrorKind::EndpointUnreachable, "EndpointUnreachable"},
    {ErrorKind::SecurityRejected, "SecurityRejected"},
    {ErrorKind::CertificateUntrusted, "CertificateUntrusted"},
    {ErrorKind::IdentityRejected, "IdentityRejected"},
    {ErrorKind::PasswordInClear, "PasswordInClear"},
    {ErrorKind::NodeUnknown, "NodeUnknown"},
    {ErrorKind::NodeNotReadable, "NodeNotReadable"},
    {ErrorKind::NoValue, "NoValue"},
}};

/// Every kind, in the enum's order, for tables and tests that go through all.
inline constexpr std::array<ErrorKind, kErrorKindTable.size()> kErrorKinds = [] {
  std::array<ErrorKind, kErrorKindTable.size()> kinds{};
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kErrorKindTable[i].kind;
  return kinds;
}();

/// The kind's name as logs and tests show it: "Unreachable", "Timeout".
std::string_view ErrorKindName(ErrorKind kind);

}  // namespace tolvimark
