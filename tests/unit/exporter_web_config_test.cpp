// exporter_web_config_test.cpp -- the web configuration through yaml-cpp,
// what it refuses, bcrypt through libcrypt, and the Basic credentials of a
// request.
#include <crypt.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "exporter/web_config.h"
#include "support/sandbox.h"

using namespace tolvimark;

using namespace exporter;

namespace {

// A bcrypt hash of `password` made here, with the cheapest cost or `cost`.
std::string BcryptHash(const std::string& password, unsigned long cost = 4) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes handed in (nullptr and 0), libcrypt draws them from the system, so each
  // call gives another salt and another hash. A test that needs the same hash on every run takes a
  // fixed salt instead.
  EXPECT_NE(crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  EXPECT_NE(hash, nullptr);
  // crypt_r's result points into data, which ends with this function, so the hash is copied out.
  // EXPECT_NE does not stop the function, and a std::string built from a null pointer is
  // undefined, hence the check here.
  return hash == nullptr ? std::string() : std::string(hash);
}

// The message of the error, or "(accepted)" where the text parses, so that one EXPECT_EQ covers
// both outcomes and a configuration taken by mistake shows in the failure's text. The folder
// passed along is what relative paths are resolved against; it need not exist for the parse.
std::string Refusal(const std::string& yaml) {
  const auto result = ParseWebConfig(yaml, "/etc/tolvimark");
  return std::holds_alternative<WebConfigError>(result) ? std::get<WebConfigError>(result).message
                                                        : "(accepted)";
}

const std::string kNotBcrypt =
    "not a bcrypt hash ($2a$, $2b$ or $2y$, a cost of 04 to 31, then 53 characters of salt and digest as bcrypt "
    "writes them)";

// The TLS pair the refusals below go with.
const std::string kTls = "tls_server_config:\n  cert_file: a\n  key_file: b\n";

}  // namespace

TEST(WebConfig, ReadsTlsAndUsersWithPathsFromTheFilesFolder) {
  const std::string hash = BcryptHash("s3cret");
  testing_support::Sandbox box;
  // The certificate is given relative and the key absolute: the first must come back joined to the
  // sandbox's folder, the second as written. The hash stands unquoted, since a $ may begin a plain
  // YAML value.
  box.Write("web.yml",
            "tls_server_config:\n  cert_file: tls/exporter.crt\n  key_file: /etc/ssl/exporter.key\n"
            "basic_auth_users:\n  prometheus: " +
                hash + "\n");
  const auto result = LoadWebConfig(box.DirText() + "/web.yml");
  // What follows << is evaluated only when the assertion fails, so std::get does not ask for an
  // error while the result holds a configuration. A plain EXPECT would go on to the std::get
  // below, which throws when the result is an error.
  ASSERT_TRUE(std::holds_alternative<WebConfig>(result)) << std::get<WebConfigError>(result).message;
  const WebConfig& config = std::get<WebConfig>(result);
  EXPECT_TRUE(config.Tls());
  EXPECT_EQ(config.certFile, box.DirText() + "/tls/exporter.crt");
  EXPECT_EQ(config.keyFile, "/etc/ssl/exporter.key");
  // An ASSERT, because at() on the next line throws for a user that is not there.
  ASSERT_EQ(config.users.count("prometheus"), 1u);
  EXPECT_EQ(config.users.at("prometheus"), hash);
  // What is not given: no client certificate, TLS 1.2 on, the default suites, no headers.
  EXPECT_EQ(config.clientAuth, ClientAuth::None);
  EXPECT_EQ(config.minVersion, TlsVersion::Tls12);
  EXPECT_FALSE(config.tls12Ciphers);
  EXPECT_TRUE(config.headers.empty());

  // Empty: plain HTTP, no authentication.
  const auto empty = ParseWebConfig("", "");
  ASSERT_TRUE(std::holds_alternative<WebConfig>(empty));
  EXPECT_FALSE(std::get<WebConfig>(empty).Tls());
  EXPECT_TRUE(std::get<WebConfig>(empty).users.empty());
}

