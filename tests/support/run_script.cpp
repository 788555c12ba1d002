// run_script.cpp -- a run's records handed to a real writer.
#include "support/run_script.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "output/document_writer.h"
#include "output/sink.h"
#include "profile/item_line.h"

using namespace tolvimark;

namespace tolvimark::testing_support {

ScriptRecord ChannelOf(std::string itemLine, Value value, std::string stamp) {
  return {ScriptRecord::Kind::Channel, std::move(itemLine), value, std::move(stamp), {}, {}};
}

ScriptRecord TextOf(std::string itemLine, std::string text) {
  return {ScriptRecord::Kind::Text, std::move(itemLine), {}, std::move(text), {}, {}};
}

ScriptRecord ErrorOf(std::string text, std::string channel, ErrorKind kind) {
  return {ScriptRecord::Kind::Error, {}, {}, std::move(text), {}, std::move(channel), kind};
}

ScriptRecord DescriptionOf(std::string text) {
  return {ScriptRecord::Kind::Description, {}, {}, std::move(text), {}, {}, {}};
}

ScriptRecord IdentityOf(std::string itemLine, std::string orderNumber, std::string firmware) {
  return {ScriptRecord::Kind::Identity, std::move(itemLine), {}, std::move(orderNumber), std::move(firmware), {}};
}

std::size_t RunScript::Channels() const {
  std::size_t count = 0;
  for (const ScriptRecord& record : records) count += record.kind == ScriptRecord::Kind::Channel;
  return count;
}

RunScript StartupErrorRun(std::string message) {
  RunScript run;
  run.startupError = std::move(message);
  return run;
}

RunScript TypicalRun() {
  return {{ChannelOf("* Z12:Pieces;pcs", Value::Unsigned(300)),
           ChannelOf("* T5:Pause;Value", Value::Milliseconds(127000)),
           ChannelOf("* DB10.DBD4:Oven;\xb0"
                     "C;Real",
                     Value::Real(21.5f)),
           ChannelOf("* M0.0:Bit;", Value::Unsigned(1)),
           DescriptionOf(" (SPS) Line 3: Counter-Values for Slct=All ")}};
}

Written WriteDocument(OutputDialect dialect, const RunScript& run, std::string_view profile) {
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(dialect, out, profile);
  writer->Selection(run.selection);
  if (!run.startupError.empty()) {
    writer->StartupError(run.startupError);
    return {out.Take(), writer->ExitStatus()};
  }
  std::deque<Item> items;  // the readings point at their items
  bool statesShown = false;
  for (const ScriptRecord& record : run.records) {
    if (record.line.empty()) continue;
    items.push_back(ParseItemLine(record.line));
    statesShown = statesShown || items.back().rangesGiven;
  }
  writer->Start({statesShown});
  auto item = items.begin();
  for (const ScriptRecord& record : run.records) {
    switch (record.kind) {
      case ScriptRecord::Kind::Channel: {
        ChannelReading reading = ReadingOf(*item++, record.value);
        reading.text = record.text;
        writer->Channel(reading);
        break;
      }
      case ScriptRecord::Kind::Identity:
        writer->Text({TextReading::Kind::Identity, &*item++, record.text, record.detail, {}});
        break;
      case ScriptRecord::Kind::Text:
        writer->Text({TextReading::Kind::Text, &*item++, {}, {}, record.text});
        break;
      case ScriptRecord::Kind::Error: {
        // "<operation>: <detail>", as the PLC side reports it.
        const std::size_t colon = record.text.find(": ");
        if (colon == std::string::npos) {
          ADD_FAILURE() << "an error record is \"<operation>: <detail>\": " << record.text;
          break;
        }
        writer->Error({record.text.substr(0, colon), record.text.substr(colon + 2), record.channel, record.errorKind});
        break;
      }
      case ScriptRecord::Kind::Description:
        writer->Description(record.text);
        break;
    }
  }
  if (!run.abort.empty()) {
    writer->Abort(run.abort);
  } else {
    writer->End({run.connectionFailed});
  }
  return {out.Take(), writer->ExitStatus()};
}

}  // namespace tolvimark::testing_support
