// Summaries of inference results: CSV with one row per data file and model (a
// file that failed gets one row with its error, or a row per model that could
// still be fitted on its own), and JSON, one document per file. Numbers are
// written with 10 significant digits (the text of "%.10Lg"); a value that is absent (no
// interval, a withheld test) is an empty CSV field or JSON null, with the
// reason beside it. Every document and row names the program version, the
// engine and the remedies that shaped its numbers. CSV column names are
// letters, digits and underscores, so R's read.csv and pandas keep them.
// Text from the data keeps both well formed: control bytes other than tab
// and line ends are written \xNN in CSV, bytes that are not UTF-8 become
// U+FFFD in JSON; a negative zero is written 0.
#pragma once

#include <string>
#include <vector>

#include "model/inference.h"

namespace marquelin {

// The program's version (the project version of the build).
const char* ProgramVersion();

// The outcome of one data file: its inference, the error that stopped it, or both
// (a failed run whose models were still fitted one by one).
struct SummaryEntry {
  std::vector<std::string> key;  // the group's values of a study table's key columns
  std::string file;
  bool ok = false;
  std::string error;     // when !ok
  bool inferred = false; // inference holds results (always when ok)
  Inference inference;
};

// The CSV header line and rows, each ending in "\n". keyColumns (a study
// table's grouping columns) lead every row, under their own names unless the
// summary uses a name itself (see SummaryKeyColumnNames). The criterion columns
// run to c(N-1), N the largest of categories and the entries' categories.
// status is ok (an interior maximum, every number present), flagged (numbers
// that flag_text or error qualify) or failed (no numbers).
std::string SummaryCsv(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns = {},
                       int categories = 0);

// What the CSV's columns depend on beyond the grouping columns: the criterion
// columns c1..c(criteria), the chosen models' columns, and the meta-d' columns
// with type-2 criteria up to metaCriteria (-1: no meta-d' columns).
struct SummaryColumns {
  int criteria = 0;
  bool chosen = false;
  int metaCriteria = -1;
  bool operator==(const SummaryColumns&) const = default;
};

// The columns SummaryCsv gives the entries, and those one more entry widens
// them to: a summary may be written row by row once its columns are known.
SummaryColumns SummaryColumnsOf(const std::vector<SummaryEntry>& entries, int categories = 0);
SummaryColumns WidenSummaryColumns(SummaryColumns columns, const SummaryEntry& entry);

// SummaryCsv in parts: the header line, and an entry's rows appended to out.
std::string SummaryCsvHeader(const std::vector<std::string>& keyColumns, const SummaryColumns& columns);
void AppendSummaryCsvRows(std::string& out, const SummaryEntry& entry, const std::vector<std::string>& keyColumns,
                          const SummaryColumns& columns);

// The names the grouping columns get in the CSV header: as written, or with
// "group_" before a name that the summary's own columns (or another grouping
// column) already use; metaD: the summary has the meta-d' columns.
std::vector<std::string> SummaryKeyColumnNames(const std::vector<std::string>& keyColumns, bool metaD = false);

// One JSON document per entry, pretty-printed, ending in "\n".
std::string SummaryJson(const SummaryEntry& entry);

// A JSON array of the entries' documents; with keyColumns each names its
// group in a "group" object.
std::string SummaryJsonArray(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns = {});

// One entry's document as SummaryJsonArray indents it, without separator;
// the Append form adds it to the end of out.
std::string SummaryJsonItem(const SummaryEntry& entry, const std::vector<std::string>& keyColumns = {});
void AppendSummaryJsonItem(std::string& out, const SummaryEntry& entry, const std::vector<std::string>& keyColumns = {});

}  // namespace marquelin
