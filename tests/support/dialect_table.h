// dialect_table.h -- the rows of src/dialects.txt as the tests walk them: a
// test over every dialect is instantiated from kDialects, so that a new row
// runs through it, and fails wherever the test expects a document of each
// dialect until that row's document is written down beside the others.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/dialect.h"

namespace tolvimark {

/// A row as GoogleTest prints a parameter: its executable (found by its
/// namespace, as GoogleTest looks for it).
inline void PrintTo(const DialectRow& row, std::ostream* out) { *out << row.executable; }

}  // namespace tolvimark

namespace tolvimark::testing_support {

/// True for the dialects that write their document whole, at the run's end:
/// the table words their exit status as "document" or "plugin", since only
/// a document written at the end can carry a failure of the run. The
/// dialects whose rule is "writes" write each record as soon as it is read.
inline bool WritesWhole(const DialectRow& row) { return row.exitStatus != ExitStatusRule::Writes; }

/// The rows for which `keep` holds, in the table's order.
template <class Predicate>
std::vector<DialectRow> DialectsWhere(Predicate keep) {
  std::vector<DialectRow> rows;
  for (const DialectRow& row : kDialects) {
    if (keep(row)) rows.push_back(row);
  }
  return rows;
}

/// The executables written whole and as they go.
inline std::vector<DialectRow> WholeDocumentDialects() { return DialectsWhere(WritesWhole); }
inline std::vector<DialectRow> LineDialects() {
  return DialectsWhere([](const DialectRow& row) { return !WritesWhole(row); });
}

/// The row of `dialect`.
inline const DialectRow& RowOf(OutputDialect dialect) {
  for (const DialectRow& row : kDialects) {
    if (row.dialect == dialect) return row;
  }
  ADD_FAILURE() << "no row for dialect " << static_cast<int>(dialect);
  return kDialects.front();
}

/// A test's name for a row: its executable, with "_" for "-".
inline std::string DialectName(const testing::TestParamInfo<DialectRow>& info) {
  std::string name(info.param.executable);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

/// What a test expects of each dialect.
template <class T>
using ByDialect = std::map<OutputDialect, T>;

/// The expectation of `row` in `table`, or nullptr (and the test fails) when
/// the table has none for it yet.
template <class T>
const T* ExpectedFor(const ByDialect<T>& table, const DialectRow& row) {
  const auto found = table.find(row.dialect);
  if (found != table.end()) return &found->second;
  ADD_FAILURE() << row.executable << ": nothing expected of it yet; add its row to the test's table";
  return nullptr;
}

}  // namespace tolvimark::testing_support
