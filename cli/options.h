// marquelin-fit's command line: the options of every mode, parsed into one
// plain record before anything runs, and the usage text of --help. Parsing
// raises UsageError on anything it does not understand or that the modes
// cannot combine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/figure_scene.h"

namespace marquelin::cli {

extern const char* const kUsage;

struct CliOptions {
  std::string dataPath;
  std::vector<std::string> batchPaths;    // the data files of a summary
  std::optional<std::string> reportPath;  // standard output when absent
  std::optional<std::string> plotPath;    // no plot when absent
  std::optional<std::string> zrocPath;    // no z-ROC plot when absent
  std::optional<std::string> summaryPath; // batch mode when present; "-" is standard output
  std::optional<std::string> tablePath;   // study-table mode when present
  std::vector<std::string> by;            // the study table's grouping columns
  int categories = 0;                     // N of a study table; 0: from the table
  std::string stimulusColumn, ratingColumn, countColumn;  // a long table's columns; empty: by their usual names
  bool trials = false;                    // each row of a long table is one trial
  std::vector<std::string> noiseValues, signalValues;     // the stimulus codings; empty: the usual ones
  bool reverse = false;                   // the table's rating 1 is the surest "signal"
  char separator = 0;                     // the table's field separator; 0: from its header line
  int jobs = 0;                           // fits at once; 0: one per processor
  bool quiet = false;                     // no progress on standard error
  bool force = false;                     // a summary may replace a file that reads as a data file
  bool exactEngine = false;               // batch fits on the report's engine instead of Newton's
  std::optional<std::string> figurePath;      // the two-panel figure (.pdf, .svg or .png)
  std::optional<std::string> figureDataPath;  // the CSV of the figure's coordinates
  std::optional<std::string> figureDir;       // figure mode: one figure per data file
  std::vector<std::string> figureDataPaths;   // the data files of the figure mode
  FigureLayout figureLayout;                  // page size, panels and letters
  int figureDpi = 300;                        // of a PNG figure
  std::string figureFormat = "pdf";           // of the figure mode's files
  bool json = false;                      // inference as JSON instead of the report
  bool mergeEmpty = true;                 // inference: drop categories empty in both rows (--keep-empty: no)
  long double add = 0;                    // inference: added to every cell (0: nothing)
  std::vector<std::string> models;        // inference: the models to report (empty: uv and ev as always)
  bool profile = true;                    // inference: profile-likelihood intervals (--no-profile: none)
  std::string conditionColumn;            // the study table's condition column; empty: no conditions compared
  std::optional<std::vector<std::string>> share;  // what the conditions share; absent: the criteria
  std::optional<std::string> sharedNoiseValue;    // the condition value of the shared noise rows
  std::vector<std::string> tests;         // the tests of equality; empty: each model's sensitivity and the area
  std::optional<std::string> comparisonsPath;     // the tests between conditions (.csv or .json)
  std::string caseColumn;                 // a trial-level table's case column (paired areas); empty: none
  // Group fits of a study table (--group): the participant column, the
  // condition column (empty: one condition), the random effects (empty: the
  // model's default), the covariance, the quadrature nodes (1: Laplace) and the output.
  std::optional<std::string> groupColumn;
  std::vector<std::string> randomEffects;
  bool randomDiagonal = false;
  int quadrature = 1;
  std::optional<std::string> groupSummaryPath;
  bool trace = false;
  bool caption = false;
  bool help = false;
  bool version = false;
};

// Throws UsageError on anything it does not understand.
CliOptions parseArguments(const std::vector<std::string>& args);

}  // namespace marquelin::cli
