// open62541_connection.h -- the OPC UA connection on the open62541 client,
// and the pure parts of its security: a certificate's SHA-1 thumbprint, its
// application URI, PEM to DER.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plc/ua_connection.h"

namespace tolvimark {

/// The open62541 client's connection; its library messages go to `trace`
/// while the trace is on, never to standard output.
std::unique_ptr<UaConnection> MakeOpen62541Connection(Trace& trace);

/// The SHA-1 digest of `bytes` as 40 upper-case hex digits.
std::string Sha1Hex(std::span<const std::uint8_t> bytes);

/// A thumbprint as a profile may write it ("ab:cd ..." or "ABCD..."): its 40
/// hex digits upper-case; none when it is not 40 hex digits.
std::optional<std::string> NormalizedThumbprint(std::string_view text);

/// The certificate of a DER or PEM file's bytes, as DER; none for a PEM
/// without a certificate.
std::optional<std::vector<std::uint8_t>> CertificateDer(std::span<const std::uint8_t> file);

/// The first URI among a DER certificate's subject alternative names (the
/// application URI of an OPC UA certificate); empty when it has none.
std::string CertificateUri(std::span<const std::uint8_t> der);

}  // namespace tolvimark
