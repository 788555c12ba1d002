// exporter_web_test.cpp -- tolvimark-exporter's web configuration as a real
// process sees it: a configuration that cannot be used stops the start, a
// reload takes a new one and keeps the last good one instead of a bad one,
// the headers it names on every answer, TLS as real clients (openssl
// s_client, curl) see it, client certificates as each client_auth_type asks
// for them, and probes of a valid user answered during a flood of wrong
// passwords.
#include <crypt.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;
using e2e::Header;
using e2e::StartPlc;
namespace sim = tolvimark::sim;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19900;  // one port per test, numbered below

const std::string kItems = "* Z1:Pieces;pcs\r\n";

sim::Options Plc(const std::string& address) {
  sim::Options options = e2e::PlcAt(address);
  options.counters = {{1, {0x01, 0x42}}};
  return options;
}

// A bcrypt hash of `password` at `cost`, made by libcrypt.
std::string Bcrypt(const std::string& password, int cost = 4) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  EXPECT_TRUE(hash != nullptr && hash[0] == '$') << "libcrypt makes no bcrypt hash";
  return hash != nullptr ? hash : "";
}

std::string Users(const std::string& user, const std::string& password) {
  return "basic_auth_users:\n  " + user + ": '" + Bcrypt(password) + "'\n";
}

