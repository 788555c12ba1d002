// json_writer_test.cpp -- the JSON document: one object on one line, its
// state, channels and errors, escaped, and checked by Python's json module.
#include <gtest/gtest.h>

#include "support/document_checks.h"
#include "support/run_script.h"

using namespace tolvimark;

using testing_support::ChannelOf;
using testing_support::DescriptionOf;
using testing_support::ErrorOf;
using testing_support::ExpectJsonObject;
using testing_support::RunScript;
using testing_support::StartupErrorRun;
using testing_support::TypicalRun;
using testing_support::WriteDocument;

TEST(JsonWriter, OneObjectOnOneLine) {
  const RunScript failed{{ChannelOf("* Z1:\"A\" \\ \xb0;", Value::Real(-0.125f)),
                          ErrorOf(" Z-Read: SPS CPU : Item not available\t", "Z1:\"A\""),
                          ErrorOf(std::string("Z2: \x01\x1f\b\f\n\r\t\x7f", 12))}};
  const struct {
    const char* what;
    RunScript run;
    std::string json;
  } cases[] = {
      {"a typical run", TypicalRun(),
       "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Line 3: Counter-Values for "
       "Slct=All\",\"channels\":["
       "{\"name\":\"Z12:Pieces\",\"value\":300,\"unit\":\"pcs\"},"
       "{\"name\":\"T5:Pause\",\"value\":127000,\"unit\":\"Value\"},"
       "{\"name\":\"DB10.DBD4:Oven\",\"value\":21.5,\"unit\":\"\xc2\xb0"
       "C\"},"
       "{\"name\":\"M0.0:Bit\",\"value\":1,\"unit\":\"\"}],\"errors\":[]}\r\n"},
      {"errors, escapes", failed,
       "{\"ok\":false,\"state\":\"warning\",\"channels\":[{\"name\":\"Z1:\\\"A\\\" \\\\ "
       "\xc2\xb0\",\"value\":-0.125,\"unit\":\"\"}],"
       "\"errors\":[{\"text\":\"Z-Read: SPS CPU : Item not available\",\"channel\":\"Z1:\\\"A\\\"\"},"
       "{\"text\":\"Z2: \\u0001\\u001F\\b\\f\\n\\r\\t\x7f\"}]}\r\n"},
      {"before the document began", StartupErrorRun("Error 1007: Profile Parameters invalid..."),
       "{\"ok\":false,\"state\":\"unknown\",\"channels\":[],\"errors\":[{\"text\":\"Error 1007: Profile "
       "Parameters "
       "invalid...\"}]}\r\n"},
      {"no profile", StartupErrorRun("Error 1006: Profile L.prf missing..."),
       "{\"ok\":false,\"state\":\"unknown\",\"channels\":[],\"errors\":[{\"text\":\"Error 1006: Profile "
       "L.prf "
       "missing...\"}]}\r\n"},
      {"nothing selected, nothing wrong", RunScript{},
       "{\"ok\":true,\"state\":\"ok\",\"channels\":[],\"errors\":[]}\r\n"},
  };
  for (const auto& c : cases) {
    const std::string json = WriteDocument(OutputDialect::Json, c.run).out;
    EXPECT_EQ(json, c.json) << c.what;
    ExpectJsonObject(json);
  }
}
