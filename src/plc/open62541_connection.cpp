// open62541_connection.cpp -- the OPC UA connection on open62541's client:
// the one file that calls it. Security: the mode and policy asked for, the
// client's certificate and key, the server's certificate trusted by a
// folder of certificates or by its thumbprint, user and password or
// anonymous, and never a password in the clear. Every wait is bounded by
// the timeout; the library's messages go to the run's trace.
#include "plc/open62541_connection.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/plugin/log.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/trace.h"

namespace tolvimark {

// ---- SHA-1, certificates ----------------------------------------------------

namespace {

// Needs `n` from 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value. Sha1Hex calls it with 1, 5 and 30.
std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// Hashes a padded copy of `bytes`, one 64-byte block after the other, each block's result being
// added to the five words in `h`. The text is 40 upper-case digits without separators, the same
// form NormalizedThumbprint yields, because Trust compares the two as plain strings.
std::string Sha1Hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint32_t, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
  // Counted before the padding is added: the digest takes the length of the original message in
  // bits.
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // One 0x80 byte, then zeros until 8 bytes are left in the last block. With 3 bytes of input that
  // is 3 + 1 + 52 = 56, plus 8 for the length, one block of 64. With 56 bytes the marker no longer
  // leaves room, so the zeros run on to 120 and the message takes two blocks.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  // Appends the length with its highest byte first. Together with the padding this makes the size
  // a multiple of 64, which the block loop relies on when it indexes `message`.
  for (int i = 7; i >= 0; --i) message.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = &message[block + static_cast<std::size_t>(i) * 4];
      // The words are read big-endian by shifts, so the result does not depend on the byte order
      // of the machine.
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    // Each further word mixes four earlier ones, the oldest 16 places back, so this must run
    // upwards after the first 16 words are set.
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Computed from the old five values before the shuffle below overwrites them. The sums wrap
      // at 32 bits, as the algorithm wants, which is why all the words are unsigned.
      const std::uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string hex;
  for (const std::uint32_t word : h) {
    char text[9];
    // Padded to eight digits: a word such as 0x0000ABCD must keep its leading zeros, or the text
    // would be shorter than 40 characters and match no thumbprint. The buffer holds the eight
    // digits and the terminating zero.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
    hex += text;
  }
  return hex;
}

// Drops colons and blanks and raises the digits to upper case, so "ab:cd ..." and "ABCD..."
// compare equal to the output of Sha1Hex. Gives nothing for any other character, or when the
// digits do not add up to 40.
std::optional<std::string> NormalizedThumbprint(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == ':' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (digits.size() != 40) return std::nullopt;
  return digits;
}

namespace {

// Collects six bits per character in `bits` and hands out a byte as soon as eight are there;
// `count` is the number of bits still waiting. "MIIB" is 12, 8, 8, 1 and gives 30 82 01, with
// `count` going 6, 4, 2, 0 after each character. Line breaks, blanks and '=' are skipped, and
// fewer than eight bits left at the end are dropped. An unknown character gives nothing, an empty
// text an empty vector.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    else return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // The cast keeps the low eight bits. Bits already handed out stay above them and are pushed
      // out of the 32-bit word by later shifts, so they need no masking.
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// A DER element: its tag, and where its content lies.
struct DerElement {
  // `content` is an index into the whole buffer, not relative to the element, so End() can serve
  // directly as the position of the next sibling or as the limit for elements nested inside.
  std::uint8_t tag = 0;
  std::size_t content = 0;
  std::size_t length = 0;
  std::size_t End() const { return content + length; }
};

// Reads the element's header at `at` and checks that header and content end by `end`, which must
// not exceed the buffer's size. Passing the parent's End() keeps a nested element inside its
// parent. Gives nothing when the element does not fit.
std::optional<DerElement> ReadDer(std::span<const std::uint8_t> der, std::size_t at, std::size_t end) {
  if (at + 2 > end) return std::nullopt;
  DerElement element;
  element.tag = der[at];
  std::size_t length = der[at + 1];
  std::size_t content = at + 2;
  // With the high bit set, the low seven bits tell how many bytes of length follow. 30 82 01 0A
  // has two of them, 01 0A, so the length is 266 and the content starts four bytes after the tag.
  // A count of zero (indefinite length, which DER does not have) and more than four bytes are
  // refused.
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || content + octets > end) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | der[content + i];
    content += octets;
  }
  if (content + length > end) return std::nullopt;
  element.content = content;
  element.length = length;
  return element;
}

}  // namespace

// Accepts PEM and DER. The PEM marker is looked for first, anywhere in the file, so text ahead of
// it does no harm; of several certificates in a file the first is taken. Both forms end as the
// same DER bytes, so the thumbprint does not depend on how the file was stored.
std::optional<std::vector<std::uint8_t>> CertificateDer(std::span<const std::uint8_t> file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  const std::size_t begin = text.find(kBegin);
  if (begin == std::string_view::npos) {
    // Without a marker, the file counts as DER when it starts with 0x30, the tag of a SEQUENCE.
    // Nothing beyond that byte is examined here.
    if (!file.empty() && file[0] == 0x30) return std::vector<std::uint8_t>(file.begin(), file.end());
    return std::nullopt;
  }
  const std::size_t end = text.find(kEnd, begin);
  if (end == std::string_view::npos) return std::nullopt;
  return Base64Decode(text.substr(begin + kBegin.size(), end - begin - kBegin.size()));
}

