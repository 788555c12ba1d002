// xml_writer.cpp -- PRTG's EXE/XML result document, each record's lines
// written as soon as the record is read.
#include <optional>
#include <vector>

#include "model/health_values.h"
#include "core/trace.h"
#include "output/document_writer.h"
#include "output/lines.h"
#include "output/texts.h"
#include "text/text.h"
#include "text/unicode.h"

namespace tolvimark {

namespace {

// PRTG's value lookup for the CPU's run state, tolvimark.cpustate.ovl: 1 RUN,
// 0 any other mode.
constexpr std::string_view kCpuStateLookup = "tolvimark.cpustate";

// The value lookup PRTG shows a channel through; empty for none.
std::string_view ValueLookupOf(const Item& item) {
  if (item.health != nullptr && item.health->meaning == HealthMeaning::RunState) return kCpuStateLookup;
  return {};
}

Lines& XmlErrorRecord(Lines& lines, std::string_view message) {
  return lines.Add("<Error>1</Error>").Element("Text", TrimText(message)).Add("");
}

// PRTG's lines for a channel's ranges: limits for the bounds of the ranges
// that alert outside, with LimitMode 1 and messages naming them, and
// Warning 1 when a range that alerts inside ("@") has its value in a
// warning or critical state.
std::string LimitLines(const Thresholds& thresholds, AlertState state) {
  // The bounds of the ranges that alert outside; an inside one has none.
  Lines bounds;
  const auto limits = [&bounds](const std::optional<Range>& range, std::string_view kind) {
    if (!range || range->inside) return false;
    if (!range->endText.empty()) bounds.Element("LimitMax" + std::string(kind), range->endText);
    if (!range->startText.empty()) bounds.Element("LimitMin" + std::string(kind), range->startText);
    return true;
  };
  const bool warning = limits(thresholds.warning, "Warning");
  const bool error = limits(thresholds.critical, "Error");
  Lines lines;
  if (warning || error) lines.Add("<LimitMode>1</LimitMode>").AddLines(bounds.Text());
  if (warning) lines.Element("LimitWarningMsg", "warning range " + thresholds.warning->text);
  if (error) lines.Element("LimitErrorMsg", "critical range " + thresholds.critical->text);
  // PRTG's limits cannot say "alert inside": the sensor decides that itself.
  const bool inside = (thresholds.warning && thresholds.warning->inside) ||
                      (thresholds.critical && thresholds.critical->inside);
  if (inside && state != AlertState::Ok) lines.Add("<Warning>1</Warning>");
  return lines.Text();
}

class XmlWriter final : public DocumentWriter {
 public:
  explicit XmlWriter(Sink& out) : out_(out) {}

  bool CutsWholeCharacters() const override { return false; }

  void StartupError(std::string_view message) override {
    Lines lines;
    lines.Add("<Prtg>").Add("");
    XmlErrorRecord(lines, message).Add("</Prtg>").SendTo(out_);
    closed_ = true;
  }

  void TraceFileFailure(std::string_view message) override { Lines().Add(message).SendTo(out_); }

  void Start(const DocumentStart& start) override {
    trace_ = start.trace;
    errorsAsChannel_ = start.itemErrorsAsChannel;
    Lines().Add("").Add("<Prtg>").SendTo(out_);
    open_ = true;
  }

  void Channel(const ChannelReading& reading) override {
    const Item& item = *reading.item;
    Lines lines;
    lines.Add("").Add("<Result><Channel>" + XmlText(item.name) + "</Channel>");
    if (!item.unit.empty()) lines.Add("<Unit>Custom</Unit>").Element("CustomUnit", item.unit);
    if (reading.value.Fractional()) lines.Add("<Float>1</Float>");
    if (const std::string_view lookup = ValueLookupOf(item); !lookup.empty()) {
      // PRTG lets a lookup decide a channel's state and takes no limits
      // beside it: the lookup stands, the ranges stay for the other dialects.
      lines.Element("ValueLookup", lookup);
      if (item.thresholds.Any() && trace_ != nullptr) {
        trace_->Write("SPS " + item.name + ": ranges left out for PRTG, the value lookup " +
                      std::string(lookup) + " sets the state");
      }
    } else if (item.thresholds.Any()) {
      // The state of the number this document shows: a large REAL shows
      // every digit of the float, not the shortest ones.
      lines.AddLines(
          LimitLines(item.thresholds, StateOf(item.thresholds, reading.value, RealForm::Digits)));
    }
    lines.Add("<Value>" + XmlText(FormatValue(reading.value)) + "</Value></Result>").SendTo(out_);
    // A point in time or a time of day: the stamp joins the message.
    if (!reading.text.empty()) messageTexts_.push_back(item.name + ": " + XmlPlcText(reading.text));
  }

  // A text is no channel: PRTG shows the identity and the PLC's texts in
  // the message, after the description.
  void Text(const TextReading& reading) override {
    if (reading.kind == TextReading::Kind::Identity) {
      messageTexts_.push_back(XmlPlcText(reading.orderNumber + " " + reading.firmware));
    } else {
      messageTexts_.push_back(reading.item->name + ": " + XmlPlcText(reading.text));
    }
  }

  void Error(const ErrorRecord& record) override {
    // An item's error as an error record would put the whole sensor down
    // and lose every value read; counted, the values stay channels.
    if (errorsAsChannel_ && !record.channel.empty()) {
      itemErrors_.push_back(record);
      return;
    }
    runErrorWritten_ = true;
    Lines lines;
    XmlErrorRecord(lines, record.Text()).SendTo(out_);
  }

