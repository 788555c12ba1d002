// context_writer_test.cpp -- the ConText dialect's channel line.
#include <gtest/gtest.h>

#include "output/document_writer.h"
#include "output/sink.h"
#include "support/sandbox.h"

using namespace tolvimark;

// Writes one reading through the ConText writer and compares the whole line: the blank unit still
// gets its brackets, and the colon of Z1:A becomes an underscore in the channel name.
TEST(ConTextWriter, AUnitOfOneBlankIsNotEmpty) {
  Item item;
  item.name = "Z1:A";
  item.unit = " ";
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(OutputDialect::ConText, out, "Line3.prf");
  writer->Channel(ReadingOf(item, Value::Unsigned(1)));
  EXPECT_EQ(writer->ExitStatus(), 0);
  EXPECT_EQ(out.Take(), testing_support::CrLf({"ConText.Z1_A 1, <Z1:A ( )>"}));
}
