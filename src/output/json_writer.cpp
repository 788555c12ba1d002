// json_writer.cpp -- the JSON dialect: one object on one line, ended by CR LF.
#include <array>
#include <cstdio>
#include <string_view>

#include "output/error_advice.h"
#include "output/texts.h"
#include "output/whole_document.h"
#include "text/text.h"

namespace tolvimark {

namespace {

std::string ChannelObject(const ChannelReading& channel) {
  const Item& item = *channel.item;
  // The value is a number, written as the other dialects write it; a point
  // in time or a time of day has its stamp beside it.
  std::string object = "{\"name\":" + JsonString(item.name) +
                       ",\"value\":" + FormatValue(channel.value, RealForm::Shortest) +
                       ",\"unit\":" + JsonString(item.unit);
  if (!channel.text.empty()) object += ",\"text\":" + JsonString(channel.text);
  // A channel with ranges: its state and the ranges it was put in.
  if (item.thresholds.Any()) {
    object += ",\"state\":" + JsonString(AlertStateText(channel.state));
    if (item.thresholds.warning) object += ",\"warn\":" + JsonString(item.thresholds.warning->text);
    if (item.thresholds.critical) object += ",\"crit\":" + JsonString(item.thresholds.critical->text);
  }
  return object + "}";
}

// A text the PLC holds, as a channel whose value is a string.
std::string TextObject(const TextReading& text) {
  return "{\"name\":" + JsonString(text.item->name) + ",\"value\":" + JsonString(text.text) +
         ",\"unit\":" + JsonString(text.item->unit) + "}";
}

// The document's state, the worst over its channels and errors, as the
// Nagios status says it.
std::string_view DocumentState(const CollectedDocument& document) {
  constexpr std::array<std::string_view, 4> kStates{"ok", "warning", "critical", "unknown"};
  return kStates[static_cast<std::size_t>(StatusOf(document))];
}

// An error record: its text, and the channel of an item's error (none for
// the run's own errors).
std::string ErrorObject(const DocumentRecord& record) {
  std::string object = "{\"text\":" + JsonString(TrimText(record.text));
  if (!record.errorChannel.empty()) object += ",\"channel\":" + JsonString(record.errorChannel);
  return object + "}";
}

class JsonWriter final : public WholeDocumentWriter {
 public:
  using WholeDocumentWriter::WholeDocumentWriter;

 protected:
  std::string DocumentText(const CollectedDocument& document) const override {
    std::string channels;
    std::string errors;
    std::string description;
    bool hasDescription = false;
    std::string identity;  // the first identity the run read
    std::string hints;     // one per error record, null where its cause is not known
    bool hinted = false;
    for (const DocumentRecord& record : document.records) {
      switch (record.kind) {
        case DocumentRecord::Kind::Channel:
          channels += (channels.empty() ? "" : ",") + ChannelObject(record.channel);
          break;
        case DocumentRecord::Kind::Error: {
          errors += (errors.empty() ? "" : ",") + ErrorObject(record);
          const std::optional<std::string> hint = HintOf(record);
          hints += (hints.empty() ? "" : ",") + (hint ? JsonString(*hint) : std::string("null"));
          hinted = hinted || hint.has_value();
          break;
        }
        case DocumentRecord::Kind::Text:
          channels += (channels.empty() ? "" : ",") + TextObject(record.textReading);
          break;
        case DocumentRecord::Kind::Identity:
          if (identity.empty()) {
            identity = "{\"name\":" + JsonString(record.textReading.item->name) +
                       ",\"order_number\":" + JsonString(record.textReading.orderNumber) +
                       ",\"firmware\":" + JsonString(record.textReading.firmware) + "}";
          }
          break;
        case DocumentRecord::Kind::Description:
          description = JsonString(TrimText(record.text));
          hasDescription = true;
          break;
      }
    }
    // As in the other dialects, a run that reported an error has no description.
    const bool ok = errors.empty();
    std::string object = ok ? "{\"ok\":true" : "{\"ok\":false";
    // Every document has its state, so that an item on it never lacks its
    // value: "unknown" for a run that could not begin or was stopped by a
    // failure, "ok" for a run without a selected item.
    object += ",\"state\":" + JsonString(DocumentState(document));
    if (ok && hasDescription) object += ",\"description\":" + description;
    object += ",\"channels\":[" + channels + "]";
    if (!identity.empty()) object += ",\"identity\":" + identity;
    object += ",\"errors\":[" + errors + "]";
    // What to do, at the errors' positions; only when a cause is known.
    if (hinted) object += ",\"hints\":[" + hints + "]";
    return object + "}\r\n";
  }
};

}  // namespace

std::string JsonString(std::string_view text) {
  std::string escaped = "\"";
  for (const char c : Utf8Text(text)) {
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\b':
        escaped += "\\b";
        break;
      case '\f':
        escaped += "\\f";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
          escaped += code;
        } else {
          escaped += c;
        }
    }
  }
  return escaped + "\"";
}

std::unique_ptr<DocumentWriter> MakeJsonWriter(Sink& out, std::string_view) {
  return std::make_unique<JsonWriter>(out);
}

}  // namespace tolvimark