// Client certificates, versions, suites and headers as the toolkit's keys
// give them: the CA file from the file's folder, the suites in OpenSSL's
// names, the headers in the file's order.
TEST(WebConfig, ReadsClientCertificatesVersionsSuitesAndHeaders) {
  // The added keys are indented by two spaces and so continue the tls_server_config map that kTls
  // opens; http_server_config at the margin ends it. Every string added after kTls has to keep
  // that indent.
  const auto result = ParseWebConfig(kTls +
                                         "  client_auth_type: RequireAndVerifyClientCert\n"
                                         "  client_ca_file: clients/ca.pem\n"
                                         "  min_version: TLS13\n"
                                         "  cipher_suites:\n"
                                         "    - TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384\n"
                                         "    - TLS_AES_128_GCM_SHA256\n"
                                         "    - TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256\n"
                                         "http_server_config:\n  headers:\n"
                                         "    X-Frame-Options: deny\n"
                                         "    Strict-Transport-Security: max-age=31536000; includeSubDomains\n",
                                     "/etc/tolvimark");
  ASSERT_TRUE(std::holds_alternative<WebConfig>(result)) << std::get<WebConfigError>(result).message;
  const WebConfig& config = std::get<WebConfig>(result);
  EXPECT_EQ(config.clientAuth, ClientAuth::RequireAndVerify);
  // The folder passed to ParseWebConfig plus the relative path: this overload of the work takes
  // text, so the caller names the folder, where LoadWebConfig gets it from the file's path.
  EXPECT_EQ(config.clientCaFile, "/etc/tolvimark/clients/ca.pem");
  EXPECT_EQ(config.minVersion, TlsVersion::Tls13);
  // TLS 1.3's suite named among them changes nothing: those are always on.
  EXPECT_EQ(config.tls12Ciphers, "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305");
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"X-Frame-Options", "deny"}, {"Strict-Transport-Security", "max-age=31536000; includeSubDomains"}};
  // Strict-Transport-Security sorts before X-Frame-Options, so headers kept in a sorted map would
  // fail here. The value with "=" and "; " in it must also come through whole.
  EXPECT_EQ(config.headers, headers);

  const struct {
    const char* type;
    ClientAuth auth;
    // Both ways round matter: the types that verify are refused without client_ca_file, and the
    // others are refused with it. The file is therefore added to the YAML only where this is true.
    bool needsCa;
  } types[] = {{"NoClientCert", ClientAuth::None, false},
               {"RequestClientCert", ClientAuth::Request, false},
               {"RequireAnyClientCert", ClientAuth::RequireAny, false},
               {"VerifyClientCertIfGiven", ClientAuth::VerifyIfGiven, true},
               {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerify, true}};
  for (const auto& t : types) {
    const auto parsed = ParseWebConfig(kTls + "  client_auth_type: " + t.type + "\n" +
                                           (t.needsCa ? "  client_ca_file: /ca.pem\n" : ""),
                                       "");
    ASSERT_TRUE(std::holds_alternative<WebConfig>(parsed)) << t.type << ": " << std::get<WebConfigError>(parsed).message;
    EXPECT_EQ(std::get<WebConfig>(parsed).clientAuth, t.auth) << t.type;
  }
  // Only TLS 1.3's suites named: none for TLS 1.2. An empty list: the defaults.
  const auto only13 = ParseWebConfig(kTls + "  cipher_suites: [TLS_AES_256_GCM_SHA384]\n", "");
  ASSERT_TRUE(std::holds_alternative<WebConfig>(only13));
  // An optional without a value does not equal any string, so this also proves that one is set. No
  // value, as checked for the empty list below, is the other state, the default suites; the two
  // must not be merged.
  EXPECT_EQ(std::get<WebConfig>(only13).tls12Ciphers, "");
  const auto none = ParseWebConfig(kTls + "  cipher_suites: []\n", "");
  ASSERT_TRUE(std::holds_alternative<WebConfig>(none));
  EXPECT_FALSE(std::get<WebConfig>(none).tls12Ciphers);
}

