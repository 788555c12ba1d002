// exporter_credentials_test.cpp -- tolvimark-exporter as a real process with
// an auth file: a PLC protected by a session password read through auth= or
// its module's default set while its profile holds no password, the secret in
// no log line, page, trace or error; a bad auth file at start and at reload;
// the history of the last probes on /logs, bounded; /config; and
// --config.check on good and bad set-ups.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"
#include "support/process.h"
#include "ua_server.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;
using e2e::Header;
using e2e::StartPlc;
namespace sim = tolvimark::sim;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19880;  // one port per test, numbered below

// The CPU's session password, and a second secret for a set no PLC knows.
const std::string kSecret = "pw4711";
const std::string kOtherSecret = "x9Q2z";

sim::Options ProtectedPlc(const std::string& address) {
  sim::Options options = e2e::PlcAt(address);
  options.counters = {{1, {0x01, 0x42}}, {12, {0x01, 0x2C}}};
  options.password = kSecret;
  return options;
}
const std::string kItems = "* Z1:Pieces;pcs\r\n* Z12:Press strokes\r\n";
const std::string kPieces = "tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n";

// What tolvimark-prom writes for `profile` in the sandbox, selecting All.
std::string PromDocument(const Sandbox& box, const std::string& profile) {
  const ProcessResult run = RunSensorIn(box, "tolvimark-prom", {profile, "Slct=All"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// The auth file in a folder of its own readable by its owner alone, as a
// root-only file is; its password files beside it.
std::string WriteAuth(const Sandbox& box, const std::string& yaml) {
  const std::filesystem::path folder = box.Dir() / "secrets";
  std::filesystem::create_directories(folder);
  box.Write("secrets/line3.pw", kSecret + "\n");
  box.Write("secrets/auth.yml", yaml);
  for (const char* file : {"line3.pw", "auth.yml"}) ::chmod((folder / file).c_str(), 0600);
  ::chmod(folder.c_str(), 0700);
  return (folder / "auth.yml").string();
}

const std::string kAuthYaml =
    "auths:\n  line3:\n    password_file: line3.pw\n  other:\n    password: " + kOtherSecret +
    "\nmodules:\n  Oven: line3\n";

void ExpectNoSecret(const std::string& where, const std::string& text) {
  for (const std::string& secret : {kSecret, kOtherSecret})
    EXPECT_EQ(text.find(secret), std::string::npos) << where << " shows a secret:\n" << text;
}

std::string Line(std::string text) {
  if (text.ends_with("\n")) text.pop_back();
  EXPECT_EQ(text.find('\n'), std::string::npos) << "not one line: " << text;
  return text;
}

}  // namespace

// The profiles hold no password: without a set the CPU refuses every item,
// with auth= or the module's default set it answers what tolvimark-prom
// reads with the password in the profile; the secret shows nowhere.
TEST(ExporterCredentials, AProbeWithAnAuthSetReadsAProtectedPlcWhoseProfileHoldsNoPassword) {
  Sandbox box;
  const std::string at = Address(kAddresses, 0);
  auto plc = StartPlc(ProtectedPlc(at));
  box.Write("Line3.prf", Header(at) + kItems);
  box.Write("Oven.prf", Header(at) + kItems);
  box.Write("WithPassword.prf", Header(at) + "SPS-Password: " + kSecret + "\r\n" + kItems);
  const std::string auth = WriteAuth(box, kAuthYaml);
  Exporter exporter(box, Port(kPorts, 0), {"--config.auth=" + auth});
  httplib::Client client = exporter.Client();

  const std::string readWithPassword =
      ProbeDocumentOf(PromDocument(box, "WithPassword.prf"), "WithPassword.prf");
  ASSERT_NE(readWithPassword.find(kPieces), std::string::npos) << readWithPassword;
  const struct {
    std::string query;
    std::string expected;  // the document
  } cases[] = {
      {"module=Line3&target=" + at, ProbeDocumentOf(PromDocument(box, "Line3.prf"), "Line3.prf")},
      {"module=Line3&target=" + at + "&auth=line3", readWithPassword},
      {"module=Oven", readWithPassword},  // the module's default
      {"module=Oven&auth=other",
       ProbeDocumentOf(PromDocument(box, "Line3.prf"), "Line3.prf")},  // a wrong one
  };
  std::vector<std::string> pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer probe = Get(client, "/probe?" + c.query);
    ASSERT_EQ(probe.status, 200) << probe.body;
    EXPECT_EQ(WithDurationMasked(probe.body), c.expected);
    pages.push_back(probe.body);
  }
  EXPECT_EQ(pages[0].find(kPieces), std::string::npos) << "read without the password:\n" << pages[0];

  const Answer trace = Get(client, "/probe?module=Line3&auth=line3&debug=true");
  EXPECT_NE(trace.body.find("SPS Password: set"), std::string::npos) << trace.body;
  pages.push_back(trace.body);
  const Answer unknown = Get(client, "/probe?module=Line3&auth=" + Encoded("line 3"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(Line(unknown.body), "invalid auth \"line 3\"");
  EXPECT_EQ(Line(Get(client, "/probe?module=Line3&auth=nope").body), "unknown auth \"nope\"");

  // Every page, every probe's log and the log of the process.
  for (const char* path : {"/", "/config", "/logs", "/metrics", "/logs?module=Oven"}) {
    const Answer page = Get(client, path);
    EXPECT_EQ(page.status, 200) << path;
    ExpectNoSecret(path, page.body);
  }
  for (int id = 1; id <= 5; ++id) {
    const Answer log = Get(client, "/logs?id=" + std::to_string(id));
    EXPECT_EQ(log.status, 200) << id;
    EXPECT_NE(log.body.find("SPS Ending Connection..."), std::string::npos) << log.body;
    ExpectNoSecret("/logs?id=" + std::to_string(id), log.body);
  }
  EXPECT_NE(Get(client, "/logs?id=2").body.find("\nauth: line3\n"), std::string::npos);
  EXPECT_NE(Get(client, "/logs?id=3").body.find("\nauth: line3\n"), std::string::npos)
      << "the default, named";
  const auto reload = client.Post("/-/reload");
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->status, 200) << reload->body;
  for (const std::string& page : pages) ExpectNoSecret("a probe", page);
  ExpectNoSecret("the log", exporter.Log());
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1);
}

// An auth file that does not read stops the start with status 2 and one line
// that names no secret; at a reload (SIGHUP, POST /-/reload) the sets there
// were stay, and the log and the answer say so.
TEST(ExporterCredentials, ABadAuthFileStopsTheStartAndAtReloadTheLastGoodSetsStay) {
  Sandbox box;
  const std::string at = Address(kAddresses, 1);
  auto plc = StartPlc(ProtectedPlc(at));
  box.Write("Line3.prf", Header(at) + kItems);
  const std::string tooLong = "auths:\n  line3:\n    password: " + kSecret + kOtherSecret + "\n";
  const std::string auth = WriteAuth(box, tooLong);

  const ProcessResult refused = RunChild(ExecutablePath("tolvimark-exporter"),
                                         {"--web.listen-address=127.0.0.1:" + std::to_string(Port(kPorts, 1)),
                                          "--config.profiles=" + box.DirText(), "--config.auth=" + auth},
                                         box.DirText());
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_EQ(Line(refused.err), "tolvimark-exporter: auth file not used: " + auth +
                                   ": auths.line3.password (line 3): the password is more than 8 characters "
                                   "(the S7 session password)");
  EXPECT_EQ(refused.out, "");
  ExpectNoSecret("the refusal", refused.err);

  WriteAuth(box, kAuthYaml);
  Exporter exporter(box, Port(kPorts, 2), {"--config.auth=" + auth});
  httplib::Client client = exporter.Client();
  const std::string probe = "/probe?module=Line3&auth=line3";
  ASSERT_NE(Get(client, probe).body.find(kPieces), std::string::npos);
  const auto Metric = [&](const std::string& series) {
    return SampleValue(Get(client, "/metrics").body, series);
  };

  WriteAuth(box, tooLong);
  exporter.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Metric("tolvimark_exporter_config_last_reload_successful") == 0; }))
      << exporter.Log();
  static const std::regex kKept(R"(level=error msg="auth file not read, the last good auth sets kept" )"
                                R"(reason=".*: auths\.line3\.password \(line 3\): the password is more than 8)");
  EXPECT_TRUE(std::regex_search(exporter.Log(), kKept)) << exporter.Log();
  EXPECT_NE(Get(client, probe).body.find(kPieces), std::string::npos) << "the last good set went";
  const auto reload = client.Post("/-/reload");
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->status, 500);
  EXPECT_TRUE(
      Line(reload->body).starts_with("auth file not read, the last good auth sets kept: " + auth + ": "))
      << reload->body;
  ExpectNoSecret("the reload's answer", reload->body);
  EXPECT_NE(Get(client, probe).body.find(kPieces), std::string::npos);

  // Mended: the new sets, and the old one's name is unknown.
  WriteAuth(box, "auths:\n  press:\n    password: " + kSecret + "\n");
  const auto mended = client.Post("/-/reload");
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->status, 200) << mended->body;
  EXPECT_NE(Get(client, "/probe?module=Line3&auth=press").body.find(kPieces), std::string::npos);
  EXPECT_EQ(Line(Get(client, probe).body), "unknown auth \"line3\"");
  ExpectNoSecret("the log", exporter.Log());
}

