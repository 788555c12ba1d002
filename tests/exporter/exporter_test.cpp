// exporter_test.cpp -- tolvimark-exporter as a real process, probed over real
// HTTP and HTTPS against simulated PLCs in this process: each probe the
// document tolvimark-prom writes for the same profile and PLC (without the
// profile label, with the probe's duration), bad requests that connect
// nothing, basic auth and TLS, reloads that leave a broken profile out, and
// the exporter's own metrics.
#include <crypt.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"
#include "sim_formats.h"
#include "support/document_checks.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;
using e2e::Header;
using e2e::StartPlc;
namespace sim = tolvimark::sim;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19700;  // one port per test, numbered below

const std::string kDescription = "(SPS) Line 3 press shop: Counter-Values for Slct=All";

// A PLC with counters 1 and 12, timer 5 and a REAL at DB10.DBD4, and the items that read them.
sim::Options LinePlc(const std::string& address, std::uint8_t pieces = 0x42) {
  sim::Options options = e2e::PlcAt(address);
  options.counters = {{1, {0x01, pieces}}, {12, {0x01, 0x2C}}};
  options.timers = {{5, {0x21, 0x27}}};
  options.dataBlocks[10] = {0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00};
  return options;
}
const std::string kLineItems = "* Z1:Pieces;pcs\r\n* Z12:Press strokes\r\n* T5:Pause\r\n* DB10.DBD4:Oven;\xb0" "C;Real\r\n";

void Apply(std::optional<std::string> (*apply)(std::string_view, sim::Options&), const char* entry,
           sim::Options& options) {
  const auto error = apply(entry, options);
  ASSERT_FALSE(error) << entry << ": " << *error;
}

// What tolvimark-prom writes for `profile` in the sandbox, selecting All.
std::string PromDocument(const Sandbox& box, const std::string& profile) {
  const ProcessResult run = RunSensorIn(box, "tolvimark-prom", {profile, "Slct=All"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// A bcrypt hash of `password`, made by libcrypt as the exporter checks it.
std::string Bcrypt(const std::string& password) {
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), "$2b$05$tolvimarkSaltOf22Chars", &data);
  EXPECT_TRUE(hash != nullptr && std::string(hash).starts_with("$2b$05$")) << "libcrypt makes no bcrypt hash";
  return hash != nullptr ? hash : "";
}

}  // namespace

