// exporter_web_config_test.cpp -- the web configuration through yaml-cpp,
// bcrypt through libcrypt, and the Basic credentials of a request.
#include <crypt.h>
#include <gtest/gtest.h>

#include "exporter/web_config.h"
#include "support/sandbox.h"

using namespace tolvimark;

using namespace exporter;

namespace {

// A bcrypt hash of `password` made here, with the cheapest cost.
std::string BcryptHash(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  EXPECT_NE(hash, nullptr);
  return hash == nullptr ? std::string() : std::string(hash);
}

std::string Refusal(const std::string& yaml) {
  const auto result = ParseWebConfig(yaml, "/etc/tolvimark");
  return std::holds_alternative<WebConfigError>(result) ? std::get<WebConfigError>(result).message
                                                        : "(accepted)";
}

}  // namespace

TEST(WebConfig, ReadsTlsAndUsersWithPathsFromTheFilesFolder) {
  const std::string hash = BcryptHash("s3cret");
  testing_support::Sandbox box;
  box.Write("web.yml",
            "tls_server_config:\n  cert_file: tls/exporter.crt\n  key_file: /etc/ssl/exporter.key\n"
            "basic_auth_users:\n  prometheus: " +
                hash + "\n");
  const auto result = LoadWebConfig(box.DirText() + "/web.yml");
  ASSERT_TRUE(std::holds_alternative<WebConfig>(result)) << std::get<WebConfigError>(result).message;
  const WebConfig& config = std::get<WebConfig>(result);
  EXPECT_TRUE(config.Tls());
  EXPECT_EQ(config.certFile, box.DirText() + "/tls/exporter.crt");
  EXPECT_EQ(config.keyFile, "/etc/ssl/exporter.key");
  ASSERT_EQ(config.users.count("prometheus"), 1u);
  EXPECT_EQ(config.users.at("prometheus"), hash);

  // Empty: plain HTTP, no authentication.
  const auto empty = ParseWebConfig("", "");
  ASSERT_TRUE(std::holds_alternative<WebConfig>(empty));
  EXPECT_FALSE(std::get<WebConfig>(empty).Tls());
  EXPECT_TRUE(std::get<WebConfig>(empty).users.empty());
}

TEST(WebConfig, RefusesWhatItDoesNotKnow) {
  const std::string hash = BcryptHash("x");
  const struct {
    std::string yaml;
    std::string reason;
  } cases[] = {
      {"http_server_config:\n  http2: true\n",
       "unknown key http_server_config (line 1) (known: tls_server_config, basic_auth_users)"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  client_ca_file: c\n",
       "unknown key tls_server_config.client_ca_file (line 4) (known: cert_file, key_file)"},
      {"tls_server_config:\n  cert_file: a\n", "tls_server_config needs both cert_file and key_file"},
      {"basic_auth_users:\n  admin: secret\n",
       "basic_auth_users.admin (line 2): not a bcrypt hash ($2a$, $2b$ or $2y$ and 60 characters)"},
      {"basic_auth_users:\n  admin: $1$" + hash.substr(3) + "\n",
       "basic_auth_users.admin (line 2): not a bcrypt hash ($2a$, $2b$ or $2y$ and 60 characters)"},
      {"basic_auth_users: [admin]\n", "basic_auth_users (line 1): not a map"},
      {"- tls_server_config\n", "not a map of tls_server_config and basic_auth_users"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.yaml), c.reason) << c.yaml;
}

TEST(WebConfig, YamlThatDoesNotParseIsRefusedInYamlCppsOwnWords) {
  // With where.
  EXPECT_NE(Refusal("basic_auth_users: {admin: [\n").find("yaml-cpp: error at line"), std::string::npos);
}

TEST(WebConfig, AFileThatCannotBeReadIsRefused) {
  const auto missing = LoadWebConfig("/nonexistent/web.yml");
  ASSERT_TRUE(std::holds_alternative<WebConfigError>(missing));
  EXPECT_EQ(std::get<WebConfigError>(missing).message, "cannot read /nonexistent/web.yml");
}

TEST(WebConfig, PasswordsCheckedAgainstEachBcryptPrefix) {
  const std::string hash = BcryptHash("s3cret");
  ASSERT_EQ(hash.substr(0, 4), "$2b$");
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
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
  ASSERT_TRUE(made != nullptr && std::string_view(made).starts_with("$2b$04$"));
  const std::string hash = made;
  ASSERT_TRUE(PasswordMatches(password, hash));

  std::vector<std::string> wrong = {"", "s3cre", "s3crett", "3cret", password + password};
  for (std::size_t i = 0; i < password.size(); ++i) {
    for (char c = ' '; c <= '~'; ++c) {
      if (c == password[i]) continue;
      wrong.push_back(std::string(password).replace(i, 1, 1, c));
    }
  }
  int matched = 0;
  for (const std::string& other : wrong) {
    if (PasswordMatches(other, hash)) {
      ADD_FAILURE() << "\"" << other << "\" matches the hash of \"" << password << "\"";
      if (++matched == 5) break;
    }
  }
}

TEST(WebConfig, PasswordsCheckedAgainstAHashAsHtpasswdWritesIt) {
  // A fixed hash of "prometheus" at cost 10 in the $2y$ form htpasswd writes.
  EXPECT_TRUE(PasswordMatches("prometheus", "$2y$10$L17kHKZNoS5VOx0uv/3Yk.CikZo2rZNHaqj.dlPCReY4pjLOe2l.q"));
  EXPECT_FALSE(PasswordMatches("prometheus", "$2y$10$L17kHKZNoS5VOx0uv/3Yk.CikZo2rZNHaqj.dlPCReY4pjLOe2l.r"));
}

TEST(WebConfig, APasswordWithANulOrAHashThatIsNoneNeverMatches) {
  const std::string hash = BcryptHash("s3cret");
  EXPECT_FALSE(PasswordMatches(std::string("s3cret\0x", 8), hash));
  EXPECT_FALSE(PasswordMatches("s3cret", "not a hash"));
}

TEST(WebConfig, BasicCredentials) {
  const struct {
    const char* header;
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
      {"Basic", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto credentials = BasicCredentials(c.header);
    if (c.user == nullptr) {
      EXPECT_FALSE(credentials) << c.header;
      continue;
    }
    ASSERT_TRUE(credentials) << c.header;
    EXPECT_EQ(credentials->first, c.user) << c.header;
    EXPECT_EQ(credentials->second, c.password) << c.header;
  }
}
