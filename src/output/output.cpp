// output.cpp -- the seven document operations in every dialect, and the
// lines of the three that write as they go.
#include "output/output.h"

#include "core/run_state.h"
#include "output/whole_document.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

// The most Message/Statistic pairs a document may hold.
constexpr int kMaxMessageStatisticChannels = 10;

// The lines of one operation, each ended by CR LF.
class Lines {
 public:
  Lines& Add(std::string_view line) {
    text_.append(line).append("\r\n");
    return *this;
  }
  Lines& Element(std::string_view element, std::string_view content) {
    std::string line = "<";
    line.append(element).append(">").append(XmlText(content)).append("</").append(element).append(">");
    return Add(line);
  }
  Lines& AddLines(const std::string& lines) {
    text_ += lines;
    return *this;
  }
  Lines& XmlErrorRecord(std::string_view message) {
    return Add("<Error>1</Error>").Element("Text", TrimText(message)).Add("");
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Sends an operation's lines to standard output in one write.
void Send(const std::string& lines) {
  if (!lines.empty()) platform::WriteStandardOutput(lines);
}

bool CollectsRecords() { return WritesWholeDocument(g_run.dialect); }

void Collect(DocumentRecord::Kind kind, std::string_view text, std::string_view channel = {}) {
  g_run.document.records.push_back({kind, std::string(text), {}, {}, ItemArea::Counter, std::string(channel), {}, AlertState::Ok});
}

// Writes the collected document whole, in one write, and takes its exit status.
void SendWholeDocument() {
  g_run.exitStatus = WholeDocumentExitStatus(g_run.dialect, g_run.document);
  Send(WholeDocumentLines(g_run.dialect, g_run.document, g_run.profileFile));
  g_run.document.written = true;
}

void SendStartupErrorDocument(std::string_view message) {
  g_run.document = StartupErrorDocument(message);
  SendWholeDocument();
}

}  // namespace

std::string StartupErrorLines(OutputDialect dialect, std::string_view message) {
  Lines lines;
  if (dialect == OutputDialect::Xml) {
    lines.Add("<Prtg>").Add("").XmlErrorRecord(message).Add("</Prtg>");
  } else {
    lines.Add(message);
  }
  return lines.Take();
}

std::string DocumentHeaderLines(OutputDialect dialect) {
  Lines lines;
  if (dialect == OutputDialect::Xml) lines.Add("").Add("<Prtg>");
  return lines.Take();
}

std::string OperationErrorLines(OutputDialect dialect, std::string_view message) {
  Lines lines;
  if (dialect == OutputDialect::Xml) {
    lines.XmlErrorRecord(message);
  } else {
    lines.Add("# Error: " + TrimText(message));
  }
  return lines.Take();
}

std::string XmlLimitLines(const Thresholds& thresholds, AlertState state) {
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
  if (warning || error) lines.Add("<LimitMode>1</LimitMode>").AddLines(bounds.Take());
  if (warning) lines.Element("LimitWarningMsg", "warning range " + thresholds.warning->text);
  if (error) lines.Element("LimitErrorMsg", "critical range " + thresholds.critical->text);
  // PRTG's limits cannot say "alert inside": the sensor decides that itself.
  const bool inside = (thresholds.warning && thresholds.warning->inside) ||
                      (thresholds.critical && thresholds.critical->inside);
  if (inside && state != AlertState::Ok) lines.Add("<Warning>1</Warning>");
  return lines.Take();
}

std::string ChannelLines(OutputDialect dialect, int channelNumber, std::string_view name,
                         std::string_view value, std::string_view unit, bool decimal,
                         const Thresholds* thresholds, std::string_view valueLookup, AlertState state) {
  Lines lines;
  const std::string key = ChannelKey(name);
  const std::string shownUnit = unit.empty() ? std::string("#") : std::string(unit);
  switch (dialect) {
    case OutputDialect::Xml:
      lines.Add("").Add("<Result><Channel>" + XmlText(name) + "</Channel>");
      if (!unit.empty()) lines.Add("<Unit>Custom</Unit>").Element("CustomUnit", unit);
      if (decimal) lines.Add("<Float>1</Float>");
      if (!valueLookup.empty()) lines.Element("ValueLookup", valueLookup);
      if (thresholds != nullptr && thresholds->Any()) lines.AddLines(XmlLimitLines(*thresholds, state));
      lines.Add("<Value>" + XmlText(value) + "</Value></Result>");
      break;
    case OutputDialect::MessageStatistic:
      if (channelNumber > kMaxMessageStatisticChannels) break;
      lines.Add("Message." + key + ": " + std::string(name) + " (" + shownUnit + ")")
          .Add("Statistic." + key + ": " + std::string(value))
          .Add("");
      break;
    case OutputDialect::ConText:
      lines.Add("ConText." + key + " " + std::string(value) + ", <" + std::string(name) + " (" + shownUnit +
                ")>");
      break;
    case OutputDialect::Nagios:
    case OutputDialect::Prometheus:
    case OutputDialect::Json:
      break;  // they write no line per channel
  }
  return lines.Take();
}

std::string DescriptionLines(OutputDialect dialect, std::string_view text) {
  Lines lines;
  if (dialect == OutputDialect::Xml) {
    lines.Add("").Element("Text", TrimText(text));
  } else {
    lines.Add("# " + TrimText(text));
  }
  return lines.Take();
}

std::string AbortRecordLines(OutputDialect dialect, std::string_view message) {
  Lines lines;
  if (dialect == OutputDialect::Xml) {
    lines.XmlErrorRecord(message).Add("</Prtg>");
  } else {
    lines.Add("# Error: " + TrimText(message));
  }
  return lines.Take();
}

std::string DocumentFooterLines(OutputDialect dialect) {
  Lines lines;
  if (dialect == OutputDialect::Xml) lines.Add("").Add("</Prtg>");
  lines.Add("");
  return lines.Take();
}

void WriteOutputLine(std::string_view line) { Send(Lines().Add(line).Take()); }

void ReportStartupError(std::string_view message) {
  if (CollectsRecords()) return SendStartupErrorDocument(message);
  Send(StartupErrorLines(g_run.dialect, message));
}

void ReportTraceFileFailure(std::string_view message) {
  if (CollectsRecords()) return SendStartupErrorDocument(message);
  WriteOutputLine(message);
}

void WriteDocumentHeader() {
  if (CollectsRecords()) return;
  Send(DocumentHeaderLines(g_run.dialect));
}

void ReportOperationError(std::string_view message, std::string_view channel) {
  g_run.errorReported = true;
  if (CollectsRecords()) return Collect(DocumentRecord::Kind::Error, message, channel);
  Send(OperationErrorLines(g_run.dialect, message));
}

void WriteChannel(const Channel& channel) {
  ++g_run.channelCount;
  if (CollectsRecords()) {
    DocumentRecord record{DocumentRecord::Kind::Channel, std::string(channel.name), std::string(channel.value),
                          std::string(channel.unit), channel.area, {}, {}, AlertState::Ok};
    if (channel.thresholds != nullptr) {
      record.thresholds = *channel.thresholds;
      record.state = channel.state;
    }
    g_run.document.records.push_back(std::move(record));
    return;
  }
  Send(ChannelLines(g_run.dialect, g_run.channelCount, channel.name, channel.value, channel.unit,
                    channel.decimal, channel.thresholds, channel.valueLookup, channel.state));
}

void WriteDescription(std::string_view text) {
  if (CollectsRecords()) return Collect(DocumentRecord::Kind::Description, text);
  if (g_run.dialect == OutputDialect::Xml && !g_run.identity.empty()) {
    return Send(DescriptionLines(g_run.dialect, std::string(text) + " - " + g_run.identity));
  }
  Send(DescriptionLines(g_run.dialect, text));
}

std::string IdentityLines(OutputDialect dialect, std::string_view name, std::string_view orderNumber,
                          std::string_view firmware) {
  Lines lines;
  if (dialect == OutputDialect::MessageStatistic || dialect == OutputDialect::ConText) {
    lines.Add("# " + std::string(name) + ": " + std::string(orderNumber) + " " + std::string(firmware));
  }
  return lines.Take();
}

void WriteIdentity(std::string_view name, std::string_view orderNumber, std::string_view firmware) {
  if (CollectsRecords()) {
    g_run.document.records.push_back({DocumentRecord::Kind::Identity, std::string(name), std::string(orderNumber),
                                      std::string(firmware), ItemArea::Cpu, {}, {}, AlertState::Ok});
    return;
  }
  if (g_run.dialect == OutputDialect::Xml) {
    g_run.identity = std::string(orderNumber) + " " + std::string(firmware);
    return;
  }
  Send(IdentityLines(g_run.dialect, name, orderNumber, firmware));
}

void WriteAbortRecord(std::string_view message) {
  if (CollectsRecords()) {
    Collect(DocumentRecord::Kind::Error, message);
    g_run.document.aborted = true;
    return SendWholeDocument();
  }
  Send(AbortRecordLines(g_run.dialect, message));
}

void WriteDocumentFooter() {
  if (CollectsRecords()) return SendWholeDocument();
  Send(DocumentFooterLines(g_run.dialect));
}

UnhandledFailureEnd ReportUnhandledFailure(OutputDialect dialect, std::string_view message) noexcept {
  const int unknown = static_cast<int>(NagiosStatus::Unknown);
  if (!WritesWholeDocument(dialect)) return {1, true};
  const int failed = dialect == OutputDialect::Nagios ? unknown : 1;
  if (g_run.document.written) return {failed, true};
  try {
    Send(WholeDocumentLines(dialect, StartupErrorDocument(message), g_run.profileFile));
  } catch (...) {
    // Standard output is what failed, most likely: standard error is all that is left.
    return {failed, true};
  }
  return {dialect == OutputDialect::Nagios ? unknown : 0, false};
}

void OutputReadings::Channel(const ChannelReading& reading) {
  const Item& item = *reading.item;
  const std::string value = FormatValue(reading.value);
  WriteChannel({item.name, value, item.unit, item.area, reading.value.kind == Value::Kind::Real, &item.thresholds,
                reading.valueLookup, reading.state});
}

void OutputReadings::Text(const TextReading& reading) {
  WriteIdentity(reading.item->name, reading.orderNumber, reading.firmware);
}

void OutputReadings::Error(const ErrorRecord& record) { ReportOperationError(record.Text(), record.channel); }

void OutputReadings::Abort(std::string_view message) { WriteAbortRecord(message); }

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (std::string_view(" /\\[]*():").find(c) != std::string_view::npos) c = '_';
  }
  return key;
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