// One probe of each kind of profile: values of every area, items that fail, the
// CPU's health, a LOGO! by its TSAPs, texts and the newer types, and a PLC
// nothing answers for; with the target given or taken from the profile.
TEST(ExporterProbe, AnswersWhatTolvimarkPromWritesWithoutTheProfileLabel) {
  Sandbox box;
  std::vector<std::unique_ptr<sim::Simulator>> plcs;

  const std::string lineAt = Address(kAddresses, 0);
  plcs.push_back(StartPlc(LinePlc(lineAt)));
  box.Write("Line3.prf", Header(lineAt) + kLineItems);

  const std::string failingAt = Address(kAddresses, 1);
  sim::Options failing = LinePlc(failingAt);
  failing.failing = {2, 3};
  plcs.push_back(StartPlc(failing));
  box.Write("Failing.prf", Header(failingAt) + "* Z1:Pieces;pcs\r\n* Z2:Rejects\r\n* Z3:Good parts\r\n");

  const std::string healthAt = Address(kAddresses, 2);
  sim::Options health = LinePlc(healthAt);
  health.cpu.connections = {1, 2, 3, 4, 5};
  health.cpu.diagnostics = {{0x4302, {2026, 5, 17, 8, 30, 0, 0}}};
  plcs.push_back(StartPlc(health));
  box.Write("Health.prf", Header(healthAt, "S7-300") +
                              "* CPU.State:CPU\r\n* CPU.CycleMin:Cycle min\r\n* CPU.CycleMax:Cycle max\r\n"
                              "* CPU.Connections:In use\r\n* CPU.ConnectionsFree:Free\r\n* CPU.DiagEvent:Diag\r\n"
                              "* CPU.Identity:CPU\r\n* Z1:Pieces;pcs\r\n");

  const std::string logoAt = Address(kAddresses, 3);
  sim::Options logo = e2e::PlcAt(logoAt);
  logo.dataBlocks[1] = {0xBE, 0xEF, 0x00, 0x07};
  logo.merkers[10] = 0xFF;
  plcs.push_back(StartPlc(logo));
  box.Write("Logo.prf", Header(logoAt, "LOGO!") + "SPS-Local..: 10.00\r\nSPS-Remote.: 20.01\r\n" +
                            "* VW0:Word\r\n* VB3:Byte;pcs\r\n* M10.7:Merker bit\r\n");

  // Texts and the newer types, none whose value depends on the PLC's clock.
  const std::string typesAt = Address(kAddresses, 4);
  sim::Options types = e2e::PlcAt(typesAt);
  Apply(sim::ApplyData, "DB10.0=40934A456D5CFAAD", types);  // LREAL 1234.5678
  Apply(sim::ApplyData, "DB10.8=FFFFFFFDE78EE600", types);  // LINT -9000000000
  Apply(sim::ApplyData, "DB10.16=FFFFFFFFFFFFFFFF", types);
  Apply(sim::ApplyData, "DB10.24=FFFFFA24", types);          // TIME -1500 ms
  Apply(sim::ApplyData, "DB10.28=0000000059682FFA", types);  // LTIME 1500000250 ns
  Apply(sim::ApplyData, "DB10.36=2127", types);              // S5TIME 127 s
  Apply(sim::ApplyData, "DB10.38=01D2EC3A", types);          // TOD 08:30:00.250
  Apply(sim::ApplyData, "DB10.64=41", types);                // CHAR A
  Apply(sim::ApplyString, "DB10.70:16=Rye & Wheat \"1\"", types);
  Apply(sim::ApplyWString, "DB10.90:9=J\xc3\xbcrgen \xf0\x9f\x98\x80", types);  // the emoji is two units
  plcs.push_back(StartPlc(types));
  box.Write("Types.prf", Header(typesAt) +
                             "* DB10.DBB0:Energy;kWh;LReal\r\n* DB10.DBB8:Total;;LInt\r\n* DB10.DBB16:Big;;ULInt\r\n"
                             "* DB10.DBD24:Run time;;Time\r\n* DB10.DBB28:Long run;;LTime\r\n"
                             "* DB10.DBW36:Delay;;S5Time\r\n* DB10.DBD38:Shift start;;TOD\r\n"
                             "* DB10.DBB64:Grade;;Char\r\n* DB10.DBB70:Recipe;;String[16]\r\n"
                             "* DB10.DBB90:Operator;;WString[9]\r\n");

  // Arrays of the same bytes: each element a series of its own.
  box.Write("Arrays.prf", Header(typesAt) + "* DB10.DBW36:Words;;[1..2]\r\n* DB10.DBX64.0:Bits;;Bool[8]\r\n" +
                              "* DB10.DBB70:Recipe;;String[16][1]\r\n");

  const std::string nobodyAt = Address(kAddresses, 5);  // nothing listens there
  box.Write("Nobody.prf", Header(nobodyAt) + kLineItems);

  Exporter exporter(box, Port(kPorts, 0));
  httplib::Client client = exporter.Client();
  const struct {
    const char* module;
    std::string target;  // empty: the profile's own address
    std::vector<std::string> parts;  // what the document must hold besides matching tolvimark-prom's
  } cases[] = {
      {"Line3", lineAt, {"tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n"}},
      {"Line3", "", {"tolvimark_up{select=\"All\"} 1\n"}},
      {"Failing", failingAt + ":102", {"channel=\"Z2:Rejects\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n"}},
      {"Health", healthAt, {"tolvimark_plc_info{"}},
      {"Logo", logoAt, {"channel=\"VW0:Word\""}},
      {"Types", typesAt,
       {"tolvimark_text_info{select=\"All\",channel=\"DB10.DBB70:Recipe\",text=\"Rye & Wheat \\\"1\\\"\"} 1\n",
        "channel=\"DB10.DBB90:Operator\",text=\"J\xc3\xbcrgen \xf0\x9f\x98\x80\"} 1\n",
        "channel=\"DB10.DBB0:Energy\",unit=\"kWh\"} 1234.5678\n",
        "channel=\"DB10.DBB28:Long run\",unit=\"ms\"} 1500.00025\n"}},
      {"Arrays", typesAt,
       {"channel=\"DB10.DBW36:Words[1]\",unit=\"\"} 8487\n", "channel=\"DB10.DBW36:Words[2]\",unit=\"\"} 466\n",
        "channel=\"DB10.DBX64.0:Bits[0]\",unit=\"\"} 1\n", "channel=\"DB10.DBX64.0:Bits[6]\",unit=\"\"} 1\n",
        "channel=\"DB10.DBX64.0:Bits[7]\",unit=\"\"} 0\n",
        "channel=\"DB10.DBB70:Recipe[0]\",text=\"Rye & Wheat \\\"1\\\"\"} 1\n"}},
      {"Nobody", "", {"tolvimark_up{select=\"All\"} 0\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " at " + (c.target.empty() ? "its own address" : c.target));
    const std::string query = "/probe?module=" + std::string(c.module) + (c.target.empty() ? "" : "&target=" + c.target);
    const Answer probe = Get(client, query);
    ASSERT_EQ(probe.status, 200) << probe.body;
    EXPECT_EQ(probe.Header("Content-Type"), kMetricsType);
    ExpectPromtoolAccepts(probe.body);
    EXPECT_EQ(WithDurationMasked(probe.body), ProbeDocumentOf(PromDocument(box, std::string(c.module) + ".prf"),
                                                              std::string(c.module) + ".prf"));
    EXPECT_EQ(probe.body.find("profile="), std::string::npos);
    for (const std::string& part : c.parts) EXPECT_NE(probe.body.find(part), std::string::npos) << part << "\n" << probe.body;
  }
}

// select= chooses the items as Slct= does; debug=true answers the run's trace
// in LF lines, which never holds the CPU's password.
TEST(ExporterProbe, SelectsItemsAndTracesWithoutThePassword) {
  Sandbox box;
  const std::string at = Address(kAddresses, 6);
  sim::Options options = LinePlc(at);
  options.password = "pw4711";
  auto plc = StartPlc(options);
  box.Write("Line3.prf", Header(at) + "SPS-Password: pw4711\r\n" + kLineItems);
  Exporter exporter(box, Port(kPorts, 1));
  httplib::Client client = exporter.Client();

  const Answer selected = Get(client, "/probe?module=Line3&select=Z12");
  ASSERT_EQ(selected.status, 200) << selected.body;
  const ProcessResult prom = RunSensorIn(box, "tolvimark-prom", {"Line3.prf", "Slct=Z12"});
  EXPECT_EQ(WithDurationMasked(selected.body), ProbeDocumentOf(prom.out, "Line3.prf"));
  EXPECT_NE(selected.body.find("tolvimark_value{select=\"Z12\",channel=\"Z12:Press strokes\",unit=\"Value\"} 300\n"),
            std::string::npos)
      << selected.body;
  EXPECT_EQ(selected.body.find("Z1:Pieces"), std::string::npos) << selected.body;

  const Answer debug = Get(client, "/probe?module=Line3&debug=true");
  ASSERT_EQ(debug.status, 200) << debug.body;
  EXPECT_EQ(debug.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(debug.body.empty());
  EXPECT_EQ(debug.body.find("tolvimark_value"), std::string::npos) << "the trace, not the metrics:\n" << debug.body;
  // The run's trace lines, each ending in LF alone.
  EXPECT_NE(debug.body.find(" SPS Connected: " + at + " Rack=0, Slot=2\n"), std::string::npos) << debug.body;
  EXPECT_EQ(debug.body.find('\r'), std::string::npos) << debug.body;
  EXPECT_TRUE(debug.body.ends_with("\n")) << debug.body;
  EXPECT_EQ(debug.body.find("pw4711"), std::string::npos) << debug.body;
  EXPECT_EQ(exporter.Log().find("pw4711"), std::string::npos) << exporter.Log();
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1);
}

// Each bad request is a one-line 400 and connects nothing: the PLC the target
// names sees no connection.
TEST(ExporterRequests, BadRequestsAre400AndConnectNothing) {
  Sandbox box;
  const std::string at = Address(kAddresses, 7);
  auto plc = StartPlc(LinePlc(at));
  box.Write("Line3.prf", Header(at) + kLineItems);
  Exporter exporter(box, Port(kPorts, 2));
  httplib::Client client = exporter.Client();
  const std::string longSelect(100, 'Z');
  const struct {
    std::string query;
    std::string reason;  // the whole line, or its start when `start` is set
    bool start = false;
  } cases[] = {
      {"target=" + at, "module missing: add module=<profile name>"},
      {"module=Nope&target=" + at, "unknown module \"Nope\""},
      {"module=" + Encoded("../Line3") + "&target=" + at, "invalid module \"../Line3\""},
      {"module=.Line3&target=" + at, "invalid module \".Line3\""},
      {"module=" + Encoded("Line3/x") + "&target=" + at, "invalid module \"Line3/x\""},
      {"module=" + Encoded("Line 3") + "&target=" + at, "invalid module \"Line 3\""},
      {"module=Line3&target=" + at + ":0", "invalid target \"" + at + ":0\": ", true},
      {"module=Line3&target=" + at + ":65536", "invalid target \"" + at + ":65536\": ", true},
      {"module=Line3&target=" + at + ":x", "invalid target \"" + at + ":x\": ", true},
      {"module=Line3&target=" + Encoded("http://" + at), "invalid target \"http://" + at + "\": ", true},
      {"module=Line3&target=" + at + "&select=" + longSelect, "invalid select \"" + longSelect + "\": ", true},
      // How a control character is shown is left to the exporter, as long as the line stays one.
      {"module=Line3&target=" + at + "&select=Z1%0AZ12", "invalid select \"", true},
      {"module=Line3&target=" + at + "&select=Z1%01", "invalid select \"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer answer = Get(client, "/probe?" + c.query);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_TRUE(answer.Header("Content-Type").starts_with("text/plain")) << answer.Header("Content-Type");
    std::string line = answer.body;
    if (line.ends_with("\n")) line.pop_back();
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "not one line: " << line;
    if (c.start) {
      EXPECT_TRUE(line.starts_with(c.reason) && line.size() > c.reason.size()) << line;
    } else {
      EXPECT_EQ(line, c.reason);
    }
  }
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 0) << "a bad request connected to the PLC";
  // The longest select is fine.
  const Answer longest = Get(client, "/probe?module=Line3&select=" + std::string(99, 'Z'));
  EXPECT_EQ(longest.status, 200) << longest.body;
}

// With basic auth every endpoint needs the password; a wrong or missing one
// is 401 with the realm, and the log names the user but never the password.
TEST(ExporterAuth, WrongOrMissingPasswordIs401AndTheLogKeepsItOut) {
  Sandbox box;
  const std::string at = Address(kAddresses, 8);
  auto plc = StartPlc(LinePlc(at));
  box.Write("Line3.prf", Header(at) + kLineItems);
  box.Write("web.yml", "basic_auth_users:\n  admin: '" + Bcrypt("s3cret pass") + "'\n");
  Exporter exporter(box, Port(kPorts, 3), {"--web.config.file=" + (box.Dir() / "web.yml").string()});

  const char* const paths[] = {"/probe?module=Line3", "/metrics", "/-/healthy", "/"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    httplib::Client none = exporter.Client();
    const Answer missing = Get(none, path);
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.Header("WWW-Authenticate"), "Basic realm=\"tolvimark-exporter\"");
    httplib::Client wrong = exporter.Client();
    wrong.set_basic_auth("admin", "wr0ng-Pa55");
    EXPECT_EQ(Get(wrong, path).status, 401);
    httplib::Client otherUser = exporter.Client();
    otherUser.set_basic_auth("root", "s3cret pass");
    EXPECT_EQ(Get(otherUser, path).status, 401);
  }
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 0) << "a refused probe connected to the PLC";
  for (const char* path : paths) {
    httplib::Client right = exporter.Client();
    right.set_basic_auth("admin", "s3cret pass");
    EXPECT_EQ(Get(right, path).status, 200) << path;
  }
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1) << "the authorised probe ran";
  const std::string log = exporter.Log();
  static const std::regex kRefused(R"(level=warn msg="authentication failed" user=admin remote=127\.0\.0\.1)");
  EXPECT_TRUE(std::regex_search(log, kRefused)) << log;
  EXPECT_EQ(log.find("wr0ng-Pa55"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// HTTPS with a certificate made here, verified by the client against it,
// alone and with basic auth; plain HTTP on that port gets no answer.
TEST(ExporterTls, ServesHttpsWithAndWithoutBasicAuth) {
  Sandbox box;
  const std::string at = Address(kAddresses, 9);
  auto plc = StartPlc(LinePlc(at));
  box.Write("Line3.prf", Header(at) + kLineItems);
  const ProcessResult made = RunChild(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj",
       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", "key.pem", "-out", "cert.pem"},
      box.DirText());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string cert = (box.Dir() / "cert.pem").string();
  const std::string tls = "tls_server_config:\n  cert_file: " + cert + "\n  key_file: " +
                          (box.Dir() / "key.pem").string() + "\n";

  for (const bool auth : {false, true}) {
    SCOPED_TRACE(auth ? "with basic auth" : "TLS alone");
    box.Write("web.yml", tls + (auth ? "basic_auth_users:\n  prom: '" + Bcrypt("scrape") + "'\n" : ""));
    Exporter exporter(box, Port(kPorts, auth ? 5 : 4), {"--web.config.file=" + (box.Dir() / "web.yml").string()});
    const auto Trusting = [&](httplib::SSLClient& client) {
      client.set_ca_cert_path(cert.c_str());
      client.enable_server_certificate_verification(true);
      client.set_read_timeout(90);
    };
    httplib::SSLClient client("127.0.0.1", exporter.Port());
    Trusting(client);
    if (auth) client.set_basic_auth("prom", "scrape");
    const Answer probe = Get(client, "/probe?module=Line3");
    ASSERT_EQ(probe.status, 200) << probe.body;
    EXPECT_EQ(WithDurationMasked(probe.body), ProbeDocumentOf(PromDocument(box, "Line3.prf"), "Line3.prf"));
    EXPECT_EQ(Get(client, "/-/healthy").body, "OK");
    if (auth) {
      httplib::SSLClient anonymous("127.0.0.1", exporter.Port());
      Trusting(anonymous);
      EXPECT_EQ(Get(anonymous, "/metrics").status, 401);
    }
    httplib::Client plain = exporter.Client();
    plain.set_read_timeout(5);
    EXPECT_NE(Get(plain, "/-/healthy").status, 200) << "plain HTTP answered on the TLS port";
  }
}

// A profile that does not check is left out on SIGHUP and on POST /-/reload:
// the others stay, the broken one is an unknown module, the log names it and
// the reload flag is 0, until it is mended.
TEST(ExporterReload, LeavesABrokenProfileOutAndKeepsTheOthers) {
  Sandbox box;
  const std::string at = Address(kAddresses, 10);
  auto plc = StartPlc(LinePlc(at));
  box.Write("Line3.prf", Header(at) + kLineItems);
  box.Write("Oven.prf", Header(at) + "* DB10.DBD4:Oven;\xb0" "C;Real\r\n");
  Exporter exporter(box, Port(kPorts, 6));
  httplib::Client client = exporter.Client();
  const auto Metric = [&](const std::string& series) { return SampleValue(Get(client, "/metrics").body, series); };
  ASSERT_EQ(Metric("tolvimark_exporter_modules"), 2);
  ASSERT_EQ(Metric("tolvimark_exporter_config_last_reload_successful"), 1);

  // No rack or slot: Error 1007. And a new good one.
  const std::string broken = "IP-Addr....: " + at + "\r\n* Z1:Pieces\r\n";
  box.Write("Broken.prf", broken);
  box.Write("Press.prf", Header(at) + "* Z12:Press strokes\r\n");
  exporter.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Metric("tolvimark_exporter_config_last_reload_successful") == 0; }))
      << exporter.Log();
  EXPECT_EQ(Metric("tolvimark_exporter_modules"), 3);
  static const std::regex kLeftOut(R"(level=error msg="profile left out" module=Broken reason=)");
  EXPECT_TRUE(std::regex_search(exporter.Log(), kLeftOut)) << exporter.Log();
  for (const char* module : {"Line3", "Oven", "Press"}) {
    const Answer probe = Get(client, "/probe?module=" + std::string(module));
    EXPECT_EQ(probe.status, 200) << module;
    EXPECT_EQ(WithDurationMasked(probe.body),
              ProbeDocumentOf(PromDocument(box, std::string(module) + ".prf"), std::string(module) + ".prf"));
  }
  const Answer unknown = Get(client, "/probe?module=Broken");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body.substr(0, unknown.body.find_last_not_of('\n') + 1), "unknown module \"Broken\"");

  // By POST: still broken, then mended.
  const auto reload = client.Post("/-/reload");
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->status, 500);
  EXPECT_NE(reload->body.find("Broken"), std::string::npos) << reload->body;
  EXPECT_EQ(Metric("tolvimark_exporter_config_last_reload_successful"), 0);
  box.Write("Broken.prf", Header(at) + "* Z1:Pieces\r\n");
  const auto mended = client.Post("/-/reload");
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->status, 200);
  EXPECT_EQ(mended->body.substr(0, mended->body.find_last_not_of('\n') + 1), "OK");
  EXPECT_EQ(Metric("tolvimark_exporter_config_last_reload_successful"), 1);
  EXPECT_EQ(Metric("tolvimark_exporter_modules"), 4);
  EXPECT_EQ(Get(client, "/probe?module=Broken").status, 200);
  EXPECT_GT(Metric("tolvimark_exporter_config_last_reload_success_timestamp_seconds").value_or(0), 1.6e9);
}