  void Description(std::string_view text) override {
    if (errorsAsChannel_) {
      ErrorsChannel().SendTo(out_);
      errorsChannelWritten_ = true;
    }
    // The PLC's texts are escaped already, in a form XmlText keeps.
    std::string described(text);
    for (const std::string& shown : messageTexts_) described += " - " + shown;
    Lines().Add("").Element("Text", TrimText(described)).SendTo(out_);
  }

  // The abort record closes the document itself.
  void Abort(std::string_view message) override {
    Lines lines;
    XmlErrorRecord(lines, message).Add("</Prtg>").SendTo(out_);
    open_ = false;
    closed_ = true;
  }

  void End(const DocumentEnd&) override {
    // A run that failed as a whole has its error record, and no values to keep.
    if (errorsAsChannel_ && !runErrorWritten_ && !errorsChannelWritten_) ErrorsChannel().SendTo(out_);
    Lines().Add("").Add("</Prtg>").Add("").SendTo(out_);
    open_ = false;
    closed_ = true;
  }

  int ExitStatus() const override { return 0; }

  // PRTG reads only a whole document: one that is open gets the message as
  // its error record and is closed, and before the document a start-up
  // error's document carries it. The message goes to standard error all the
  // same, and the exit status stays 1.
  UnhandledFailureEnd UnhandledFailure(std::string_view message) noexcept override {
    if (closed_) return {1, true};
    try {
      if (open_) {
        Lines lines;
        XmlErrorRecord(lines, message).Add("</Prtg>").SendTo(out_);
      } else {
        StartupError(message);
      }
      closed_ = true;
    } catch (...) {
      // The sink is what failed, most likely: standard error is all that is left.
    }
    return {1, true};
  }

 private:
  // After the other channels: the number of item errors, in PRTG's error
  // state above 0, and the sensor's message naming the failed items. The
  // channel is there without errors too, so that PRTG creates it with its
  // limit on the first scan.
  Lines ErrorsChannel() const {
    Lines lines;
    lines.Add("").Add("<Result><Channel>Errors</Channel>").Add("<LimitMode>1</LimitMode>");
    lines.Add("<LimitMaxError>0</LimitMaxError>");
    if (!itemErrors_.empty()) {
      const ErrorRecord& first = itemErrors_.front();
      lines.Element("LimitErrorMsg",
                    TrimText("first failed item " + first.channel + " (" + first.Text() + ")"));
    }
    lines.Add("<Value>" + std::to_string(itemErrors_.size()) + "</Value></Result>");
    if (!itemErrors_.empty()) {
      std::string text =
          std::to_string(itemErrors_.size()) + (itemErrors_.size() == 1 ? " item error: " : " item errors: ");
      for (std::size_t i = 0; i < itemErrors_.size(); ++i)
        text += (i == 0 ? "" : ", ") + itemErrors_[i].channel;
      lines.Add("").Element("Text", TrimText(text));
    }
    return lines;
  }

  Sink& out_;
  Trace* trace_ = nullptr;
  // What the message shows after the description, in the order read: the
  // identity, each text the PLC holds, each channel's stamp.
  std::vector<std::string> messageTexts_;
  bool errorsAsChannel_ = false;
  std::vector<ErrorRecord> itemErrors_;  // the items' errors, when they are counted in a channel
  bool runErrorWritten_ = false;         // an error record is out: the sensor is down anyway
  bool errorsChannelWritten_ = false;
  bool open_ = false;    // <Prtg> is out, </Prtg> not yet
  bool closed_ = false;  // the document is out whole
};

}  // namespace

std::unique_ptr<DocumentWriter> MakeXmlWriter(Sink& out, std::string_view) {
  return std::make_unique<XmlWriter>(out);
}

namespace {

bool IsXmlChar(unsigned long code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Length of the well-formed reference that starts at text[0] ("&amp;",
// "&#65;", "&#x41;" ...), or 0 when there is none.
std::size_t ReferenceLength(std::string_view text) {
  for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (text.starts_with(entity)) return entity.size();
  }
  if (!text.starts_with("&#")) return 0;
  const bool hex = text.size() > 2 && text[2] == 'x';
  std::size_t i = hex ? 3 : 2;
  const std::size_t first = i;
  unsigned long code = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) break;
    // Past the last Unicode character nothing more can make it valid.
    if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (i == first || i >= text.size() || text[i] != ';' || !IsXmlChar(code)) return 0;
  return i + 1;
}

// Control characters other than tab, LF and CR cannot stand in an XML
// document at all, not even as references.
bool IsForbiddenInXml(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

}  // namespace

std::string XmlPlcText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    const std::string_view character = text.substr(i, length == 0 ? 1 : length);
    i += character.size();
    if (length == 0 || character == "\xef\xbf\xbe" || character == "\xef\xbf\xbf") {
      escaped += '?';  // invalid UTF-8, U+FFFE, U+FFFF
    } else if (character == "&") {
      escaped += "&amp;";
    } else if (character == "<") {
      escaped += "&lt;";
    } else if (character == ">") {
      escaped += "&gt;";
    } else if (IsControlCharacter(Utf8CodePoint(character))) {
      escaped += '?';  // XML forbids most controls, and CR and LF would break the message's line
    } else {
      escaped += character;
    }
  }
  return escaped;
}

std::string XmlText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&') {
      const std::size_t length = ReferenceLength(text.substr(i));
      if (length == 0) {
        escaped += "&amp;";
      } else {
        escaped.append(text.substr(i, length));
        i += length - 1;
      }
    } else if (IsForbiddenInXml(c)) {
      escaped += '?';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace tolvimark