// Runs openssl in the sandbox; fails the test when it does not succeed.
void Openssl(const Sandbox& box, const std::vector<std::string>& arguments) {
  const ProcessResult made = RunChild("/usr/bin/openssl", arguments, box.DirText());
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// A self-signed certificate `name`.pem with its key `name`.key, of the
// kind `key` names (rsa:2048, or ec for P-256).
void SelfSigned(const Sandbox& box, const std::string& name, const std::string& key, const std::string& cn = "127.0.0.1") {
  std::vector<std::string> arguments = {"req", "-x509", "-newkey", key};
  if (key == "ec") arguments.insert(arguments.end(), {"-pkeyopt", "ec_paramgen_curve:P-256"});
  arguments.insert(arguments.end(), {"-nodes", "-days", "1", "-subj", "/CN=" + cn, "-addext",
                                     "subjectAltName=IP:127.0.0.1", "-keyout", name + ".key", "-out", name + ".pem"});
  Openssl(box, arguments);
}

std::string Tls(const Sandbox& box, const std::string& name) {
  return "tls_server_config:\n  cert_file: " + (box.Dir() / (name + ".pem")).string() + "\n  key_file: " +
         (box.Dir() / (name + ".key")).string() + "\n";
}

// What `openssl s_client` with `options` agrees on with the exporter: the
// cipher, "(NONE)" when the handshake fails; and the server's certificate's subject.
struct Handshake {
  std::string cipher;
  std::string subject;
};
Handshake SClient(const Sandbox& box, int port, const std::string& options) {
  const ProcessResult run = RunChild(
      "/bin/bash",
      {"-c", "timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + options + " </dev/null"},
      box.DirText());
  std::smatch match;
  Handshake handshake;
  const std::string all = run.out + run.err;
  if (std::regex_search(all, match, std::regex(R"(Cipher is ([^\n]+))"))) handshake.cipher = match[1];
  if (std::regex_search(all, match, std::regex(R"((^|\n)subject=([^\n]+))"))) handshake.subject = match[2];
  return handshake;
}

// The exporter run until it ends by itself (at most 20 s).
ProcessResult RunUntilItEnds(const Sandbox& box, int port, const std::vector<std::string>& flags) {
  std::vector<std::string> arguments = {"20", ExecutablePath("tolvimark-exporter"),
                                        "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                        "--config.profiles=" + box.DirText()};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  return RunChild("/usr/bin/timeout", arguments, box.DirText());
}

}  // namespace

// A web configuration that cannot be used is one line on standard error and
// exit status 2, before anything listens: never plain HTTP without the
// authentication or TLS it asks for.
TEST(ExporterWebConfig, OneThatCannotBeUsedStopsTheStartWithStatus2) {
  Sandbox box;
  const std::string dir = box.DirText();
  std::filesystem::create_directory(box.Dir() / "folder.yml");
  SelfSigned(box, "server", "ec");
  SelfSigned(box, "other", "ec");
  const std::string good = Bcrypt("s3cret");
  const struct {
    std::string name;
    std::string yaml;  // empty: the file is not written (folder.yml is a folder)
    std::string reason;
  } cases[] = {
      {"folder.yml", "", "cannot read " + dir + "/folder.yml: a folder, not a file"},
      {"missing.yml", "", "cannot read " + dir + "/missing.yml: No such file or directory"},
      {"broken.yml", "basic_auth_users: {admin: [\n", dir + "/broken.yml: yaml-cpp: error at line"},
      {"cost31.yml", "basic_auth_users:\n  admin: '" + std::string(good).replace(4, 2, "31") + "'\n",
       dir + "/cost31.yml: basic_auth_users.admin (line 2): a bcrypt cost of 31, above the 14"},
      {"cost03.yml", "basic_auth_users:\n  admin: '" + std::string(good).replace(4, 2, "03") + "'\n",
       dir + "/cost03.yml: basic_auth_users.admin (line 2): not a bcrypt hash"},
      {"alphabet.yml", "basic_auth_users:\n  admin: '" + std::string(good).replace(20, 1, "*") + "'\n",
       dir + "/alphabet.yml: basic_auth_users.admin (line 2): not a bcrypt hash"},
      {"short.yml", "basic_auth_users:\n  admin: '" + good.substr(0, 59) + "'\n",
       dir + "/short.yml: basic_auth_users.admin (line 2): not a bcrypt hash"},
      {"nocert.yml", "tls_server_config:\n  cert_file: none.pem\n  key_file: server.key\n",
       dir + "/nocert.yml: cannot use cert_file " + dir + "/none.pem: "},
      {"mismatch.yml", "tls_server_config:\n  cert_file: server.pem\n  key_file: other.key\n",
       dir + "/mismatch.yml: cannot use key_file " + dir + "/other.key: "},
      {"noca.yml",
       "tls_server_config:\n  cert_file: server.pem\n  key_file: server.key\n"
       "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: none.pem\n",
       dir + "/noca.yml: cannot use client_ca_file " + dir + "/none.pem: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.yaml.empty()) box.Write(c.name, c.yaml);
    const ProcessResult run = RunUntilItEnds(box, Port(kPorts, 0), {"--web.config.file=" + dir + "/" + c.name});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const std::string start = "tolvimark-exporter: web configuration not used: " + c.reason;
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// SIGHUP and POST /-/reload read the web configuration again: a new password
// is taken; one that cannot be used keeps the last good one (never no
// authentication), fails the reload and says why in the log.
TEST(ExporterWebConfig, AReloadTakesANewOneAndKeepsTheLastGoodOneInsteadOfABadOne) {
  Sandbox box;
  const std::string web = (box.Dir() / "web.yml").string();
  box.Write("web.yml", Users("admin", "first"));
  SelfSigned(box, "server", "ec");
  Exporter exporter(box, Port(kPorts, 1), {"--web.config.file=" + web});
  const auto Status = [&](const std::string& password) {
    httplib::Client client = exporter.Client();
    if (!password.empty()) client.set_basic_auth("admin", password);
    return Get(client, "/metrics").status;
  };
  ASSERT_EQ(Status("first"), 200);

  box.Write("web.yml", Users("admin", "second"));
  exporter.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Status("second") == 200; })) << exporter.Log();
  EXPECT_EQ(Status("first"), 401);

  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } bad[] = {
      {"a folder",
       [&] {
         std::filesystem::remove(web);
         std::filesystem::create_directory(web);
       },
       "cannot read " + web + ": a folder, not a file"},
      {"broken YAML",
       [&] {
         std::filesystem::remove(web);
         box.Write("web.yml", "basic_auth_users: {admin: [\n");
       },
       web + ": yaml-cpp: error at line"},
      {"a cost of 31", [&] { box.Write("web.yml", "basic_auth_users:\n  admin: '" + Bcrypt("third").replace(4, 2, "31") + "'\n"); },
       web + ": basic_auth_users.admin (line 2): a bcrypt cost of 31"},
      {"TLS turned on", [&] { box.Write("web.yml", Tls(box, "server") + Users("admin", "third")); },
       web + ": TLS turned on, which takes a restart of the exporter"},
  };
  httplib::Client admin = exporter.Client();
  admin.set_basic_auth("admin", "second");
  int refusals = 0;
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    b.make();
    const auto reload = admin.Post("/-/reload");
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->status, 500);
    EXPECT_TRUE(reload->body.starts_with("web configuration not reloaded: " + b.reason)) << reload->body;
    EXPECT_EQ(Status("second"), 200);
    EXPECT_EQ(Status(""), 401);
    EXPECT_EQ(Status("third"), 401);
    EXPECT_EQ(SampleValue(Get(admin, "/metrics").body, "tolvimark_exporter_config_last_reload_successful"), 0);
    const std::string log = exporter.Log();
    EXPECT_NE(log.find("level=error msg=\"web configuration not reloaded: the last good one stays\" reason=\"" + b.reason),
              std::string::npos)
        << log;
    ++refusals;
  }
  // And by SIGHUP.
  exporter.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] {
    const std::string log = exporter.Log();
    std::size_t count = 0;
    for (std::size_t at = 0; (at = log.find("web configuration not reloaded", at)) != std::string::npos; ++at) ++count;
    return count == static_cast<std::size_t>(refusals) + 1;
  })) << exporter.Log();
  EXPECT_EQ(Status("second"), 200);

  box.Write("web.yml", Users("admin", "fourth"));
  const auto mended = admin.Post("/-/reload");
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->status, 200) << mended->body;
  EXPECT_EQ(Status("second"), 401);
  ASSERT_EQ(Status("fourth"), 200);
  httplib::Client fourth = exporter.Client();
  fourth.set_basic_auth("admin", "fourth");
  EXPECT_EQ(SampleValue(Get(fourth, "/metrics").body, "tolvimark_exporter_config_last_reload_successful"), 1);
  EXPECT_NE(exporter.Log().find("level=info msg=\"web configuration loaded\" file=" + web + " users=1"), std::string::npos);
}