// Returns the first URI among the certificate's alternative names, or an empty text when there is
// none or an element on the way does not parse. Configure then falls back to the default
// application URI.
std::string CertificateUri(std::span<const std::uint8_t> der) {
  // The extension subjectAltName, OID 2.5.29.17, wherever it lies: its value
  // is an OCTET STRING holding a SEQUENCE of names; a URI is [6].
  static constexpr std::array<std::uint8_t, 5> kSubjectAltName{0x06, 0x03, 0x55, 0x1D, 0x11};
  const auto found = std::search(der.begin(), der.end(), kSubjectAltName.begin(), kSubjectAltName.end());
  if (found == der.end()) return {};
  std::size_t at = static_cast<std::size_t>(found - der.begin()) + kSubjectAltName.size();
  std::optional<DerElement> element = ReadDer(der, at, der.size());
  // The flag is optional and comes between the OID and the value. When a BOOLEAN (tag 0x01) stands
  // here, the value is the element after it.
  if (element && element->tag == 0x01) element = ReadDer(der, element->End(), der.size());  // critical
  if (!element || element->tag != 0x04) return {};
  const std::optional<DerElement> names = ReadDer(der, element->content, element->End());
  if (!names || names->tag != 0x30) return {};
  for (at = names->content; at < names->End();) {
    const std::optional<DerElement> name = ReadDer(der, at, names->End());
    if (!name) return {};
    // 0x86 is the context-specific class bit 0x80 with the number 6. Other kinds of names, such as
    // DNS names or IP addresses, are stepped over.
    if (name->tag == 0x86) {
      return std::string(reinterpret_cast<const char*>(der.data() + name->content), name->length);
    }
    at = name->End();
  }
  return {};
}

namespace {

// ---- the client --------------------------------------------------------------

constexpr std::int32_t kDefaultTimeoutMs = 3000;
constexpr std::string_view kPolicyPrefix = "http://opcfoundation.org/UA/SecurityPolicy#";
// Written out in full because it serves both as the policy of an unsecured channel and as the
// value a token policy is compared with when a password is to be sent.
constexpr std::string_view kNoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";
// The application URI of a client without a certificate.
constexpr std::string_view kDefaultApplicationUri = "urn:tolvimark:client";

// The standard nodes of the server's status (namespace 0).
constexpr std::uint32_t kServerStatusNode = 2256;
constexpr std::uint32_t kMaxNodesPerReadNode = 11705;
constexpr std::uint32_t kCurrentSessionCountNode = 2277;
constexpr std::uint32_t kCumulatedSessionCountNode = 2278;

// A view, not a copy: `text` must outlive every use of the result, and the result must not be
// cleared by the library, which would free memory it does not own. The cast drops const since
// UA_String has no read-only form.
UA_String Ua(std::string_view text) {
  UA_String s;
  s.length = text.size();
  s.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(text.data()));
  return s;
}

// Copies, so the result stays valid after the library's structure is cleared. An empty string may
// come with a null pointer, hence the test of the length first.
std::string Text(const UA_String& s) {
  return s.length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(s.data), s.length);
}

std::string StatusName(UA_StatusCode status) { return UA_StatusCode_name(status); }

// The kind of a failure while connecting, by its status.
ErrorKind ConnectKind(UA_StatusCode status) {
  // Used for the endpoint query and for the session alike. A timeout counts here as an unreachable
  // endpoint, whereas ServiceKind reports it as a timeout once the session stood.
  switch (status) {
    case UA_STATUSCODE_BADCONNECTIONREJECTED:
    case UA_STATUSCODE_BADCONNECTIONCLOSED:
    case UA_STATUSCODE_BADNOTCONNECTED:
    case UA_STATUSCODE_BADTIMEOUT:
    case UA_STATUSCODE_BADCOMMUNICATIONERROR:
    case UA_STATUSCODE_BADTCPENDPOINTURLINVALID:
    case UA_STATUSCODE_BADTCPINTERNALERROR:
    case UA_STATUSCODE_BADDISCONNECT:
    case UA_STATUSCODE_BADSECURECHANNELCLOSED:
      return ErrorKind::EndpointUnreachable;
    case UA_STATUSCODE_BADSECURITYPOLICYREJECTED:
    case UA_STATUSCODE_BADSECURITYMODEREJECTED:
    case UA_STATUSCODE_BADSECURITYMODEINSUFFICIENT:
      return ErrorKind::SecurityRejected;
    case UA_STATUSCODE_BADCERTIFICATEUNTRUSTED:
    case UA_STATUSCODE_BADCERTIFICATEINVALID:
    case UA_STATUSCODE_BADCERTIFICATEURIINVALID:
    case UA_STATUSCODE_BADCERTIFICATETIMEINVALID:
    case UA_STATUSCODE_BADCERTIFICATEISSUERTIMEINVALID:
    case UA_STATUSCODE_BADCERTIFICATEREVOKED:
    case UA_STATUSCODE_BADCERTIFICATEUSENOTALLOWED:
    case UA_STATUSCODE_BADCERTIFICATECHAININCOMPLETE:
    case UA_STATUSCODE_BADSECURITYCHECKSFAILED:
    // A server that does not trust the client's certificate may close the
    // channel while it opens; open62541 reads the cut-off answer so.
    case UA_STATUSCODE_BADDECODINGERROR:
      return ErrorKind::CertificateUntrusted;
    case UA_STATUSCODE_BADIDENTITYTOKENREJECTED:
    case UA_STATUSCODE_BADIDENTITYTOKENINVALID:
    case UA_STATUSCODE_BADUSERACCESSDENIED:
      return ErrorKind::IdentityRejected;
    // Any status without a group of its own, for instance one about the server's resources, is
    // reported as a general error; its name still reaches the text through FailStatus.
    default:
      return ErrorKind::PlcError;
  }
}

// A status of a service call after the session stood: the connection is gone.
bool EndsConnection(UA_StatusCode status) {
  // True makes ServiceFailure mark the whole connection as failed, after which further calls are
  // answered with the stored failure. False leaves the connection in use, so a status belongs here
  // when no later request could succeed on the same session.
  switch (status) {
    case UA_STATUSCODE_BADTIMEOUT:
    case UA_STATUSCODE_BADCONNECTIONCLOSED:
    case UA_STATUSCODE_BADNOTCONNECTED:
    case UA_STATUSCODE_BADSECURECHANNELCLOSED:
    case UA_STATUSCODE_BADSESSIONCLOSED:
    case UA_STATUSCODE_BADSESSIONIDINVALID:
    case UA_STATUSCODE_BADCOMMUNICATIONERROR:
    case UA_STATUSCODE_BADDISCONNECT:
    case UA_STATUSCODE_BADSERVERNOTCONNECTED:
      return true;
    default:
      return false;
  }
}