// --history.limit 2: the page lists the last two probes, escaped, newest
// first; each log holds the probe's facts and trace, a timed-out probe's
// trace coming once its run is over; older ones are gone.
TEST(ExporterHistory, TheLastProbesWithTheirTracesBoundedToTheLimit) {
  Sandbox box;
  const std::string at = Address(kAddresses, 2);
  auto plc = StartPlc(ProtectedPlc(at));
  box.Write("Line3.prf", Header(at) + "SPS-Password: " + kSecret + "\r\n" + kItems);
  const std::string nobody = Address(kAddresses, 3);  // nothing listens there
  Exporter exporter(box, Port(kPorts, 3), {"--history.limit=2"});
  httplib::Client client = exporter.Client();

  ASSERT_EQ(Get(client, "/probe?module=Line3").status, 200);                                  // 1
  ASSERT_EQ(Get(client, "/probe?module=Line3&select=" + Encoded("<i>&\"Z1\"")).status, 200);  // 2
  // 0.6 s less the offset: a bound of 0.1 s, over long before the run's 2 s pause between attempts.
  const Answer late = Get(client, "/probe?module=Line3&target=" + nobody,
                          {{"X-Prometheus-Scrape-Timeout-Seconds", "0.6"}});  // 3
  ASSERT_NE(late.body.find("Probe: ran out of time after 0.1 s"), std::string::npos) << late.body;
  EXPECT_NE(late.body.find("\ntolvimark_probe_timeout_seconds 0.1\n"), std::string::npos) << late.body;

  const Answer page = Get(client, "/logs");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.Header("Content-Type").starts_with("text/html")) << page.Header("Content-Type");
  EXPECT_NE(page.body.find("<td>&lt;i&gt;&amp;&quot;Z1&quot;</td>"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<i>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<td>" + nobody + "</td><td>" + nobody + ":102</td>"), std::string::npos)
      << page.body;
  EXPECT_LT(page.body.find("logs?id=3\""), page.body.find("logs?id=2\""));
  EXPECT_EQ(page.body.find("logs?id=1\""), std::string::npos) << page.body;
  EXPECT_EQ(Get(client, "/logs?id=1").status, 404);
  EXPECT_NE(Get(client, "/").body.find("href=\"logs\""), std::string::npos);

  const Answer second = Get(client, "/logs?id=2");
  EXPECT_EQ(second.status, 200);
  EXPECT_TRUE(second.Header("Content-Type").starts_with("text/plain")) << second.Header("Content-Type");
  EXPECT_NE(
      second.body.find("\nmodule: Line3\ntarget: (the profile's own PLC)\nplc: " + at +
                       ":102\nselect: <i>&\"Z1\"\nauth: (none)\nbound: 10s\nresult: success\nduration: "),
      std::string::npos)
      << second.body;
  EXPECT_NE(second.body.find(" SPS Ending Connection...\n"), std::string::npos) << second.body;
  EXPECT_EQ(second.body.find('\r'), std::string::npos) << "LF lines";
  ExpectNoSecret("/logs?id=2", second.body);

  // The timed-out probe: answered, then its trace once the run is over.
  const std::string logOfLate = "/logs?target=" + nobody + "&module=Line3";
  EXPECT_NE(Get(client, logOfLate).body.find("\nresult: timeout\n"), std::string::npos);
  EXPECT_TRUE(Eventually([&] {
    return Get(client, logOfLate).body.find("SPS Ending Connection...") != std::string::npos;
  })) << Get(client, logOfLate).body;
  EXPECT_EQ(Get(client, logOfLate).body, Get(client, "/logs?id=3").body);
}

// --config.check loads everything, says what loaded and what is wrong, and
// ends without listening: 0 for a good set-up, 1 for each kind of fault.
TEST(ExporterConfigCheck, SaysWhatIsWrongAndEndsWithoutListening) {
  const std::string good = Header("192.0.2.7") + kItems;
  const std::string users =
      "basic_auth_users:\n  prom: $2y$10$L17kHKZNoS5VOx0uv/3Yk.CikZo2rZNHaqj.dlPCReY4pjLOe2l.q\n";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text; in the sandbox
    std::vector<std::string> flags;                          // DIR: the sandbox
    int status;
    std::string stderrLine;  // one line standard error must hold, or its start; empty: none at all
    bool start = false;
  } cases[] = {
      {"all good",
       {{"Line3.prf", good},
        {"Oven.prf", good},
        {"web.yml", users},
        {"auth.yml", kAuthYaml},
        {"line3.pw", kSecret}},
       {"--web.config.file=DIR/web.yml", "--config.auth=DIR/auth.yml"},
       0,
       ""},
      {"a profile left out",
       {{"Line3.prf", good}, {"Broken.prf", "IP-Addr....: 192.0.2.7\r\n"}},
       {},
       1,
       "tolvimark-exporter: module \"Broken\" left out: Error 1007: Profile Parameters invalid..."},
      {"no profiles folder",
       {},
       {"--config.profiles=DIR/gone"},
       1,
       "tolvimark-exporter: cannot read the profiles folder DIR/gone: No such file or directory"},
      {"a web configuration of an unknown key",
       {{"Line3.prf", good}, {"web.yml", "tls_config: {}\n"}},
       {"--web.config.file=DIR/web.yml"},
       1,
       "tolvimark-exporter: web configuration: DIR/web.yml: unknown key tls_config",
       true},
      {"TLS files that are not there",
       {{"Line3.prf", good}, {"web.yml", "tls_server_config:\n  cert_file: no.crt\n  key_file: no.key\n"}},
       {"--web.config.file=DIR/web.yml"},
       1,
       "tolvimark-exporter: web configuration: DIR/web.yml: cannot use cert_file DIR/no.crt: ", true},
      {"an auth set's password too long",
       {{"Line3.prf", good}, {"auth.yml", "auths:\n  a:\n    password: " + kSecret + kOtherSecret + "\n"}},
       {"--config.auth=DIR/auth.yml"},
       1,
       "tolvimark-exporter: auth file: DIR/auth.yml: auths.a.password (line 3): the password is more than 8 "
       "characters (the S7 session password)"},
      {"a password file that is not there",
       {{"Line3.prf", good}, {"auth.yml", "auths:\n  a:\n    password_file: a.pw\n"}},
       {"--config.auth=DIR/auth.yml"},
       1,
       "tolvimark-exporter: auth file: DIR/auth.yml: auths.a.password_file: cannot read the file DIR/a.pw"},
      {"a module's default set that is not there",
       {{"Line3.prf", good},
        {"auth.yml", "auths:\n  a:\n    password: " + kSecret + "\nmodules:\n  Line3: b\n"}},
       {"--config.auth=DIR/auth.yml"},
       1,
       "tolvimark-exporter: auth file: DIR/auth.yml: modules.Line3 (line 5): no set \"b\" under auths"},
      // A warning, no fault: the start would go on.
      {"a default for a module without a profile",
       {{"Line3.prf", good},
        {"auth.yml", "auths:\n  a:\n    password: " + kSecret + "\nmodules:\n  Press: a\n"}},
       {"--config.auth=DIR/auth.yml"},
       0,
       "tolvimark-exporter: warning: auth file: module \"Press\" has no profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const auto InBox = [&](std::string text) {
      for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, box.DirText());
      return text;
    };
    for (const auto& [name, text] : c.files) box.Write(name, text);
    // The port of a listening exporter of this test: the check leaves it be.
    std::vector<std::string> arguments = {
        "--config.check", "--config.profiles=" + box.DirText(),
        "--web.listen-address=127.0.0.1:" + std::to_string(Port(kPorts, 4))};
    for (const std::string& flag : c.flags) arguments.push_back(InBox(flag));
    const ProcessResult check = RunChild(ExecutablePath("tolvimark-exporter"), arguments, box.DirText());
    EXPECT_EQ(check.exitCode, c.status) << check.out << check.err;
    EXPECT_TRUE(check.out.ends_with(c.status == 0 ? "\nconfiguration OK\n" : "\nconfiguration NOT OK\n"))
        << check.out;
    if (c.stderrLine.empty()) {
      EXPECT_EQ(check.err, "");
    } else {
      const std::string line = "\n" + InBox(c.stderrLine) + (c.start ? "" : "\n");
      EXPECT_NE(("\n" + check.err).find(line), std::string::npos) << check.err;
    }
    EXPECT_EQ((check.out + check.err).find("listening"), std::string::npos);
    ExpectNoSecret("the check", check.out + check.err);
  }
  // What a good set-up loaded.
  Sandbox box;
  box.Write("Line3.prf", good);
  box.Write("Oven.prf", good);
  const std::string auth = WriteAuth(box, kAuthYaml);
  const ProcessResult check = RunChild(
      ExecutablePath("tolvimark-exporter"),
      {"--config.check", "--config.profiles=" + box.DirText(), "--config.auth=" + auth}, box.DirText());
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out,
            "profiles: 2 modules from " + box.DirText() +
                "\nweb configuration: none (plain HTTP, no authentication)\nauth file: 2 sets from " + auth +
                " (line3, other)\nconfiguration OK\n");
}

