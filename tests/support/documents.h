// documents.h -- the documents the tests expect, built from their records:
// the Xml dialect's, and the HELP and TYPE lines of a Prometheus family.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/prometheus_text.h"

namespace tolvimark::testing_support {

/// One channel record, with its leading empty line; no unit lines for an
/// empty unit.
inline std::string XmlChannel(const std::string& name, const std::string& value, const std::string& unit,
                              bool decimal);
inline std::string XmlChannel(const std::string& name, long long value, const std::string& unit) {
  return XmlChannel(name, std::to_string(value), unit, false);
}

/// One channel record of a value written as `value`; a `decimal` one tells
/// PRTG so.
inline std::string XmlChannel(const std::string& name, const std::string& value, const std::string& unit,
                              bool decimal) {
  std::string record = "\r\n<Result><Channel>" + name + "</Channel>\r\n";
  if (!unit.empty()) record += "<Unit>Custom</Unit>\r\n<CustomUnit>" + unit + "</CustomUnit>\r\n";
  if (decimal) record += "<Float>1</Float>\r\n";
  return record + "<Value>" + value + "</Value></Result>\r\n";
}

/// One error record.
inline std::string XmlErrorRecord(const std::string& text) {
  return "<Error>1</Error>\r\n<Text>" + text + "</Text>\r\n\r\n";
}

/// A run's whole document: the records, then the closing description unless
/// it is empty, then the footer.
inline std::string XmlDocument(const std::vector<std::string>& records, const std::string& description) {
  std::string document = "\r\n<Prtg>\r\n";
  for (const std::string& record : records) document += record;
  if (!description.empty()) document += "\r\n<Text>" + description + "</Text>\r\n";
  return document + "\r\n</Prtg>\r\n\r\n";
}

/// The document of an error found before the document began.
inline std::string XmlStartupError(const std::string& message) {
  return "<Prtg>\r\n\r\n" + XmlErrorRecord(message) + "</Prtg>\r\n";
}

/// The HELP and TYPE lines of the gauge `name`, its HELP text as the table
/// of families holds it (output/prometheus_text.h), which the README's
/// check holds to what the README shows.
inline std::string GaugeHead(std::string_view name) {
  const prometheus::MetricFamily* family = prometheus::FindFamily(name);
  const std::string help = family ? std::string(family->help) : "<a family the table lacks>";
  return "# HELP " + std::string(name) + " " + help + "\n# TYPE " + std::string(name) + " gauge\n";
}

}  // namespace tolvimark::testing_support