ErrorKind ServiceKind(UA_StatusCode status) {
  // Tested before EndsConnection, which is true for a timeout as well; the other way round a
  // timeout would be reported as a lost connection.
  if (status == UA_STATUSCODE_BADTIMEOUT) return ErrorKind::Timeout;
  if (EndsConnection(status)) return ErrorKind::ConnectionLost;
  if (status == UA_STATUSCODE_BADDECODINGERROR || status == UA_STATUSCODE_BADENCODINGERROR) {
    return ErrorKind::MalformedReply;
  }
  return ErrorKind::PlcError;
}

// Gives nothing when the file cannot be opened or reading breaks off, but an empty vector for an
// empty file, which the caller has to test for itself.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set this state, so it tells a read error from a normal
  // end.
  if (file.bad()) return std::nullopt;
  return bytes;
}

// Like Ua, a view of the caller's memory: the vector must stay alive and unchanged in size while
// the library uses it.
UA_ByteString Bytes(std::vector<std::uint8_t>& bytes) {
  UA_ByteString s;
  s.length = bytes.size();
  s.data = bytes.data();
  return s;
}

// How the server's certificate is trusted: the thumbprints of the trust
// folder's certificates and the profile's own. A certificate is trusted
// when it is one of them, byte for byte.
struct Trust {
  // Each is 40 upper-case hexadecimal digits. An empty list matches no certificate.
  std::vector<std::string> thumbprints;
  bool Trusts(const UA_ByteString& certificate) const {
    const std::string thumbprint = Sha1Hex({certificate.data, certificate.length});
    return std::find(thumbprints.begin(), thumbprints.end(), thumbprint) != thumbprints.end();
  }
};

// The library calls this while it opens a channel with security. It reads the Trust from
// `context`, so that pointer must be set before connecting and must stay valid as long as the
// client lives.
UA_StatusCode VerifyCertificate(const UA_CertificateVerification* cv, const UA_ByteString* certificate) {
  const Trust& trust = *static_cast<const Trust*>(cv->context);
  return trust.Trusts(*certificate) ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADCERTIFICATEUNTRUSTED;
}

UA_StatusCode AnyApplicationUri(const UA_CertificateVerification*, const UA_ByteString*, const UA_String*) {
  return UA_STATUSCODE_GOOD;
}

// The context is a member of the connection, not memory of the library's, so it is let go and not
// freed.
void ClearVerification(UA_CertificateVerification* cv) { cv->context = nullptr; }

// A key protected by a password cannot be used: the run asks no one.
UA_StatusCode NoKeyPassword(UA_ClientConfig*, UA_ByteString*) { return UA_STATUSCODE_BADSECURITYCHECKSFAILED; }

const char* LevelName(UA_LogLevel level) {
  switch (level) {
    case UA_LOGLEVEL_TRACE:
    case UA_LOGLEVEL_DEBUG:
      return "debug";
    case UA_LOGLEVEL_INFO:
      return "info";
    case UA_LOGLEVEL_WARNING:
      return "warning";
    case UA_LOGLEVEL_ERROR:
      return "error";
    default:
      return "fatal";
  }
}

// The library's messages, from its info level up, into the run's trace.
void LogToTrace(void* context, UA_LogLevel level, UA_LogCategory, const char* message, va_list args) {
  Trace& trace = *static_cast<Trace*>(context);
  // Tested before formatting, so a message that is not wanted costs no formatting.
  if (level < UA_LOGLEVEL_INFO || !trace.IsOn()) return;
  char text[512];
  // A message longer than 511 characters is cut off there; vsnprintf terminates the text in either
  // case.
  std::vsnprintf(text, sizeof text, message, args);
  trace.Write(std::string("OPC ") + LevelName(level) + ": " + text);
}

// Runs the client's event loop until its channel is closed, within the
// timeout. UA_Client_disconnect waits for that in steps of 100 ms, which
// every run would pay.
void WaitClosed(UA_Client* client, std::int32_t timeoutMs) {
  // The steady clock, so that setting the computer's clock neither shortens nor prolongs the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_Client_getState(client, &channel, nullptr, nullptr);
    // Ends in either case without telling which: a caller that gave up at the deadline goes on
    // just as after a proper close.
    if (channel == UA_SECURECHANNELSTATE_CLOSED || std::chrono::steady_clock::now() >= until) break;
    // The closing advances while the event loop runs, so merely sleeping here would leave the
    // channel as it is. Waiting at most 1 ms per step lets the deadline be looked at often.
    UA_Client_run_iterate(client, 1);
  }
}

// Connects, the channel alone or with a session, within the timeout. Not by
// UA_Client_connect or UA_Client_connectSecureChannel: once past their time
// with the channel still closing (a server that sent something unexpected
// and keeps the connection open), they wait on the event loop with the
// negative time left cast to unsigned, until the server closes or forever.
UA_StatusCode ConnectWithin(UA_Client* client, const std::string& endpoint, bool session, std::int32_t timeoutMs) {
  // These calls just start the work; the handshake itself proceeds in the event loop below. What
  // is returned here is a failure to start.
  const UA_StatusCode started = session ? UA_Client_connectAsync(client, endpoint.c_str())
                                        : UA_Client_connectSecureChannelAsync(client, endpoint.c_str());
  if (started != UA_STATUSCODE_GOOD) return started;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_SessionState sessionState = UA_SESSIONSTATE_CLOSED;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    UA_Client_getState(client, &channel, &sessionState, &status);
    // Looked at before the states, so a failure found by the last iteration is returned under its
    // own status and not as a timeout after the full wait.
    if (status != UA_STATUSCODE_GOOD) return status;
    if (session ? sessionState == UA_SESSIONSTATE_ACTIVATED : channel == UA_SECURECHANNELSTATE_OPEN) {
      return UA_STATUSCODE_GOOD;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The cast below turns a negative number into a huge wait, so the loop must leave first. The
    // division rounds toward zero: with 0.6 ms left the count is 0 and this is already a timeout.
    if (left.count() <= 0) return UA_STATUSCODE_BADTIMEOUT;
    // May return early when something arrives on the connection; the loop then checks the states
    // again with the time that remains.
    UA_Client_run_iterate(client, static_cast<UA_UInt32>(left.count()));
  }
}

