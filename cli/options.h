// marquelin-fit's command line: the options of every mode, parsed into one
// plain record before anything runs, and the usage text of --help. Parsing
// raises UsageError on anything it does not understand or that the modes
// cannot combine.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
  int jobs = 0;                           // fits at once; 0: one per processor
  bool quiet = false;                     // no progress on standard error
  bool force = false;                     // a summary may replace a file that reads as a data file
  bool exactEngine = false;               // batch fits on the report's engine instead of Newton's
  std::optional<std::string> figurePath;      // the two-panel figure (.pdf, .svg or .png)
  std::optional<std::string> figureDataPath;  // the CSV of the figure's coordinates
  std::optional<std::string> figureDir;       // figure mode: one figure per data file
  std::vector<std::string> figureDataPaths;   // the data files of the figure mode
  double figureWidthCm = 17, figureHeightCm = 8;
  std::string figureFormat = "pdf";           // of the figure mode's files
  bool json = false;                      // inference as JSON instead of the report
  bool mergeEmpty = false;                // inference: drop categories empty in both rows
  long double add = 0;                    // inference: added to every cell (0: nothing)
  bool trace = false;
  bool caption = false;
  bool help = false;
  bool version = false;
};

// Throws UsageError on anything it does not understand.
CliOptions parseArguments(const std::vector<std::string>& args);

}  // namespace marquelin::cli
