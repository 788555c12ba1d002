// prometheus_writer_test.cpp -- the Prometheus text document: its families
// with HELP and TYPE, the profile and selection labels, repeated series and
// label escapes, and up for every way a run can end, all through promtool.
#include <gtest/gtest.h>

#include "support/document_checks.h"
#include "support/documents.h"
#include "support/run_script.h"

using namespace tolvimark;

using testing_support::ChannelOf;
using testing_support::DescriptionOf;
using testing_support::ErrorOf;
using testing_support::ExpectPromtoolAccepts;
using testing_support::GaugeHead;
using testing_support::IdentityOf;
using testing_support::RunScript;
using testing_support::StartupErrorRun;
using testing_support::TypicalRun;
using testing_support::WriteDocument;

namespace {


std::string Prometheus(const RunScript& run, std::string_view profile) {
  return WriteDocument(OutputDialect::Prometheus, run, profile).out;
}

// The same channel twice, the same line failing twice, two counters failing
// alike, and a name and unit to escape.
RunScript RepeatedRun() {
  return {{ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), ChannelOf("* Z1:A;pcs", Value::Unsigned(2)),
           ChannelOf("* Z1:A;pc", Value::Unsigned(3)), ErrorOf("Z-Read: SPS CPU : Item not available", "Z5:E"),
           ErrorOf("Z-Read: SPS CPU : Item not available", "Z5:E"),
           ErrorOf("Z-Read: SPS CPU : Item not available", "Z6:F"),
           ChannelOf("* Z2:Say \"hi\" \\ \xb0;a\nb", Value::Real(-0.125f))}};
}

}  // namespace

TEST(PrometheusWriter, FamiliesWithHelpTypeAndTheProfileLabel) {
  const std::string document = Prometheus(TypicalRun(), "Line3.prf");
  EXPECT_EQ(
      document,
      GaugeHead("tolvimark_value") +
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z12:Pieces\",unit=\"pcs\"} 300\n"
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"T5:Pause\",unit=\"Value\"} 127000\n"
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD4:Oven\",unit=\"\xc2\xb0"
          "C\"} 21.5\n"
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"M0.0:Bit\",unit=\"\"} 1\n" +
          GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 1\n" +
          GaugeHead("tolvimark_errors") + "tolvimark_errors{profile=\"Line3.prf\",select=\"All\"} 0\n" +
          GaugeHead("tolvimark_description_info") +
          "tolvimark_description_info{profile=\"Line3.prf\",select=\"All\",text=\"(SPS) Line 3: "
          "Counter-Values for Slct=All\"} 1\n");
  ExpectPromtoolAccepts(document);
}

TEST(PrometheusWriter, RepeatedSeriesAreCountedAndLabelsEscaped) {
  // The same channel twice (two profile lines alike) would be duplicate
  // series, and so would the same line failing twice; two counters failing
  // alike are two series, one per channel.
  const RunScript failed = RepeatedRun();
  const std::string document = Prometheus(failed, "My \"Line\".prf");
  const std::string profile = "profile=\"My \\\"Line\\\".prf\",select=\"All\"";
  EXPECT_EQ(document,
            GaugeHead("tolvimark_value") + "tolvimark_value{" + profile +
                ",channel=\"Z1:A\",unit=\"pcs\"} 1\n"
                "tolvimark_value{" +
                profile +
                ",channel=\"Z1:A\",unit=\"pcs\",occurrence=\"2\"} 2\n"
                "tolvimark_value{" +
                profile +
                ",channel=\"Z1:A\",unit=\"pc\"} 3\n"
                "tolvimark_value{" +
                profile + ",channel=\"Z2:Say \\\"hi\\\" \\\\ \xc2\xb0\",unit=\"a\\nb\"} -0.125\n" +
                GaugeHead("tolvimark_up") + "tolvimark_up{" + profile + "} 1\n" +
                GaugeHead("tolvimark_errors") + "tolvimark_errors{" + profile + "} 3\n" +
                GaugeHead("tolvimark_error_info") + "tolvimark_error_info{" + profile +
                ",channel=\"Z5:E\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n"
                "tolvimark_error_info{" +
                profile +
                ",channel=\"Z5:E\",text=\"Z-Read: SPS CPU : Item not available\",occurrence=\"2\"} 1\n"
                "tolvimark_error_info{" +
                profile + ",channel=\"Z6:F\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n");
  ExpectPromtoolAccepts(document);
}

TEST(PrometheusWriter, UpIsZeroWhenTheConnectionFailed) {
  RunScript failed = RepeatedRun();
  failed.connectionFailed = true;
  EXPECT_NE(Prometheus(failed, "x").find("tolvimark_up{profile=\"x\",select=\"All\"} 0\n"),
            std::string::npos);
}

TEST(PrometheusWriter, UpIsZeroWhenTheRunWasAborted) {
  RunScript failed = RepeatedRun();
  failed.abort = "Error 1008: SPS Date/Time failed...";
  EXPECT_NE(Prometheus(failed, "x").find("tolvimark_up{profile=\"x\",select=\"All\"} 0\n"),
            std::string::npos);
}

TEST(PrometheusWriter, AStartupErrorIsUpZeroAndItsErrorInfo) {
  const std::string startup = Prometheus(StartupErrorRun("Error 1006: Profile C:\\x\\L.prf missing..."), "L.prf");
  EXPECT_EQ(startup, GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"L.prf\",select=\"All\"} 0\n" +
                         GaugeHead("tolvimark_errors") +
                         "tolvimark_errors{profile=\"L.prf\",select=\"All\"} 1\n" +
                         GaugeHead("tolvimark_error_info") +
                         "tolvimark_error_info{profile=\"L.prf\",select=\"All\",text=\"Error 1006: Profile "
                         "C:\\\\x\\\\L.prf missing...\"} 1\n");
  ExpectPromtoolAccepts(startup);
}

TEST(PrometheusWriter, EverySampleCarriesTheSelection) {
  // Two selections of one profile are two documents of their own series: a
  // label of every family tells them apart, in a run that read and in one
  // that could not begin; a run without selection says so with an empty one.
  RunScript run{{ChannelOf("* Z1:A;pcs;Crit=5:", Value::Unsigned(1)),
                 ErrorOf("Z-Read: SPS CPU : Item not available", "Z5:E"),
                 IdentityOf("* CPU.Identity:CPU", "6ES7", "V1"), DescriptionOf("d")}};
  for (const std::string selection : {"Z1", "All", ""}) {
    run.selection = selection;
    const std::string label = "profile=\"L.prf\",select=\"" + selection + "\"";
    const std::string document = Prometheus(run, "L.prf");
    std::size_t samples = 0;
    for (std::size_t line = 0; line < document.size(); line = document.find('\n', line) + 1) {
      if (document[line] == '#') continue;
      ++samples;
      EXPECT_EQ(document.compare(document.find('{', line) + 1, label.size(), label), 0)
          << selection << ": " << document.substr(line, document.find('\n', line) - line);
    }
    EXPECT_EQ(samples, 7U) << document;
    RunScript failed = StartupErrorRun("Error 1006: Profile L.prf missing...");
    failed.selection = selection;
    EXPECT_NE(Prometheus(failed, "L.prf").find("tolvimark_up{" + label + "} 0\n"), std::string::npos);
  }
}
