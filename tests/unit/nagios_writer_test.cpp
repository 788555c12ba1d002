// nagios_writer_test.cpp -- the Nagios plugin's output: status line,
// performance data and long output, and the texts and labels in them.
#include <gtest/gtest.h>

#include "output/texts.h"
#include "support/run_script.h"

using namespace tolvimark;

using testing_support::ChannelOf;
using testing_support::DescriptionOf;
using testing_support::ErrorOf;
using testing_support::RunScript;
using testing_support::StartupErrorRun;
using testing_support::TypicalRun;
using testing_support::WriteDocument;

TEST(NagiosWriter, StatusLinePerformanceDataAndLongOutput) {
  const RunScript warned{
      {ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), ErrorOf(" Z-Read: SPS CPU : Item not available ", "Z2:B"),
       ChannelOf("* Z3:C;", Value::Unsigned(3)), ErrorOf("T7:Broken: BCD value invalid (2A 00)", "T7:Broken"),
       ErrorOf("DB0.DBB0-Read: SPS CLI : invalid param(s) supplied", "DB0.DBB0:No block")}};
  RunScript refused{{ErrorOf("Unit Connection: SPS TCP : Connection refused", {}, ErrorKind::Unreachable)}};
  refused.connectionFailed = true;
  RunScript aborted;
  aborted.abort = "Error 1008: SPS Date/Time failed...";
  const struct {
    const char* what;
    RunScript run;
    int status;
    std::string lines;
  } cases[] = {
      {"every item kind", TypicalRun(), 0,
       "OK - (SPS) Line 3: Counter-Values for Slct=All | 'Z12:Pieces'=300 'T5:Pause'=127000ms "
       "'DB10.DBD4:Oven'=21.5 'M0.0:Bit'=1\n"
       "Z12:Pieces = 300 pcs\nT5:Pause = 127000 Value\nDB10.DBD4:Oven = 21.5 \xc2\xb0"
       "C\nM0.0:Bit = 1\n"},
      {"errors while the connection stood", warned, 1,
       "WARNING - Z2:B: Z-Read: SPS CPU : Item not available (+2 more) | 'Z1:A'=1 'Z3:C'=3\n"
       "Z1:A = 1 pcs\nZ2:B: Z-Read: SPS CPU : Item not available\nZ3:C = 3\nT7:Broken: BCD value invalid (2A "
       "00)\nDB0.DBB0:No block: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied\n"},
      {"no connection, no channel, no performance data", refused, 2,
       "CRITICAL - Unit Connection: SPS TCP : Connection refused\nUnit Connection: SPS TCP : Connection "
       "refused\nhint: check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall "
       "between probe and PLC\n"},
      {"aborted", aborted, 2,
       "CRITICAL - Error 1008: SPS Date/Time failed...\nError 1008: SPS Date/Time failed...\n"},
      {"before the document began", StartupErrorRun("Error 1007: Profile Parameters invalid..."), 3,
       "UNKNOWN - Error 1007: Profile Parameters invalid...\nError 1007: Profile Parameters invalid...\n"},
      {"the CPU's health in its units of measure",
       RunScript{{ChannelOf("* CPU.CycleMax:Cycle max", Value::Unsigned(15)),
                  ChannelOf("* CPU.DiagAge:Diag age", Value::Signed(3600)), DescriptionOf("d")}},
       0,
       "OK - d | 'CPU.CycleMax:Cycle max'=15ms 'CPU.DiagAge:Diag age'=3600s\n"
       "CPU.CycleMax:Cycle max = 15 ms\nCPU.DiagAge:Diag age = 3600 s\n"},
      {"the health's units of measure by the item, whatever unit the line names",
       RunScript{{ChannelOf("* CPU.CycleMax:Cycle max;s", Value::Unsigned(15)),
                  ChannelOf("* CPU.DiagAge:Diag age;ms", Value::Signed(3600)),
                  ChannelOf("* CPU.Connections:In use;s", Value::Unsigned(4)), DescriptionOf("d")}},
       0,
       "OK - d | 'CPU.CycleMax:Cycle max'=15ms 'CPU.DiagAge:Diag age'=3600s 'CPU.Connections:In use'=4\n"
       "CPU.CycleMax:Cycle max = 15 s\nCPU.DiagAge:Diag age = 3600 ms\nCPU.Connections:In use = 4 s\n"},
      {"a bar in any text, a quote and = in a label",
       RunScript{{ChannelOf("* Z1:Valve 'A'=open|shut;a|b", Value::Unsigned(7)), DescriptionOf("Line|3")}}, 0,
       "OK - Line_3 | 'Z1:Valve ''A''_open_shut'=7\nZ1:Valve 'A'=open_shut = 7 a_b\n"},
  };
  for (const auto& c : cases) {
    const testing_support::Written nagios = WriteDocument(OutputDialect::Nagios, c.run);
    EXPECT_EQ(nagios.out, c.lines) << c.what;
    EXPECT_EQ(nagios.exitStatus, c.status) << c.what;
  }
}

TEST(NagiosText, NoBarNoLineEndAndUtf8) { EXPECT_EQ(NagiosText("a|b\r\nc\td \xb0"), "a_b__c\td \xc2\xb0"); }

TEST(NagiosLabel, QuotedWithQuotesDoubledAndNoEquals) {
  EXPECT_EQ(NagiosLabel("''=|"), "'''''__'");
  EXPECT_EQ(NagiosLabel(""), "''");
}