// http_server_config.headers on every answer: a probe, the metrics, a
// refusal, a bad request, an unknown path, a reload.
TEST(ExporterWebConfig, HeadersOnEveryAnswer) {
  Sandbox box;
  const std::string at = Address(kAddresses, 0);
  auto plc = StartPlc(Plc(at));
  box.Write("Line3.prf", Header(at) + kItems);
  box.Write("web.yml", "http_server_config:\n  headers:\n    X-Frame-Options: deny\n"
                       "    Content-Security-Policy: \"default-src 'none'\"\n" +
                           Users("prom", "scrape"));
  Exporter exporter(box, Port(kPorts, 2), {"--web.config.file=" + (box.Dir() / "web.yml").string()});
  httplib::Client client = exporter.Client();
  client.set_basic_auth("prom", "scrape");
  httplib::Client anonymous = exporter.Client();
  const auto reload = client.Post("/-/reload");
  ASSERT_TRUE(reload);
  const struct {
    const char* what;
    Answer answer;
    int status;
  } cases[] = {
      {"probe", Get(client, "/probe?module=Line3"), 200},
      {"metrics", Get(client, "/metrics"), 200},
      {"refused", Get(anonymous, "/metrics"), 401},
      {"bad request", Get(client, "/probe?module=Nope"), 400},
      {"unknown path", Get(client, "/nope"), 404},
      {"reload", Answer{reload->status, reload->body, reload->headers}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer.status, c.status) << c.answer.body;
    EXPECT_EQ(c.answer.Header("X-Frame-Options"), "deny");
    EXPECT_EQ(c.answer.Header("Content-Security-Policy"), "default-src 'none'");
  }
}