TEST(WebConfig, RefusesWhatItDoesNotKnow) {
  // Made at cost 4, well under the exporter's cap, so the cases that use it are refused for their
  // own reason. In the $1$ case, substr(3) starts at the $ before the cost, which gives "$1$$04$"
  // and then the salt and digest: only the prefix is wrong.
  const std::string hash = BcryptHash("x");
  const struct {
    std::string yaml;
    std::string reason;
  } cases[] = {
      {"http_server_config:\n  http2: true\n", "unknown key http_server_config.http2 (line 2) (known: headers)"},
      {"web_server_config:\n  headers: {}\n",
       "unknown key web_server_config (line 1) (known: tls_server_config, http_server_config, basic_auth_users)"},
      {kTls + "  max_version: TLS13\n",
       "unknown key tls_server_config.max_version (line 4) (known: cert_file, key_file, client_auth_type, "
       "client_ca_file, min_version, cipher_suites)"},
      {"tls_server_config:\n  cert_file: a\n", "tls_server_config needs both cert_file and key_file"},
      {"tls_server_config:\n  key_file: b\n", "tls_server_config needs both cert_file and key_file"},
      {"tls_server_config:\n  min_version: TLS13\n", "tls_server_config needs both cert_file and key_file"},
      {kTls + "  client_auth_type: RequireAndVerifyClientCert\n",
       "tls_server_config.client_auth_type verifies client certificates: it needs client_ca_file"},
      {kTls + "  client_auth_type: VerifyClientCertIfGiven\n",
       "tls_server_config.client_auth_type verifies client certificates: it needs client_ca_file"},
      // A CA file that nothing would verify against: client certificates the user thinks checked, unchecked.
      {kTls + "  client_ca_file: ca.pem\n",
       "tls_server_config.client_ca_file is used only by client_auth_type VerifyClientCertIfGiven or "
       "RequireAndVerifyClientCert: name one of them"},
      {kTls + "  client_auth_type: RequireAnyClientCert\n  client_ca_file: ca.pem\n",
       "tls_server_config.client_ca_file is used only by client_auth_type VerifyClientCertIfGiven or "
       "RequireAndVerifyClientCert: name one of them"},
      {kTls + "  client_auth_type: RequireClientCert\n",
       "tls_server_config.client_auth_type (line 4): unknown type RequireClientCert (NoClientCert, RequestClientCert, "
       "RequireAnyClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert)"},
      {kTls + "  min_version: TLS11\n",
       "tls_server_config.min_version (line 4): TLS 1.0 and 1.1 are never offered (TLS12 or TLS13)"},
      {kTls + "  min_version: TLS10\n",
       "tls_server_config.min_version (line 4): TLS 1.0 and 1.1 are never offered (TLS12 or TLS13)"},
      {kTls + "  min_version: 1.2\n", "tls_server_config.min_version (line 4): unknown version 1.2 (TLS12 or TLS13)"},
      {kTls + "  cipher_suites: [AES128-SHA]\n",
       "tls_server_config.cipher_suites (line 4): unknown suite AES128-SHA (IANA's names, as "
       "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256)"},
      {kTls + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA999]\n",
       "tls_server_config.cipher_suites (line 4): unknown suite TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA999 (IANA's names, "
       "as TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256)"},
      {kTls + "  cipher_suites: TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n",
       "tls_server_config.cipher_suites (line 4): not a list"},
      {"http_server_config:\n  headers: [X-Frame-Options]\n", "http_server_config.headers (line 2): not a map"},
      {"http_server_config:\n  headers:\n    X Frame: deny\n",
       "http_server_config.headers (line 3): not a header name: X Frame"},
      {"http_server_config:\n  headers:\n    content-type: text/html\n",
       "http_server_config.headers (line 3): content-type is set by the exporter or by HTTP itself"},
      {"http_server_config:\n  headers:\n    WWW-Authenticate: Basic\n",
       "http_server_config.headers (line 3): WWW-Authenticate is set by the exporter or by HTTP itself"},
      {"http_server_config:\n  headers:\n    Transfer-Encoding: chunked\n",
       "http_server_config.headers (line 3): Transfer-Encoding is set by the exporter or by HTTP itself"},
      {"http_server_config:\n  headers:\n    X-Frame-Options: deny\n    x-frame-options: sameorigin\n",
       "http_server_config.headers (line 4): x-frame-options given twice"},
      // A line end in a value would start a header of the client's choosing.
      {"http_server_config:\n  headers:\n    X-Note: \"a\\r\\nSet-Cookie: b\"\n",
       "http_server_config.headers (line 3): the value of X-Note holds a control character"},
      {"basic_auth_users:\n  admin: secret\n", "basic_auth_users.admin (line 2): " + kNotBcrypt},
      {"basic_auth_users:\n  admin: $1$" + hash.substr(3) + "\n", "basic_auth_users.admin (line 2): " + kNotBcrypt},
      {"basic_auth_users:\n  admin: '" + hash + "'\n  admin: '" + hash + "'\n",
       "basic_auth_users.admin (line 3): the user is given twice"},
      {"basic_auth_users:\n  'ad:min': '" + hash + "'\n",
       "basic_auth_users (line 2): a user name neither empty nor with ':'"},
      {"basic_auth_users: [admin]\n", "basic_auth_users (line 1): not a map"},
      {"- tls_server_config\n", "not a map of tls_server_config, http_server_config and basic_auth_users"},
  };
  // The whole message is compared, not a part of it, so the lists of known keys and types in it
  // are held to as well: a key added to the parser changes the expected text above.
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.yaml), c.reason) << c.yaml;
}