// /metrics counts the probes by module and result, tells the process's
// figures and passes promtool; /-/healthy is OK; / links the endpoints and
// each module's probe.
TEST(ExporterMetrics, CountsProbesByModuleAndResult) {
  Sandbox box;
  const std::string at = Address(kAddresses, 11);
  auto plc = StartPlc(LinePlc(at));
  box.Write("Line3.prf", Header(at) + kLineItems);
  box.Write("Nobody.prf", Header(Address(kAddresses, 12)) + kLineItems);  // nothing listens there
  box.Write("Failing.prf", Header(at) + "* Z1:Pieces;pcs\r\n* DB99.DBW0:Missing\r\n");
  const auto Now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const double beforeStart = Now();
  Exporter exporter(box, Port(kPorts, 7));
  httplib::Client client = exporter.Client();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(client, "/probe?module=Line3").status, 200);
  EXPECT_EQ(Get(client, "/probe?module=Nobody").status, 200);
  EXPECT_EQ(Get(client, "/probe?module=Failing").status, 200);
  EXPECT_EQ(Get(client, "/probe?module=Line3&select=Z1%0A").status, 400);

  const Answer metrics = Get(client, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  ExpectPromtoolAccepts(metrics.body);
  const std::string& m = metrics.body;
  const auto Counted = [&](const char* module, const char* result) {
    return SampleValue(m, "tolvimark_exporter_probes_total{module=\"" + std::string(module) + "\",result=\"" +
                              result + "\"}");
  };
  EXPECT_EQ(Counted("Line3", "success"), 3) << m;
  EXPECT_EQ(Counted("Nobody", "plc_error"), 1) << m;
  EXPECT_EQ(Counted("Failing", "plc_error"), 1) << m;
  EXPECT_EQ(Counted("Line3", "bad_request"), 1) << m;
  EXPECT_FALSE(Counted("Nobody", "success")) << m;
  // Every probe that ran is in the histogram, in its +Inf bucket.
  const auto ran = SampleValue(m, "tolvimark_exporter_probe_duration_seconds_count");
  EXPECT_GE(ran.value_or(0), 5) << m;
  EXPECT_EQ(SampleValue(m, "tolvimark_exporter_probe_duration_seconds_bucket{le=\"+Inf\"}"), ran) << m;
  EXPECT_EQ(SampleValue(m, "tolvimark_exporter_probes_in_flight"), 0) << m;
  EXPECT_EQ(SampleValue(m, "tolvimark_exporter_modules"), 3) << m;
  EXPECT_TRUE(std::regex_search(
      m, std::regex(R"((^|\n)tolvimark_exporter_build_info\{version="[^"]+",snap7="1\.4\.[0-9]+"\} 1\n)")))
      << m;
  for (const char* family : {"process_resident_memory_bytes ", "process_open_fds ", "process_max_fds ",
                             "process_cpu_seconds_total ", "process_start_time_seconds ",
                             "process_virtual_memory_bytes ", "tolvimark_exporter_probe_duration_seconds_bucket{le=\"0.05\"} ",
                             "tolvimark_exporter_probe_duration_seconds_bucket{le=\"30\"} "})
    EXPECT_NE(m.find(family), std::string::npos) << family;
  // The exporter's own figures as a small process started a moment ago has them
  // (the boot time they count from is whole seconds).
  const double resident = SampleValue(m, "process_resident_memory_bytes").value_or(0);
  EXPECT_GE(resident, 1 << 20) << m;
  EXPECT_LE(resident, 1 << 30) << m;
  const double open = SampleValue(m, "process_open_fds").value_or(0);
  EXPECT_GE(open, 3) << m;  // standard input, output and error at least
  EXPECT_LE(open, SampleValue(m, "process_max_fds").value_or(0)) << m;
  const double started = SampleValue(m, "process_start_time_seconds").value_or(0);
  EXPECT_GE(started, beforeStart - 2) << m;
  EXPECT_LE(started, Now() + 2) << m;

  const Answer healthy = Get(client, "/-/healthy");
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body.substr(0, healthy.body.find_last_not_of('\n') + 1), "OK");
  const Answer index = Get(client, "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_TRUE(index.Header("Content-Type").starts_with("text/html")) << index.Header("Content-Type");
  // Links as the page has them, from / or relative to it.
  for (const char* link : {"metrics", "-/healthy", "probe?module=Line3", "probe?module=Nobody", "probe?module=Failing"})
    EXPECT_TRUE(index.body.find("href=\"/" + std::string(link) + "\"") != std::string::npos ||
                index.body.find("href=\"" + std::string(link) + "\"") != std::string::npos)
        << link << "\n"
        << index.body;
}

// --probe.allowed-targets: a target inside is probed; one outside is a
// one-line 400 and its PLC sees no connection, checked by the address the
// run would connect to (a name's, resolved); an address in another form than
// plain dotted decimal is an invalid target. A profile's own address is the
// profile writer's and is not checked.
TEST(ExporterRequests, TargetsOutsideTheAllowedNetworksAre400AndConnectNothing) {
  Sandbox box;
  const std::string inside = Address(kAddresses, 20);
  const std::string outside = Address(kAddresses, 21);
  const std::string own = Address(kAddresses, 22);
  auto insidePlc = StartPlc(LinePlc(inside));
  auto outsidePlc = StartPlc(LinePlc(outside));
  auto ownPlc = StartPlc(LinePlc(own));
  box.Write("Line3.prf", Header(own) + kLineItems);
  Exporter exporter(box, Port(kPorts, 40), {"--probe.allowed-targets=" + inside + "/32,fd00::/8"});
  httplib::Client client = exporter.Client();

  const Answer allowed = Get(client, "/probe?module=Line3&target=" + inside);
  ASSERT_EQ(allowed.status, 200) << allowed.body;
  EXPECT_NE(allowed.body.find("tolvimark_up{select=\"All\"} 1\n"), std::string::npos) << allowed.body;
  EXPECT_EQ(insidePlc->MostConnectionsAtOnce(), 1);

  // The last part of `inside` with a leading zero: octal to the socket
  // layer, another address, so no address at all.
  const std::size_t lastDot = inside.rfind('.');
  const std::string octal = inside.substr(0, lastDot + 1) + "0" + inside.substr(lastDot + 1);
  const auto outsideLine = [](const std::string& target, const std::string& checked) {
    return "target \"" + target + "\" not allowed: " + checked + " is outside --probe.allowed-targets\n";
  };
  const struct {
    std::string target;
    std::string answer;
  } refused[] = {
      {outside, outsideLine(outside, outside)},
      {outside + ":102", outsideLine(outside + ":102", outside)},
      {"localhost", outsideLine("localhost", "127.0.0.1")},
      {octal, "invalid target \"" + octal + "\": not an IPv4 address or host name\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.target);
    const Answer answer = Get(client, "/probe?module=Line3&target=" + c.target);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.body, c.answer);
  }
  EXPECT_EQ(outsidePlc->MostConnectionsAtOnce(), 0) << "a refused target's PLC was connected";

  const Answer ownAddress = Get(client, "/probe?module=Line3");
  ASSERT_EQ(ownAddress.status, 200) << ownAddress.body;
  EXPECT_NE(ownAddress.body.find("tolvimark_up{select=\"All\"} 1\n"), std::string::npos) << ownAddress.body;
  EXPECT_EQ(ownPlc->MostConnectionsAtOnce(), 1);
  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"bad_request\"}"),
            std::size(refused))
      << metrics;
}