// TLS 1.2 and later, forward-secret AEAD suites only: with an RSA key, which
// could do static RSA and CBC, openssl s_client gets neither. min_version and
// cipher_suites narrow that; a reload swaps the certificate.
TEST(ExporterTls, OffersTls12AndLaterWithForwardSecretAeadSuitesOnly) {
  Sandbox box;
  SelfSigned(box, "server", "rsa:2048");
  const std::string web = (box.Dir() / "web.yml").string();
  const struct {
    const char* what;
    std::string yaml;
    std::vector<std::pair<std::string, std::string>> handshakes;  // s_client options, the cipher agreed
  } configurations[] = {
      {"the defaults",
       "",
       {{"-tls1_2 -cipher AES128-SHA", "(NONE)"},
        {"-tls1_2 -cipher AES256-SHA", "(NONE)"},
        {"-tls1_2 -cipher AES128-GCM-SHA256", "(NONE)"},  // AEAD, but static RSA
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", "(NONE)"},  // forward secret, but CBC-SHA1
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", "(NONE)"},
        {"-tls1_1", "(NONE)"},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
        {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
        {"-tls1_3", "TLS_AES_256_GCM_SHA384"}}},
      {"min_version TLS13",
       "  min_version: TLS13\n",
       {{"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", "(NONE)"}, {"-tls1_3", "TLS_AES_256_GCM_SHA384"}}},
      {"one suite",
       "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384]\n",
       {{"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", "(NONE)"},
        {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
        {"-tls1_3", "TLS_AES_256_GCM_SHA384"}}},
      // Asked for: static RSA with CBC, for an old client.
      {"an old suite asked for",
       "  cipher_suites: [TLS_RSA_WITH_AES_128_CBC_SHA]\n",
       {{"-tls1_2 -cipher AES128-SHA", "AES128-SHA"}, {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", "(NONE)"}}},
  };
  for (const auto& c : configurations) {
    SCOPED_TRACE(c.what);
    box.Write("web.yml", Tls(box, "server") + c.yaml);
    Exporter exporter(box, Port(kPorts, 3), {"--web.config.file=" + web});
    for (const auto& [options, cipher] : c.handshakes) EXPECT_EQ(SClient(box, exporter.Port(), options).cipher, cipher) << options;
  }

  Exporter exporter(box, Port(kPorts, 3), {"--web.config.file=" + web});
  EXPECT_EQ(SClient(box, exporter.Port(), "").subject, "CN = 127.0.0.1");
  SelfSigned(box, "renewed", "ec", "renewed");
  box.Write("web.yml", Tls(box, "renewed"));
  exporter.Signal(SIGHUP);
  EXPECT_TRUE(Eventually([&] { return SClient(box, exporter.Port(), "").subject == "CN = renewed"; })) << exporter.Log();
}

// Client certificates as each client_auth_type asks for them, seen by curl:
// none, one signed by client_ca_file's CA, or one of its own.
TEST(ExporterTls, ClientCertificatesAsEachClientAuthTypeAsks) {
  Sandbox box;
  SelfSigned(box, "server", "ec");
  SelfSigned(box, "ca", "ec", "tolvimark test CA");
  SelfSigned(box, "stranger", "ec", "stranger");
  Openssl(box, {"req", "-x509", "-CA", "ca.pem", "-CAkey", "ca.key", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj", "/CN=prometheus", "-keyout",
                "client.key", "-out", "client.pem"});
  const std::string web = (box.Dir() / "web.yml").string();
  enum Client { kNone, kSigned, kStranger };
  const auto Curl = [&](int port, Client client) {
    std::vector<std::string> arguments = {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                          "--cacert", "server.pem"};
    if (client == kSigned) arguments.insert(arguments.end(), {"--cert", "client.pem", "--key", "client.key"});
    if (client == kStranger) arguments.insert(arguments.end(), {"--cert", "stranger.pem", "--key", "stranger.key"});
    arguments.push_back("https://127.0.0.1:" + std::to_string(port) + "/-/healthy");
    return RunChild("/usr/bin/curl", arguments, box.DirText()).out == "200";
  };
  const struct {
    const char* type;  // nullptr: not given
    bool none, signedByCa, stranger;
  } cases[] = {
      {nullptr, true, true, true},
      {"NoClientCert", true, true, true},
      {"RequestClientCert", true, true, true},
      {"RequireAnyClientCert", false, true, true},
      {"VerifyClientCertIfGiven", true, true, false},
      {"RequireAndVerifyClientCert", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type != nullptr ? c.type : "no client_auth_type");
    const std::string type = c.type != nullptr ? c.type : "";
    const bool verifies = type == "VerifyClientCertIfGiven" || type == "RequireAndVerifyClientCert";
    box.Write("web.yml", Tls(box, "server") + (c.type != nullptr ? "  client_auth_type: " + type + "\n" : "") +
                             (verifies ? "  client_ca_file: ca.pem\n" : ""));
    Exporter exporter(box, Port(kPorts, 4), {"--web.config.file=" + web});
    EXPECT_EQ(Curl(exporter.Port(), kNone), c.none) << "no certificate";
    EXPECT_EQ(Curl(exporter.Port(), kSigned), c.signedByCa) << "signed by the CA";
    EXPECT_EQ(Curl(exporter.Port(), kStranger), c.stranger) << "self-signed";
  }
}

// A flood of wrong passwords, from more clients than the exporter has HTTP
// threads, against a user whose hash costs the most the exporter takes:
// the probes of the valid user are still answered within Prometheus's
// scrape timeout (the client gives up after it, as Prometheus does), and
// the flood is refused, 401 or at once 503.
TEST(ExporterAuth, ProbesOfAValidUserStayAnsweredDuringAFloodOfWrongPasswords) {
  Sandbox box;
  const std::string at = Address(kAddresses, 1);
  auto plc = StartPlc(Plc(at));
  box.Write("Line3.prf", Header(at) + kItems);
  box.Write("web.yml", "basic_auth_users:\n  prom: '" + Bcrypt("scrape", 14) + "'\n");
  // 4 + 4 + 8 = 16 HTTP threads.
  Exporter exporter(box, Port(kPorts, 5), {"--web.config.file=" + (box.Dir() / "web.yml").string(),
                                           "--probe.max-concurrent=4", "--probe.max-queued=4"});
  constexpr int kScrapeTimeout = 2;
  const auto Probe = [&] {
    httplib::Client client = exporter.Client();
    client.set_read_timeout(kScrapeTimeout);
    client.set_basic_auth("prom", "scrape");
    return Get(client, "/probe?module=Line3", {{"X-Prometheus-Scrape-Timeout-Seconds", std::to_string(kScrapeTimeout)}});
  };
  // The first check of the valid user's password, before the flood.
  httplib::Client first = exporter.Client();
  first.set_basic_auth("prom", "scrape");
  ASSERT_EQ(Get(first, "/-/healthy").status, 200);

  constexpr int kFlooders = 64;
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0}, busy{0}, other{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < kFlooders; ++i) {
    flood.emplace_back([&, i] {
      httplib::Client client = exporter.Client();
      client.set_basic_auth(i % 2 == 0 ? "prom" : "nobody" + std::to_string(i), "wrong" + std::to_string(i));
      // Bounded: it stops with the probes, or after 2,000 requests.
      for (int n = 0; n < 2000 && !stop; ++n) {
        const int status = Get(client, "/metrics").status;
        (status == 401 ? refused : status == 503 ? busy : other)++;
      }
    });
  }
  ASSERT_TRUE(Eventually([&] { return refused + busy >= kFlooders; })) << exporter.Log();
  for (int i = 0; i < 10; ++i) {
    const Answer probe = Probe();
    EXPECT_EQ(probe.status, 200) << "probe " << i << " unanswered within the scrape timeout: " << probe.body;
    EXPECT_NE(probe.body.find("tolvimark_up{select=\"All\"} 1\n"), std::string::npos) << probe.body;
  }
  stop = true;
  for (std::thread& thread : flood) thread.join();
  EXPECT_GT(refused, 0);
  EXPECT_GT(busy, 0) << "every wrong password got its bcrypt check";
  EXPECT_EQ(other, 0) << "a wrong password was let in, or went unanswered";
  httplib::Client after = exporter.Client();
  after.set_basic_auth("prom", "scrape");
  EXPECT_EQ(Get(after, "/-/healthy").status, 200);
  const std::string log = exporter.Log();
  EXPECT_NE(log.find("level=warn msg=\"requests refused: too many password checks at once\""), std::string::npos);
  EXPECT_EQ(log.find("scrape"), std::string::npos) << "the password in the log";
}