// Only a hash bcrypt could have written is taken, and none that costs more
// than the exporter's cap: one check at cost 31 keeps a core busy for days.
TEST(WebConfig, BcryptHashesByPrefixCostAlphabetAndLength) {
  // A hash of "x" at cost 4, made by bcrypt; the cases change one part of it.
  const std::string hash = "$2b$04$tolvimarkSaltOf22ChareL0aHJk9dlC6ORYLY8WtMeNBrEUcrfpy";
  // crypt_r reads the prefix, cost and salt from the front of a full hash, so the hash serves as
  // its own setting. The crypt_data is large and goes on the heap, zeroed by make_unique; it lives
  // until the end of this expression, by which time the pointer into it has become a bool.
  ASSERT_EQ(crypt_r("x", hash.c_str(), std::make_unique<crypt_data>().get()) != nullptr, true);
  // Overwrites as many characters as part has, so the length stays 60 and only the content is
  // tested. The places: 0 to 3 the prefix, 4 and 5 the cost, 6 a $, 7 to 28 the salt, 29 to 59 the
  // digest. With(4, "4$") thus gives "$2b$4$$", a cost of one digit.
  const auto With = [&](std::size_t at, const std::string& part) { return std::string(hash).replace(at, part.size(), part); };
  const struct {
    std::string hash;
    // No value means not a bcrypt hash. BcryptCost judges the form alone, so 31 is returned as 31
    // here; the cap of 14 is applied when a configuration is parsed.
    std::optional<int> cost;
  } cases[] = {
      {hash, 4},
      {With(0, "$2a$"), 4},
      {With(0, "$2y$"), 4},
      {With(0, "$2x$"), std::nullopt},  // the variant of bcrypt's old bug
      {With(4, "10"), 10},
      {With(4, "14"), 14},
      {With(4, "31"), 31},
      {With(4, "03"), std::nullopt},
      {With(4, "32"), std::nullopt},
      {With(4, "99"), std::nullopt},
      {With(4, "4$"), std::nullopt},
      {With(4, "1a"), std::nullopt},
      {With(6, "x"), std::nullopt},
      {With(10, "*"), std::nullopt},   // not bcrypt's alphabet, in the salt
      {With(10, "+"), std::nullopt},
      {With(40, "="), std::nullopt},   // nor in the digest
      {hash.substr(0, 59), std::nullopt},
      {hash + ".", std::nullopt},
      {With(28, "s"), std::nullopt},   // the salt's last character with bits bcrypt never sets
      {With(28, "u"), 4},
      {With(59, "z"), std::nullopt},   // the digest's
      {With(59, "6"), 4},
  };
  // The last characters by number: bcrypt's alphabet is ./A-Za-z0-9, counted from 0. The salt's
  // 128 bits fill 21 characters and 2 bits of the 22nd, whose value must be a multiple of 16: e is
  // 32 and u is 48, but s is 46. The digest's 184 bits fill 30 characters and 4 bits of the 31st,
  // a multiple of 4: y is 52 and 6 is 60, but z is 53.
  for (const auto& c : cases) EXPECT_EQ(BcryptCost(c.hash), c.cost) << c.hash;

  // In the configuration: the format's costs, and the exporter's cap.
  const struct {
    // Two digits, since With overwrites just the cost's two places. Changing them leaves a digest
    // that no longer belongs to the cost, yet 14 is accepted: parsing looks at the form and hashes
    // nothing, so the case of cost 31 takes no time either.
    std::string cost;
    std::string reason;
  } costs[] = {
      {"03", kNotBcrypt},
      {"32", kNotBcrypt},
      {"31", "a bcrypt cost of 31, above the 14 the exporter takes (each step doubles the work of every check)"},
      {"15", "a bcrypt cost of 15, above the 14 the exporter takes (each step doubles the work of every check)"},
      {"14", ""},
      {"04", ""},
  };
  for (const auto& c : costs) {
    EXPECT_EQ(Refusal("basic_auth_users:\n  admin: '" + With(4, c.cost) + "'\n"),
              c.reason.empty() ? "(accepted)" : "basic_auth_users.admin (line 2): " + c.reason)
        << c.cost;
  }
}