// An OPC UA profile is a module like any other: the probe's target gives
// the server's address and port, and the set's OPC UA user and password take
// the place of the profile's (it has none: anonymous, which the server
// refuses). The password shows nowhere.
TEST(ExporterCredentials, AnOpcUaModuleReadWithTheSetsUserAndPassword) {
  Sandbox box;
  const std::string at = Address(kAddresses, 5);
  const std::string uaSecret = "ua-secret-77";
  sim::UaOptions options;
  options.address = at;
  options.port = 4841;
  options.certOut = (box.Dir() / "trust" / "sim.der").string();
  std::filesystem::create_directory(box.Dir() / "trust");
  ASSERT_EQ(sim::ApplyUaVariable("\"Oven\".\"Temp\"=Float:21.5", options), std::nullopt);
  ASSERT_EQ(sim::ApplyUaUser("monitor:" + uaSecret, options), std::nullopt);
  ASSERT_EQ(sim::ApplyUaSecurity("Basic256Sha256:SignAndEncrypt", options), std::nullopt);
  sim::UaServer server(options);
  ASSERT_TRUE(server.Start()) << server.Error();
  const ProcessResult made = RunChild(
      "/bin/bash", {TOLVIMARK_SOURCE_DIR "/tools/ua-client-cert.sh", "client.der", "client.key"}, box.DirText());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The profile names another server: the target replaces its address and port.
  box.Write("OvenUa.prf",
            "IP-Addr....: 192.0.2.1\r\nSPS-Proto..: OPC UA\r\nSPS-Port...: 4999\r\nSPS-Type...: S7-1500\r\n"
            "SPS-Profile: OvenUa\r\nDescription: Oven line\r\nUA-Security: SignAndEncrypt\r\n"
            "UA-Policy..: Basic256Sha256\r\nUA-Cert....: client.der\r\nUA-Key.....: client.key\r\n"
            "UA-Trust...: trust\r\n* \"Oven\".\"Temp\":Temp;degC\r\n");
  box.Write("secrets.pw", uaSecret + "\n");
  const std::string auth = WriteAuth(box, "auths:\n  ua:\n    opcua_user: monitor\n    opcua_password_file: " +
                                              (box.Dir() / "secrets.pw").string() +
                                              "\n  wrong:\n    opcua_user: monitor\n    opcua_password: " +
                                              kOtherSecret + "\nmodules:\n  OvenUa: ua\n");
  Exporter exporter(box, Port(kPorts, 10), {"--config.auth=" + auth});
  httplib::Client client = exporter.Client();
  const std::string target = "&target=" + at + ":4841";
  const std::string temp = "tolvimark_value{select=\"All\",channel=\"\\\"Oven\\\".\\\"Temp\\\":Temp\",unit=\"degC\"} 21.5\n";
  const struct {
    std::string query;
    std::string expected;  // in the document
  } cases[] = {
      {"module=OvenUa" + target, temp},  // the module's default set
      {"module=OvenUa&auth=ua" + target, temp},
      {"module=OvenUa&auth=wrong" + target, "text=\"Unit Connection: OPC UA : BadUserAccessDenied\"} 1\n"},
      {"module=OvenUa&auth=ua&target=" + at + ":4842", "text=\"Unit Connection: OPC UA : BadConnectionRejected\"} 1\n"},
  };
  std::vector<std::string> pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer probe = Get(client, "/probe?" + c.query);
    ASSERT_EQ(probe.status, 200) << probe.body;
    EXPECT_NE(probe.body.find(c.expected), std::string::npos) << probe.body;
    pages.push_back(probe.body);
  }
  const Answer trace = Get(client, "/probe?module=OvenUa&auth=ua&debug=true" + target);
  EXPECT_NE(trace.body.find("SPS Connection-Type: OPC UA SignAndEncrypt Basic256Sha256, user monitor"),
            std::string::npos)
      << trace.body;
  pages.push_back(trace.body);
  for (const char* path : {"/", "/config", "/logs", "/metrics", "/logs?id=1", "/logs?id=3"}) {
    pages.push_back(Get(client, path).body);
  }
  pages.push_back(exporter.Log());
  for (const std::string& page : pages) {
    for (const std::string& secret : {uaSecret, kOtherSecret}) {
      EXPECT_EQ(page.find(secret), std::string::npos) << "a page shows a secret:\n" << page;
    }
  }
}