// Stops the client's event loop, which closes every socket it holds, within
// the timeout; deleting the client then waits for nothing. A channel left
// open by a failure would make UA_Client_delete wait for it in steps of
// 100 ms, and one left closing (after the server's CLO, with its connection
// kept open) until the server closes it.
void StopEventLoop(UA_Client* client, std::int32_t timeoutMs) {
  // A loop that was not started has nothing to stop, and running one that is not started would not
  // bring it to the stopped state awaited below.
  UA_EventLoop* loop = UA_Client_getConfig(client)->eventLoop;
  if (loop == nullptr || loop->state != UA_EVENTLOOPSTATE_STARTED) return;
  // This begins the stop; the sockets are closed by the iterations that follow, so the loop has to
  // be run until its state says stopped.
  loop->stop(loop);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (loop->state != UA_EVENTLOOPSTATE_STOPPED && std::chrono::steady_clock::now() < until) loop->run(loop, 1);
}

// Closes the session, then the channel.
void Close(UA_Client* client, std::int32_t timeoutMs) {
  // Only queues the closing; WaitClosed runs the event loop that sends it.
  UA_Client_disconnectAsync(client);
  WaitClosed(client, timeoutMs);
}

// Connect builds the configuration, creates the client and opens the session; the reads then use
// that client. The first failure at the connection is kept in failed_ and failure_, and from then
// on the reads return it without sending anything, until Connect starts afresh. Connect has to
// come first, because the reads test failed_ and not whether there is a client.
class Open62541Connection final : public UaConnection {
 public:
  explicit Open62541Connection(Trace& trace) : trace_(trace) {
    logger_.log = LogToTrace;
    logger_.context = &trace_;
    // The logger is a member of this object, so the library is given no function to free it.
    logger_.clear = nullptr;
  }
  // Runs while the logger and the trust are still alive, which matters because stopping and
  // deleting the client can still log. It drops the connection without closing the session; a
  // proper close is Disconnect's part.
  ~Open62541Connection() override { Release(); }

  PlcResult Connect(const UaConnectOptions& options) override;
  PlcResult NamespaceIndex(std::string_view uri, std::uint16_t& index) override;
  PlcResult ReadServerStatus(UaServerStatus& status) override;
  PlcResult Read(std::span<const UaReadNode> nodes, std::vector<UaValue>& values) override;
  void Disconnect() override {
    // Skipped after a failure: closing waits for the peer and could cost the whole timeout once
    // more. The client itself stays until Release, so this does not free it.
    if (client_ != nullptr && !failed_) Close(client_, timeoutMs_);
  }
  bool ConnectionFailed() const override { return failed_; }

 private:
  // The one place that sets failed_, so the flag and the stored result agree. The last argument of
  // Failure marks the result as one at the connection.
  PlcResult Fail(ErrorKind kind, std::string text) {
    failed_ = true;
    failure_ = PlcResult::Failure(kind, std::move(text), true);
    return failure_;
  }
  PlcResult FailStatus(UA_StatusCode status, ErrorKind kind) { return Fail(kind, UaFailureText(StatusName(status))); }
  // A failed service call: at the connection when the connection is gone.
  PlcResult ServiceFailure(UA_StatusCode status) {
    // A status such as an unknown node concerns this call alone, so its result is returned without
    // being stored and the next call is sent as usual.
    if (EndsConnection(status)) return FailStatus(status, ServiceKind(status));
    return PlcResult::Failure(ServiceKind(status), UaFailureText(StatusName(status)));
  }
  PlcResult Configure(const UaConnectOptions& options, UA_ClientConfig& config);
  PlcResult CheckPasswordProtected(const UaConnectOptions& options, UA_ClientConfig& config);
  PlcResult ReadValues(std::vector<UA_ReadValueId>& ids, std::vector<UA_DataValue>& results);
  // Can be called repeatedly, as Connect and the destructor do. The event loop must be stopped
  // first, since UA_Client_delete would otherwise wait for an open or closing channel.
  void Release() {
    if (client_ == nullptr) return;
    StopEventLoop(client_, timeoutMs_);
    UA_Client_delete(client_);
    client_ = nullptr;
  }

  Trace& trace_;
  // The client's configuration points at this member and at trust_, so both must keep their
  // address while a client exists.
  UA_Logger logger_{};
  Trust trust_;
  UA_Client* client_ = nullptr;
  // Set by Configure. It bounds each wait separately, so a Connect that first asks for the
  // endpoints can take several times as long.
  std::int32_t timeoutMs_ = kDefaultTimeoutMs;
  bool failed_ = false;
  PlcResult failure_;
};

