// dialects_standin_test.cpp -- the aborted run in the Nagios, Prometheus and
// JSON dialects: only the stand-in has a clock read that raises.
#include <gtest/gtest.h>

#include "model/profile_header.h"
#include "core/run_options.h"
#include "core/trace.h"
#include "fake_snap7.h"
#include "output/document_writer.h"
#include "output/sink.h"
#include "profile/item_line.h"
#include "plc/snap7_connection.h"
#include "run/run_sequence.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace tolvimark;

using testing_support::GaugeHead;

TEST(DialectsStandIn, AbortedRunIsCriticalAndNotUp) {
  const struct {
    OutputDialect dialect;
    int exitStatus;
    std::string out;
  } cases[] = {
      {OutputDialect::Nagios, 2,
       "CRITICAL - Error 1008: SPS Date/Time failed...\nError 1008: SPS Date/Time failed...\n"},
      {OutputDialect::Prometheus, 0,
       GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 0\n" +
           GaugeHead("tolvimark_errors") + "tolvimark_errors{profile=\"Line3.prf\",select=\"All\"} 1\n" +
           GaugeHead("tolvimark_error_info") +
           "tolvimark_error_info{profile=\"Line3.prf\",select=\"All\",text=\"Error 1008: SPS Date/Time "
           "failed...\"} 1\n"},
      {OutputDialect::Json, 0,
       "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":\"Error 1008: SPS "
       "Date/Time failed...\"}]}\r\n"},
  };
  for (const auto& c : cases) {
    StringSink out;
    const std::unique_ptr<DocumentWriter> writer = MakeWriter(c.dialect, out, "Line3.prf");
    writer->Selection("All");
    fake_snap7::Reset();
    fake_snap7::Current().clockRaises = true;
    RunOptions options;
    options.argumentText = "Line3.prf Slct=All";
    Profile profile;
    profile.header.ipAddress = "10.0.0.1";
    profile.items.push_back(ParseItemLine("* Z1:A;pcs"));
    ConnectionSettings settings;
    settings.address = "10.0.0.1";
    settings.slot = 2;
    Trace trace;
    RunSensor(profile, settings, options, trace, *writer, [] { return std::make_unique<Snap7Connection>(); });
    const std::string document = out.Take();
    EXPECT_EQ(document, c.out);
    EXPECT_EQ(writer->ExitStatus(), c.exitStatus);
    EXPECT_EQ(fake_snap7::Current().liveHandles, 0);
    if (c.dialect == OutputDialect::Prometheus) testing_support::ExpectPromtoolAccepts(document);
    if (c.dialect == OutputDialect::Json) testing_support::ExpectJsonObject(document);
  }
}
