#include "cli/figure_mode.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "cli/cli_support.h"
#include "cli/renderer.h"
#include "cli/summary_fits.h"
#include "cli/table_run.h"
#include "common/errors.h"
#include "formats/figure_scene.h"
#include "formats/message_text.h"
#include "formats/output_file.h"
#include "formats/freq_file.h"
#include "formats/study_table.h"
#include "formats/summary_fits.h"
#include "formats/plot_scene.h"
#include "model/analysis_state.h"
#include "model/batch_fit.h"

namespace marquelin::cli {

namespace {

// The figure file's bytes: SVG written from the scene here, PDF and PNG drawn
// by the renderer module from the same counts and fitted numbers (and so the
// same rows).
std::string figureBytes(const FigureData& data, const FigureFit& fit, const CliOptions& options,
                        const std::string& path) {
  if (isSvgPath(path)) return SceneToSvg(FigureScene(data, options.figureLayout));
  const std::string request = FigureRequestText({options.figureLayout, fit, options.figureDpi});
  return RenderWithModule(hasSuffix(path, ".pdf") ? "figure-pdf" : "figure-png", Analysis, path, request);
}

// Writes the figure of the table in the analysis state to figurePath and its
// CSV to dataPath, each where given. The numbers are the summary's: the same
// engine, the same remedies for empty cells.
void writeFigureFiles(const CliOptions& options, const std::string* figurePath, const std::string* dataPath,
                      OutputLinks links = OutputLinks::Follow) {
  const SummaryFigure figure = FitSummaryFigure(batchEngine(options), inferenceOptions(options));
  const FigureFit& fit = figure.fit;
  const FigureData& data = figure.data;
  // A file that cannot be written is named in the message (the module's
  // messages name it already).
  auto write = [links](const std::string& path, const std::string& bytes) {
    onFile(path, [&] { writeFileBytes(path, bytes, links); });
  };
  if (dataPath) write(*dataPath, FigureDataCsv(data));
  if (figurePath) write(*figurePath, figureBytes(data, fit, options, *figurePath));
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

void writeFigure(const CliOptions& options) {
  if (!options.figurePath && !options.figureDataPath) return;
  writeFigureFiles(options, options.figurePath ? &*options.figurePath : nullptr,
                   options.figureDataPath ? &*options.figureDataPath : nullptr);
}

namespace {

// Writes figures into one folder, one per table of counts, each named after
// its table; a name taken twice, or files that would replace a data file, fail
// that table only.
class FigureFolder {
public:
  FigureFolder(const CliOptions& options, std::vector<std::string> inputs)
      : options_(options), dir_(*options.figureDir), inputs_(std::move(inputs)) {}

  // Fits the table that load puts into the analysis state and writes its
  // figure and CSV as NAME.<format> and NAME.csv. Failures are named after
  // `what` on standard error and counted.
  void write(const std::string& name, const std::string& what, const std::function<void(TAnalysisState&)>& load) {
    const std::string figurePath = (dir_ / (name + "." + options_.figureFormat)).string();
    const std::string dataPath = (dir_ / (name + ".csv")).string();
    try {
      if (used_.count(name))
        throw MarquelinError("the figure name '" + MessageValue(name) + "' is taken by " + used_[name]);
      for (const std::string& input : inputs_)
        if (sameFile(input, figurePath) || sameFile(input, dataPath))
          throw MarquelinError("the figure's files would replace the data file " + input);
      used_[name] = what;
      Analysis = TAnalysisState{};
      load(Analysis);
      // A link planted in the folder is replaced, never written through.
      writeFigureFiles(options_, &figurePath, &dataPath, OutputLinks::Replace);
    } catch (const std::exception& e) {
      ++failed_;
      printMessage(what + ": " + englishText(e));
    }
  }

  // A table that gets no figure before any of its files is named.
  void fail(const std::string& what, const std::string& problem) {
    ++failed_;
    printMessage(what + ": " + problem);
  }

  size_t failed() const { return failed_; }

private:
  const CliOptions& options_;
  std::filesystem::path dir_;
  std::vector<std::string> inputs_;      // files no figure may replace
  std::map<std::string, std::string> used_;  // figure name -> what it was drawn for
  size_t failed_ = 0;
};

int exitStatus(size_t failed, size_t total, const std::string& what) {
  if (failed == 0) return kExitSuccess;
  printMessage(std::to_string(failed) + " of " + std::to_string(total) + " " + what + " failed");
  return kExitAnalysisFailed;
}

}  // namespace

// The analysis state starts afresh for each table.
int runFigureDir(const CliOptions& options) {
  const std::filesystem::path dir(*options.figureDir);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    printMessage(*options.figureDir + ": the figure folder cannot be created" +
                 (error ? " (" + error.message() + ")" : std::string()));
    return kExitUsageOrData;
  }

  if (options.tablePath) {
    const std::string& path = *options.tablePath;
    StudyTable table;
    if (!loadTable(options, table)) return kExitUsageOrData;
    FigureFolder folder(options, {path});
    for (const StudyGroup& group : table.groups) {
      std::string what = path;
      for (size_t i = 0; i < table.keyColumns.size() && i < group.key.size(); ++i)
        what += (i ? ", " : ": ") + MessageValue(table.keyColumns[i]) + "=" + MessageValue(group.key[i]);
      std::string name;
      try {
        name = GroupFigureName(group, path);
      } catch (const MarquelinError& e) {
        folder.fail(what, e.what());
        continue;
      }
      folder.write(name, what, [&](TAnalysisState& state) {
        if (!group.error.empty()) throw MarquelinError(group.error);
        LoadStudyGroup(group, table.categories, state);
      });
    }
    return exitStatus(folder.failed(), table.groups.size(), "groups");
  }

  FigureFolder folder(options, options.figureDataPaths);
  const size_t total = options.figureDataPaths.size();
  for (size_t k = 0; k < total; ++k) {
    const std::string& path = options.figureDataPaths[k];
    if (total > 1) printMessage("[" + std::to_string(k + 1) + "/" + std::to_string(total) + "] " + path);
    folder.write(FigureFileStem(path), path, [&](TAnalysisState& state) { loadDataFile(path, state); });
  }
  return exitStatus(folder.failed(), total, "data files");
}

}  // namespace marquelin::cli