// Fills `config` before there is a client. On failure it has set failed_ and leaves the clearing
// of `config` to Connect. The order counts: the library's defaults come first, then the settings
// that replace parts of them.
PlcResult Open62541Connection::Configure(const UaConnectOptions& options, UA_ClientConfig& config) {
  config.logging = &logger_;
  timeoutMs_ = options.timeoutMs > 0 ? options.timeoutMs : kDefaultTimeoutMs;
  config.timeout = static_cast<UA_UInt32>(timeoutMs_);
  config.privateKeyPasswordCallback = NoKeyPassword;
  // A lost session is not quietly replaced by a new one: the loss ends the connection and shows up
  // as a status that EndsConnection knows.
  config.noNewSession = true;

  // The trust: the profile's thumbprint and the folder's certificates.
  if (!options.thumbprint.empty()) {
    if (const auto thumbprint = NormalizedThumbprint(options.thumbprint)) trust_.thumbprints.push_back(*thumbprint);
  }
  if (!options.trustFolder.empty()) {
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop and sets
    // `error`, reported after it, instead of throwing here. Subfolders are not searched.
    for (const auto& entry : std::filesystem::directory_iterator(options.trustFolder, error)) {
      const std::optional<std::vector<std::uint8_t>> file = ReadFile(entry.path().string());
      // Entries that cannot be read or hold no certificate are passed over, so other files may lie
      // in the folder.
      if (!file) continue;
      if (const auto der = CertificateDer(*file)) trust_.thumbprints.push_back(Sha1Hex(*der));
    }
    if (error) return Fail(ErrorKind::CertificateUntrusted, UaFailureText("trust folder " + options.trustFolder +
                                                                           " not readable"));
  }

  std::vector<std::uint8_t> certificate;
  std::vector<std::uint8_t> key;
  if (!options.certificateFile.empty()) {
    const std::optional<std::vector<std::uint8_t>> file = ReadFile(options.certificateFile);
    // A missing file and a file without a certificate end in the same failure below.
    const std::optional<std::vector<std::uint8_t>> der = file ? CertificateDer(*file) : std::nullopt;
    if (!der) {
      return Fail(ErrorKind::CertificateUntrusted, UaFailureText("certificate " + options.certificateFile +
                                                                  " not readable"));
    }
    certificate = *der;
    const std::optional<std::vector<std::uint8_t>> keyFile = ReadFile(options.keyFile);
    if (!keyFile || keyFile->empty()) {
      return Fail(ErrorKind::CertificateUntrusted, UaFailureText("key " + options.keyFile + " not readable"));
    }
    key = *keyFile;
  }

  // The client's application URI is its certificate's.
  const std::string uri = certificate.empty() ? std::string() : CertificateUri(certificate);
  const std::string applicationUri = uri.empty() ? std::string(kDefaultApplicationUri) : uri;
  // An allocated copy that belongs to the configuration and is freed with it; the local text ends
  // with this function.
  config.clientDescription.applicationUri = UA_STRING_ALLOC(applicationUri.c_str());

  UA_StatusCode status = UA_STATUSCODE_GOOD;
  if (!certificate.empty()) {
    // No trust list or revocation list is passed, because the verification the library installs
    // here is replaced further down.
    status = UA_ClientConfig_setDefaultEncryption(&config, Bytes(certificate), Bytes(key), nullptr, 0, nullptr, 0);
    std::fill(key.begin(), key.end(), std::uint8_t{0});
    if (status != UA_STATUSCODE_GOOD) {
      return Fail(ErrorKind::CertificateUntrusted,
                  UaFailureText("key " + options.keyFile + " does not fit " + options.certificateFile));
    }
  } else {
    status = UA_ClientConfig_setDefault(&config);
    if (status != UA_STATUSCODE_GOOD) return FailStatus(status, ErrorKind::PlcError);
  }
  // Our own check of the server's certificate replaces the library's.
  if (config.certificateVerification.clear != nullptr) config.certificateVerification.clear(&config.certificateVerification);
  // Has to follow the defaults, which install a verification of their own and would overwrite this
  // one.
  config.certificateVerification.context = &trust_;
  config.certificateVerification.verifyCertificate = VerifyCertificate;
  config.certificateVerification.verifyApplicationURI = AnyApplicationUri;
  config.certificateVerification.clear = ClearVerification;
  config.certificateVerification.logging = &logger_;

  switch (options.mode) {
    case UaMode::None:
      config.securityMode = UA_MESSAGESECURITYMODE_NONE;
      config.securityPolicyUri = UA_STRING_ALLOC(std::string(kNoneUri).c_str());
      break;
    case UaMode::Sign:
      config.securityMode = UA_MESSAGESECURITYMODE_SIGN;
      break;
    case UaMode::SignAndEncrypt:
      config.securityMode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
      break;
  }
  if (options.mode != UaMode::None) {
    // The configured policy is the short name: "Basic256Sha256" is appended to kPolicyPrefix to
    // form the full URI. For mode None the URI was set above, and options.policy is not looked at.
    config.securityPolicyUri = UA_STRING_ALLOC((std::string(kPolicyPrefix) + options.policy).c_str());
  }
  // Without a user the library's default applies, an anonymous session.
  if (!options.user.empty()) {
    status = UA_ClientConfig_setAuthenticationUsername(&config, options.user.c_str(), options.password.c_str());
    if (status != UA_STATUSCODE_GOOD) return FailStatus(status, ErrorKind::PlcError);
  }
  return {};
}

