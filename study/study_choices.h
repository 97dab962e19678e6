// What the study window asks before a fit, as one plain record, and how it
// maps onto the core: the study table's reading options, the summary run (engine,
// remedies, models) and the marquelin-fit command line that gives the same
// summary. The defaults are marquelin-fit's.
#pragma once

#include <string>
#include <vector>

#include "formats/study_table.h"
#include "formats/summary_fits.h"

namespace marquelin::study {

struct StudyChoices {
  std::string tablePath;               // a study table, or
  std::vector<std::string> dataPaths;  // frequency data files
  // Grouping: the participant column, the condition column, then any others;
  // empty names are not used.
  std::string participantColumn, conditionColumn;
  std::vector<std::string> otherColumns;
  std::vector<std::string> models;     // short names in the models list's order; empty: uv and ev
  bool mergeEmpty = true;              // merge categories empty in both rows
  long double add = 0;                 // added to every cell (0: nothing)
  bool exactEngine = false;            // the report's exact engine instead of Newton's
  // Reading the table.
  int categories = 0;                  // 0: from the table
  std::string stimulusColumn, ratingColumn, countColumn;  // empty: by their usual names
  bool trials = false;
  std::vector<std::string> noiseValues, signalValues;     // empty: the usual codings
  bool reverse = false;
  char separator = 0;                  // 0: from the header line
};

// participant, condition and the other grouping columns, in that order,
// without empty or repeated names.
std::vector<std::string> GroupingColumns(const StudyChoices& choices);

// The checked models as the summary takes them: in the models list's order,
// and empty for exactly uv and ev (the default).
std::vector<std::string> ModelList(const std::vector<std::string>& checked);

StudyTableOptions TableOptionsOf(const StudyChoices& choices);
SummaryRun SummaryRunOf(const StudyChoices& choices);
// The run of the figures: the same, with the two Gaussian models the figure
// draws whatever models the summary has (as marquelin-fit's figures).
SummaryRun FigureRunOf(const StudyChoices& choices);

// The marquelin-fit arguments (without the program's name) that write the same
// summary to summaryPath.
std::vector<std::string> CommandLineOf(const StudyChoices& choices, const std::string& summaryPath);

// A comma-separated list as the command line writes it, items trimmed,
// empty items dropped.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace marquelin::study
