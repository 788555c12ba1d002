// writers.cpp -- the writer of each dialect.
#include "output/document_writer.h"

// Chooses the writer for an output dialect: MakeWriter passes the sink and the profile on
// unchanged to one factory per dialect. The factories are declared here and defined elsewhere, so
// a changed signature has to change in both places or the program does not link.
std::unique_ptr<DocumentWriter> MakeXmlWriter(Sink& out, std::string_view profile);
std::unique_ptr<DocumentWriter> MakeMessageStatisticWriter(Sink& out, std::string_view profile);
std::unique_ptr<DocumentWriter> MakeConTextWriter(Sink& out, std::string_view profile);
std::unique_ptr<DocumentWriter> MakeNagiosWriter(Sink& out, std::string_view profile);
std::unique_ptr<DocumentWriter> MakePrometheusWriter(Sink& out, std::string_view profile);
std::unique_ptr<DocumentWriter> MakeJsonWriter(Sink& out, std::string_view profile);

std::unique_ptr<DocumentWriter> MakeWriter(OutputDialect dialect, Sink& out, std::string_view profile) {
  switch (dialect) {
    case OutputDialect::Xml:
      return MakeXmlWriter(out, profile);
    case OutputDialect::MessageStatistic:
      return MakeMessageStatisticWriter(out, profile);
    case OutputDialect::ConText:
      return MakeConTextWriter(out, profile);
    case OutputDialect::Nagios:
      return MakeNagiosWriter(out, profile);
    case OutputDialect::Prometheus:
      return MakePrometheusWriter(out, profile);
    case OutputDialect::Json:
      // Leaves the switch for the return below it, which also serves a dialect value without a
      // case: it gets JSON.
      break;
  }
  return MakeJsonWriter(out, profile);
}