// With mode None, a password goes only where the server's token policy
// encrypts it, to a server whose certificate we trust.
PlcResult Open62541Connection::CheckPasswordProtected(const UaConnectOptions& options, UA_ClientConfig& config) {
  // The endpoints on a channel of their own. Not by UA_Client_getEndpoints:
  // its request waits 10 s whatever the timeout, this one the timeout.
  UA_StatusCode status = ConnectWithin(client_, options.endpoint, false, timeoutMs_);
  // Initialised before the status is tested, so the response can be cleared on the path where no
  // request was sent.
  UA_GetEndpointsResponse response;
  UA_GetEndpointsResponse_init(&response);
  if (status == UA_STATUSCODE_GOOD) {
    UA_GetEndpointsRequest request;
    UA_GetEndpointsRequest_init(&request);
    // Borrows the text of `options`, which is why the request is not cleared afterwards.
    request.endpointUrl = Ua(options.endpoint);
    __UA_Client_Service(client_, &request, &UA_TYPES[UA_TYPES_GETENDPOINTSREQUEST], &response,
                        &UA_TYPES[UA_TYPES_GETENDPOINTSRESPONSE]);
    status = response.responseHeader.serviceResult;
  }
  // The client is used again for the session, so this channel must be closed whether the query
  // succeeded or not.
  Close(client_, timeoutMs_);
  if (status != UA_STATUSCODE_GOOD) {
    UA_GetEndpointsResponse_clear(&response);
    return FailStatus(status, ConnectKind(status));
  }
  const size_t count = response.endpointsSize;
  const UA_EndpointDescription* endpoints = response.endpoints;
  std::string tokenPolicy;
  bool offered = false;
  bool trusted = false;
  // Stops at the first token policy that protects a password. For an endpoint offering user names
  // under None and then under Basic256Sha256, the first sets `offered`, the second sets
  // `tokenPolicy`, and both loops end.
  for (size_t i = 0; i < count && tokenPolicy.empty(); ++i) {
    const UA_EndpointDescription& endpoint = endpoints[i];
    // The session will run on an endpoint without message security, so what other endpoints offer
    // does not count.
    if (endpoint.securityMode != UA_MESSAGESECURITYMODE_NONE) continue;
    for (size_t j = 0; j < endpoint.userIdentityTokensSize; ++j) {
      const UA_UserTokenPolicy& token = endpoint.userIdentityTokens[j];
      if (token.tokenType != UA_USERTOKENTYPE_USERNAME) continue;
      offered = true;
      // A token policy that names no security policy takes over its endpoint's.
      const std::string uri = token.securityPolicyUri.length > 0 ? Text(token.securityPolicyUri)
                                                                 : Text(endpoint.securityPolicyUri);
      if (uri.empty() || uri == kNoneUri) continue;
      tokenPolicy = uri;
      trusted = trust_.Trusts(endpoint.serverCertificate);
      break;
    }
  }
  UA_GetEndpointsResponse_clear(&response);
  // The order decides which cause is reported: no login by user name at all, then one that would
  // expose the password, then a certificate that is not among the thumbprints.
  if (!offered) return Fail(ErrorKind::IdentityRejected, UaFailureText("BadIdentityTokenRejected"));
  if (tokenPolicy.empty() || options.certificateFile.empty()) {
    return Fail(ErrorKind::PasswordInClear, UaFailureText("password not sent unencrypted"));
  }
  if (!trusted) return Fail(ErrorKind::CertificateUntrusted, UaFailureText("BadCertificateUntrusted"));
  // Frees a value set earlier before the pointer is replaced. Naming the policy holds the client
  // to the one just checked; left open, it could pick another token policy of the same endpoint.
  UA_String_clear(&config.authSecurityPolicyUri);
  config.authSecurityPolicyUri = UA_STRING_ALLOC(tokenPolicy.c_str());
  return {};
}

// Can be called again after a failure or a disconnect: the old client is released and the failure
// forgotten. The password check must come before the session is opened, since activating the
// session is what sends the password.
PlcResult Open62541Connection::Connect(const UaConnectOptions& options) {
  Release();
  failed_ = false;
  UA_ClientConfig config;
  // The library treats zero fields as not set, and clearing the configuration after an early
  // failure reads its pointers, so none may be left undefined.
  std::memset(&config, 0, sizeof config);
  if (const PlcResult result = Configure(options, config); !result.Ok()) {
    UA_ClientConfig_clear(&config);
    return result;
  }
  client_ = UA_Client_newWithConfig(&config);
  if (client_ == nullptr) return Fail(ErrorKind::PlcError, UaFailureText("BadOutOfMemory"));
  // From here on the client's own configuration has to be changed; the local one has been handed
  // over.
  UA_ClientConfig& own = *UA_Client_getConfig(client_);
  // The verification's context moved with the configuration.
  own.certificateVerification.context = &trust_;
  if (options.mode == UaMode::None && !options.user.empty()) {
    if (const PlcResult result = CheckPasswordProtected(options, own); !result.Ok()) return result;
  }
  const UA_StatusCode status = ConnectWithin(client_, options.endpoint, true, timeoutMs_);
  if (status != UA_STATUSCODE_GOOD) return FailStatus(status, ConnectKind(status));
  return {};
}

PlcResult Open62541Connection::NamespaceIndex(std::string_view uri, std::uint16_t& index) {
  if (failed_) return failure_;
  UA_String text = Ua(uri);
  UA_UInt16 found = 0;
  const UA_StatusCode status = UA_Client_NamespaceGetIndex(client_, &text, &found);
  // The server answered, but has no such namespace. This is the item's fault, so the connection
  // stays usable and `index` is left as it was.
  if (status == UA_STATUSCODE_BADNOTFOUND) {
    return PlcResult::Failure(ErrorKind::NodeUnknown, UaFailureText("namespace " + std::string(uri) + " unknown"));
  }
  if (status != UA_STATUSCODE_GOOD) return ServiceFailure(status);
  index = found;
  return {};
}

// Sends one Read request and hands over the values in the order of `ids`. On success the caller
// owns `results` and must clear each entry; on failure `results` is unchanged. `ids` is borrowed
// for the call and remains the caller's to clear.
PlcResult Open62541Connection::ReadValues(std::vector<UA_ReadValueId>& ids, std::vector<UA_DataValue>& results) {
  UA_ReadRequest request;
  UA_ReadRequest_init(&request);
  request.nodesToRead = ids.data();
  request.nodesToReadSize = ids.size();
  request.timestampsToReturn = UA_TIMESTAMPSTORETURN_NEITHER;
  UA_ReadResponse response = UA_Client_Service_read(client_, request);
  const UA_StatusCode status = response.responseHeader.serviceResult;
  PlcResult result;
  if (status != UA_STATUSCODE_GOOD) {
    result = ServiceFailure(status);
  } else if (response.resultsSize != ids.size()) {
    // Results are matched to nodes by position alone, so with a different count a value could be
    // given to the wrong node.
    result = PlcResult::Failure(ErrorKind::InvalidAnswer, UaFailureText("BadUnexpectedError"));
  } else {
    results.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Moves the value: the structure is copied flat and the source reset, so that clearing the
      // response does not free memory that `results` now points to.
      results[i] = response.results[i];
      UA_DataValue_init(&response.results[i]);
    }
  }
  UA_ReadResponse_clear(&response);
  return result;
}

UA_ReadValueId StandardNode(std::uint32_t id) {
  UA_ReadValueId value;
  UA_ReadValueId_init(&value);
  // A numeric id holds no allocated memory, so the ids built here need no clearing.
  value.nodeId = UA_NODEID_NUMERIC(0, id);
  value.attributeId = UA_ATTRIBUTEID_VALUE;
  return value;
}