// The text ends inside an open map and an open list. Only the start of the message is looked for,
// as the rest is the library's wording.
TEST(WebConfig, YamlThatDoesNotParseIsRefusedInYamlCppsOwnWords) {
  // With where.
  EXPECT_NE(Refusal("basic_auth_users: {admin: [\n").find("yaml-cpp: error at line"), std::string::npos);
}

// A folder reads as nothing, an empty configuration: plain HTTP for anyone.
TEST(WebConfig, AFileThatCannotBeReadIsRefused) {
  testing_support::Sandbox box;
  std::filesystem::create_directory(box.Dir() / "web.yml");
  // 2 + 1048576 + 1 bytes, three more than 1 MiB. It is all one YAML comment, which would parse as
  // an empty configuration, so only the size can be the reason it is refused.
  box.Write("big.yml", "# " + std::string(1 << 20, 'x') + "\n");
  // Each path fails at another step: it does not exist, it is a folder, it is a device, it is too
  // large. /dev/null would read as empty text, which parses as plain HTTP without users.
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"/nonexistent/web.yml", "cannot read /nonexistent/web.yml: No such file or directory"},
      {box.DirText() + "/web.yml", "cannot read " + box.DirText() + "/web.yml: a folder, not a file"},
      {"/dev/null", "cannot read /dev/null: not a file"},
      {box.DirText() + "/big.yml", "cannot read " + box.DirText() + "/big.yml: larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    const auto result = LoadWebConfig(c.path);
    ASSERT_TRUE(std::holds_alternative<WebConfigError>(result)) << c.path;
    EXPECT_EQ(std::get<WebConfigError>(result).message, c.reason);
  }
}

TEST(WebConfig, PasswordsCheckedAgainstEachBcryptPrefix) {
  const std::string hash = BcryptHash("s3cret");
  // The variants below are made by cutting off four characters, which is right only for a prefix
  // of this length.
  ASSERT_EQ(hash.substr(0, 4), "$2b$");
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
    // For a plain ASCII password the three prefixes stand for the same computation, so the digest
    // made under $2b$ must match under the other two.
    const std::string variant = prefix + hash.substr(4);
    EXPECT_TRUE(PasswordMatches("s3cret", variant)) << prefix;
    EXPECT_FALSE(PasswordMatches("s3creT", variant)) << prefix;
    EXPECT_FALSE(PasswordMatches("", variant)) << prefix;
  }
}

