// output.cpp -- the seven document operations in the three dialects.
#include "output/output.h"

#include "platform/platform.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

std::string* g_capture = nullptr;

// The lines of the operation under way; each operation sends all of its lines
// in one write when it ends.
std::string g_lines;

void Line(std::string_view line) {
  g_lines.append(line);
  g_lines.append("\r\n");
}

void Send() {
  if (g_capture != nullptr) {
    *g_capture += g_lines;
  } else if (!g_lines.empty()) {
    platform::WriteStandardOutput(g_lines);
  }
  g_lines.clear();
}

// The most Message/Statistic pairs a document may hold.
constexpr int kMaxMessageStatisticChannels = 10;

bool IsXml() { return g_run.dialect == OutputDialect::Xml; }

void WriteXmlElement(std::string_view element, std::string_view text) {
  std::string line = "<";
  line.append(element).append(">").append(XmlText(text)).append("</").append(element).append(">");
  Line(line);
}

void WriteXmlErrorRecord(std::string_view message) {
  Line("<Error>1</Error>");
  WriteXmlElement("Text", TrimText(message));
  Line("");
}

}  // namespace

void CaptureOutput(std::string* buffer) { g_capture = buffer; }

void WriteOutputLine(std::string_view line) {
  Line(line);
  Send();
}

void ReportStartupError(std::string_view message) {
  if (IsXml()) {
    Line("<Prtg>");
    Line("");
    WriteXmlErrorRecord(message);
    Line("</Prtg>");
  } else {
    Line(message);
  }
  Send();
}

void WriteDocumentHeader() {
  if (IsXml()) {
    Line("");
    Line("<Prtg>");
  }
  Send();
}

void ReportOperationError(std::string_view message) {
  g_run.errorReported = true;
  if (IsXml()) {
    WriteXmlErrorRecord(message);
  } else {
    Line("# Error: " + TrimText(message));
  }
  Send();
}

void WriteChannel(std::string_view name, std::string_view value, std::string_view unit) {
  ++g_run.channelCount;
  const std::string key = ChannelKey(name);
  const std::string shownUnit = unit.empty() ? std::string("#") : std::string(unit);
  switch (g_run.dialect) {
    case OutputDialect::Xml:
      Line("");
      Line("<Result><Channel>" + XmlText(name) + "</Channel>");
      if (!unit.empty()) {
        Line("<Unit>Custom</Unit>");
        WriteXmlElement("CustomUnit", unit);
      }
      Line("<Value>" + XmlText(value) + "</Value></Result>");
      break;
    case OutputDialect::MessageStatistic:
      if (g_run.channelCount > kMaxMessageStatisticChannels) break;
      Line("Message." + key + ": " + std::string(name) + " (" + shownUnit + ")");
      Line("Statistic." + key + ": " + std::string(value));
      Line("");
      break;
    case OutputDialect::ConText:
      Line("ConText." + key + " " + std::string(value) + ", <" + std::string(name) + " (" + shownUnit + ")>");
      break;
  }
  Send();
}

void WriteDescription(std::string_view text) {
  if (IsXml()) {
    Line("");
    WriteXmlElement("Text", TrimText(text));
  } else {
    Line("# " + TrimText(text));
  }
  Send();
}

void WriteAbortRecord(std::string_view message) {
  if (IsXml()) {
    WriteXmlErrorRecord(message);
    Line("</Prtg>");
  } else {
    Line("# Error: " + TrimText(message));
  }
  Send();
}

void WriteDocumentFooter() {
  if (IsXml()) {
    Line("");
    Line("</Prtg>");
  }
  Line("");
  Send();
}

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