// Gives nothing for a missing value, a status other than good or another type, so a server lacking
// one of these nodes does not make the whole status fail.
std::optional<std::uint32_t> UInt32Of(const UA_DataValue& value) {
  if (!value.hasValue || value.status != UA_STATUSCODE_GOOD ||
      !UA_Variant_hasScalarType(&value.value, &UA_TYPES[UA_TYPES_UINT32])) {
    return std::nullopt;
  }
  return *static_cast<const UA_UInt32*>(value.value.data);
}

PlcResult Open62541Connection::ReadServerStatus(UaServerStatus& status) {
  if (failed_) return failure_;
  // The limit first, alone: a server may allow fewer nodes per Read than
  // the status takes.
  std::vector<UA_ReadValueId> limitId{StandardNode(kMaxNodesPerReadNode)};
  std::vector<UA_DataValue> limit;
  if (const PlcResult result = ReadValues(limitId, limit); !result.Ok()) return result;
  // 0 stands for no limit, and also for a server that does not tell one.
  status.maxNodesPerRead = UInt32Of(limit[0]).value_or(0);
  UA_DataValue_clear(&limit[0]);
  std::vector<UA_ReadValueId> ids{StandardNode(kServerStatusNode), StandardNode(kCurrentSessionCountNode),
                                  StandardNode(kCumulatedSessionCountNode)};
  std::vector<UA_DataValue> results;
  for (std::size_t at = 0; at < ids.size();) {
    // With a limit of 2 the three nodes go as 2 and then 1; with 0 all three go at once. The count
    // is at least 1, so the loop ends.
    const std::size_t count =
        status.maxNodesPerRead == 0 ? ids.size() : std::min<std::size_t>(status.maxNodesPerRead, ids.size() - at);
    std::vector<UA_ReadValueId> part(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                     ids.begin() + static_cast<std::ptrdiff_t>(at + count));
    std::vector<UA_DataValue> values;
    if (const PlcResult result = ReadValues(part, values); !result.Ok()) {
      // Values from earlier parts already belong to `results` and would leak if this path left
      // without clearing them.
      for (UA_DataValue& value : results) UA_DataValue_clear(&value);
      return result;
    }
    // Flat copies: the memory behind the values now belongs to `results`, so `values` is not
    // cleared.
    results.insert(results.end(), values.begin(), values.end());
    at += count;
  }
  PlcResult outcome;
  // The indexes 0, 1 and 2 follow the order of `ids`, and the loop above ends with one result for
  // each.
  const UA_DataValue& serverStatus = results[0];
  if (!serverStatus.hasValue || serverStatus.status != UA_STATUSCODE_GOOD) {
    outcome = PlcResult::Failure(ErrorKind::NoValue, UaFailureText(StatusName(serverStatus.status)));
  } else if (!UA_Variant_hasScalarType(&serverStatus.value, &UA_TYPES[UA_TYPES_SERVERSTATUSDATATYPE])) {
    outcome = PlcResult::Failure(ErrorKind::InvalidAnswer, UaFailureText("BadTypeMismatch"));
  } else {
    const auto& s = *static_cast<const UA_ServerStatusDataType*>(serverStatus.value.data);
    status.state = static_cast<std::int32_t>(s.state);
    // The position is the state's number: 3 gives "Suspended". A number outside the table, such as
    // 9, is shown as "9".
    static constexpr std::array<std::string_view, 8> kStates{"Running",  "Failed",   "NoConfiguration", "Suspended",
                                                             "Shutdown", "Test",     "CommunicationFault",
                                                             "Unknown"};
    status.stateName = s.state >= 0 && static_cast<std::size_t>(s.state) < kStates.size()
                           ? std::string(kStates[static_cast<std::size_t>(s.state)])
                           : std::to_string(s.state);
    status.currentTime = s.currentTime;
    status.productName = Text(s.buildInfo.productName);
    status.manufacturerName = Text(s.buildInfo.manufacturerName);
    status.softwareVersion = Text(s.buildInfo.softwareVersion);
    status.buildNumber = Text(s.buildInfo.buildNumber);
  }
  // The session counts are filled in even when the status itself could not be read, independently
  // of `outcome`.
  status.currentSessions = UInt32Of(results[1]);
  status.cumulatedSessions = UInt32Of(results[2]);
  for (UA_DataValue& value : results) UA_DataValue_clear(&value);
  return outcome;
}

// A node's id for the library; false for a GUID or base64 text that is none.
bool ToNodeId(const UaNodeId& node, UA_NodeId& id) {
  // Leaves a valid empty id even when the function returns false, so the caller can clear it
  // either way. The string and opaque forms allocate memory that this clearing frees.
  UA_NodeId_init(&id);
  switch (node.kind) {
    case UaNodeId::Kind::Numeric:
      id = UA_NODEID_NUMERIC(node.namespaceIndex, node.numeric);
      return true;
    case UaNodeId::Kind::String:
      id = UA_NODEID_STRING_ALLOC(node.namespaceIndex, node.text.c_str());
      return true;
    case UaNodeId::Kind::Guid: {
      UA_Guid guid;
      if (UA_Guid_parse(&guid, Ua(node.text)) != UA_STATUSCODE_GOOD) return false;
      id = UA_NODEID_GUID(node.namespaceIndex, guid);
      return true;
    }
    case UaNodeId::Kind::Opaque: {
      id.namespaceIndex = node.namespaceIndex;
      id.identifierType = UA_NODEIDTYPE_BYTESTRING;
      UA_ByteString_init(&id.identifier.byteString);
      const UA_String text = Ua(node.text);
      return UA_ByteString_fromBase64(&id.identifier.byteString, &text) == UA_STATUSCODE_GOOD;
    }
  }
  return false;
}

struct TypeRow {
  int index;
  UaType type;
};

