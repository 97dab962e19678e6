// Batch summaries of inference results: CSV with one row per data file and
// model (a file that failed gets one row with its error), and JSON for one
// file. Numbers are written with 10 significant digits ("%.10Lg"); a value
// that is absent (no interval, no test) is an empty CSV field or JSON null.
#pragma once

#include <string>
#include <vector>

#include "model/inference.h"

namespace marquelin {

// The outcome of one data file: its inference, or the error that stopped it.
struct SummaryEntry {
  std::vector<std::string> key;  // the group's values of a study table's key columns
  std::string file;
  bool ok = false;
  std::string error;     // when !ok
  Inference inference;   // when ok
};

// The CSV header line and rows, each ending in "\n".
// keyColumns (a study table's grouping columns) lead every row, under their own names.
std::string SummaryCsv(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns = {});

// One JSON document per entry, pretty-printed, ending in "\n".
std::string SummaryJson(const SummaryEntry& entry);

// A JSON array of the entries' documents.
// A JSON array of the entries' documents; with keyColumns each names its
// group in a "group" object.
std::string SummaryJsonArray(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns = {});

}  // namespace marquelin