// Every password one character away from the right one, and more: none
// matches. With a fixed salt the hashes are the same on every run, and among
// them are ones that end in the right hash's last character.
TEST(WebConfig, NoPasswordButTheRightOneMatches) {
  const std::string password = "s3cret";
  crypt_data data{};
  const char* made = crypt_r(password.c_str(), "$2b$04$tolvimarkFixedSaltOf22", &data);
  // libcrypt may report a failure as a string that begins with * instead of a null pointer; the
  // prefix check catches that too. The null check comes first, as a string_view cannot be made
  // from a null pointer.
  ASSERT_TRUE(made != nullptr && std::string_view(made).starts_with("$2b$04$"));
  const std::string hash = made;
  // The right password has to match first, or a PasswordMatches that refuses everything would pass
  // this test.
  ASSERT_TRUE(PasswordMatches(password, hash));

  std::vector<std::string> wrong = {"", "s3cre", "s3crett", "3cret", password + password};
  for (std::size_t i = 0; i < password.size(); ++i) {
    // The 95 printable ASCII characters less the right one, at each of 6 places: 564 passwords,
    // 569 with the five above. Each costs one bcrypt computation, which is why the hash is made at
    // cost 4. The loop ends at 127, which still fits a signed char.
    for (char c = ' '; c <= '~'; ++c) {
      if (c == password[i]) continue;
      wrong.push_back(std::string(password).replace(i, 1, 1, c));
    }
  }
  int matched = 0;
  for (const std::string& other : wrong) {
    if (PasswordMatches(other, hash)) {
      ADD_FAILURE() << "\"" << other << "\" matches the hash of \"" << password << "\"";
      // Five failures show the pattern; a check that accepts everything would otherwise print
      // hundreds.
      if (++matched == 5) break;
    }
  }
}

TEST(WebConfig, PasswordsCheckedAgainstAHashAsHtpasswdWritesIt) {
  // A fixed hash of "prometheus" at cost 10 in the $2y$ form htpasswd writes.
  EXPECT_TRUE(PasswordMatches("prometheus", "$2y$10$L17kHKZNoS5VOx0uv/3Yk.CikZo2rZNHaqj.dlPCReY4pjLOe2l.q"));
  // Only the last character differs, q becoming r, so a comparison that stops one character early
  // would match.
  EXPECT_FALSE(PasswordMatches("prometheus", "$2y$10$L17kHKZNoS5VOx0uv/3Yk.CikZo2rZNHaqj.dlPCReY4pjLOe2l.r"));
}

TEST(WebConfig, APasswordWithANulOrAHashThatIsNoneNeverMatches) {
  const std::string hash = BcryptHash("s3cret");
  // The length of 8 keeps the NUL and the x, which a std::string made from the literal alone would
  // lose. crypt_r takes a C string and would see just "s3cret", the right password, so the NUL has
  // to be caught before it is called.
  EXPECT_FALSE(PasswordMatches(std::string("s3cret\0x", 8), hash));
  EXPECT_FALSE(PasswordMatches("s3cret", "not a hash"));
}

TEST(WebConfig, BasicCredentials) {
  const struct {
    const char* header;
    // A null pointer marks a refusal because an empty user is a valid result: "OnA=" decodes to
    // ":p", user "" and password "p".
    const char* user;  // nullptr: not Basic credentials
    const char* password;
  } cases[] = {
      {"Basic cHJvbWV0aGV1czpzM2NyZXQ=", "prometheus", "s3cret"},
      {"basic cHJvbWV0aGV1czpzM2NyZXQ=", "prometheus", "s3cret"},
      {"Basic  dTpwOnc= ", "u", "p:w"},  // the first colon ends the user
      {"Basic OnA=", "", "p"},
      {"Basic dXNlcg==", nullptr, nullptr},  // no colon
      {"Bearer cHJvbWV0aGV1czpzM2NyZXQ=", nullptr, nullptr},
      {"Basic cHJvbWV0aGV1czpzM2NyZXQ", nullptr, nullptr},  // cut short
      {"Basic cHJv*WV0aGV1czpzM2NyZXQ=", nullptr, nullptr},
      {"Basic dTo=dTpw", nullptr, nullptr},  // "u:", then more after the padding
      {"Basic", nullptr, nullptr},
  };
  // The full value is 17 bytes, "prometheus:s3cret", hence 24 base64 characters with one = at the
  // end. The case cut short has 23, no multiple of four, and is refused instead of being decoded
  // as far as it goes.
  for (const auto& c : cases) {
    const auto credentials = BasicCredentials(c.header);
    if (c.user == nullptr) {
      EXPECT_FALSE(credentials) << c.header;
      continue;
    }
    // An ASSERT, since reading through an optional without a value in the next lines would be
    // undefined.
    ASSERT_TRUE(credentials) << c.header;
    EXPECT_EQ(credentials->first, c.user) << c.header;
    EXPECT_EQ(credentials->second, c.password) << c.header;
  }
}