// Pairs the library's type index with our type. A type not listed here becomes UaType::Other in
// ValueOf; a new row also needs its case in ElementOf.
constexpr std::array kTypes = std::to_array<TypeRow>({
    {UA_TYPES_BOOLEAN, UaType::Boolean},   {UA_TYPES_SBYTE, UaType::SByte},
    {UA_TYPES_BYTE, UaType::Byte},         {UA_TYPES_INT16, UaType::Int16},
    {UA_TYPES_UINT16, UaType::UInt16},     {UA_TYPES_INT32, UaType::Int32},
    {UA_TYPES_UINT32, UaType::UInt32},     {UA_TYPES_INT64, UaType::Int64},
    {UA_TYPES_UINT64, UaType::UInt64},     {UA_TYPES_FLOAT, UaType::Float},
    {UA_TYPES_DOUBLE, UaType::Double},     {UA_TYPES_STRING, UaType::String},
    {UA_TYPES_DATETIME, UaType::DateTime}, {UA_TYPES_LOCALIZEDTEXT, UaType::LocalizedText},
    {UA_TYPES_BYTESTRING, UaType::ByteString}, {UA_TYPES_STATUSCODE, UaType::StatusCode},
});

// `data` must point to a value of exactly the library type that belongs to `type`, as the casts
// are unchecked. Signed integers widen to 64 bits signed, unsigned ones to 64 bits unsigned and
// floats to double, none of which loses anything.
UaElement ElementOf(UaType type, const void* data) {
  switch (type) {
    case UaType::Boolean:
      return *static_cast<const UA_Boolean*>(data) != 0;
    case UaType::SByte:
      return std::int64_t{*static_cast<const UA_SByte*>(data)};
    case UaType::Byte:
      return std::uint64_t{*static_cast<const UA_Byte*>(data)};
    case UaType::Int16:
      return std::int64_t{*static_cast<const UA_Int16*>(data)};
    case UaType::UInt16:
      return std::uint64_t{*static_cast<const UA_UInt16*>(data)};
    case UaType::Int32:
      return std::int64_t{*static_cast<const UA_Int32*>(data)};
    case UaType::UInt32:
      return std::uint64_t{*static_cast<const UA_UInt32*>(data)};
    case UaType::Int64:
      return std::int64_t{*static_cast<const UA_Int64*>(data)};
    case UaType::UInt64:
      return std::uint64_t{*static_cast<const UA_UInt64*>(data)};
    case UaType::Float:
      return double{*static_cast<const UA_Float*>(data)};
    case UaType::Double:
      return double{*static_cast<const UA_Double*>(data)};
    case UaType::DateTime:
      // The raw count of 100 ns steps since 1601-01-01 UTC, not converted here.
      return std::int64_t{*static_cast<const UA_DateTime*>(data)};
    case UaType::String:
    case UaType::ByteString:
      return Text(*static_cast<const UA_String*>(data));
    case UaType::LocalizedText:
      // The locale is left out.
      return Text(static_cast<const UA_LocalizedText*>(data)->text);
    case UaType::StatusCode:
      return StatusName(*static_cast<const UA_StatusCode*>(data));
    case UaType::Other:
      break;
  }
  return std::string();
}

UaValue ValueOf(const UA_DataValue& read) {
  UaValue value;
  value.status = read.hasStatus ? read.status : UA_STATUSCODE_GOOD;
  value.statusName = StatusName(value.status);
  // A node without a value still carries its status and status name, so the caller can tell why it
  // is empty.
  if (!read.hasValue || UA_Variant_isEmpty(&read.value)) return value;
  value.empty = false;
  const UA_Variant& variant = read.value;
  // The library's type descriptions exist once each in UA_TYPES, so comparing addresses identifies
  // the type.
  const auto row = std::find_if(kTypes.begin(), kTypes.end(),
                                [&](const TypeRow& r) { return variant.type == &UA_TYPES[r.index]; });
  value.type = row == kTypes.end() ? UaType::Other : row->type;
  value.typeName = variant.type->typeName != nullptr ? variant.type->typeName : "unknown";
  value.isArray = !UA_Variant_isScalar(&variant);
  // The type's name is kept, but without a row there is no way to read the elements, so none are
  // added.
  if (value.type == UaType::Other) return value;
  // The library gives a scalar the array length 0, hence the 1. An empty array yields no elements
  // but remains an array.
  const std::size_t count = value.isArray ? variant.arrayLength : 1;
  const auto* data = static_cast<const std::uint8_t*>(variant.data);
  // The elements lie one after the other, memSize bytes apart: three Int32 values are at offsets
  // 0, 4 and 8.
  for (std::size_t i = 0; i < count; ++i) value.elements.push_back(ElementOf(value.type, data + i * variant.type->memSize));
  return value;
}

PlcResult Open62541Connection::Read(std::span<const UaReadNode> nodes, std::vector<UaValue>& values) {
  if (failed_) return failure_;
  std::vector<UA_ReadValueId> ids(nodes.size());
  bool valid = true;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    UA_ReadValueId_init(&ids[i]);
    ids[i].attributeId = UA_ATTRIBUTEID_VALUE;
    // ToNodeId stands first so that it runs for each node even after one was invalid. One bad node
    // id fails the whole call without sending anything.
    valid = ToNodeId(nodes[i].node, ids[i].nodeId) && valid;
    if (!nodes[i].indexRange.empty()) ids[i].indexRange = UA_STRING_ALLOC(nodes[i].indexRange.c_str());
  }
  std::vector<UA_DataValue> results;
  PlcResult result = valid ? ReadValues(ids, results)
                           : PlcResult::Failure(ErrorKind::ItemLine, UaFailureText("BadNodeIdInvalid"));
  // Frees the ids and index ranges allocated above, whether or not the read took place, so it must
  // precede the return on failure.
  for (UA_ReadValueId& id : ids) UA_ReadValueId_clear(&id);
  if (!result.Ok()) return result;
  // Emptied after success only; on failure the caller's earlier values stay as they were.
  values.clear();
  for (UA_DataValue& read : results) {
    // ValueOf copies what it needs, so the library's value can be cleared right after it.
    values.push_back(ValueOf(read));
    UA_DataValue_clear(&read);
  }
  return result;
}

}  // namespace

// The connection keeps a reference to `trace` and may still write to it while being destroyed, so
// the trace must outlive it.
std::unique_ptr<UaConnection> MakeOpen62541Connection(Trace& trace) {
  return std::make_unique<Open62541Connection>(trace);
}

}  // namespace tolvimark
