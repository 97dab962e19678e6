#include "cli/figure_mode.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_support.h"
#include "cli/conditions_run.h"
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
#include "formats/scene_text.h"
#include "model/analysis_state.h"
#include "model/batch_fit.h"
#include "model/worker_pool.h"

namespace marquelin::cli {

namespace {

// The figure file's bytes: SVG written from the scene here, PDF and PNG drawn
// by the renderer module from the same counts and fitted numbers (and so the
// same rows).
std::string figureBytes(const FigureData& data, const FigureFit& fit, const CliOptions& options,
                        const std::string& path) {
  if (isSvgPath(path)) return SceneToSvg(FigureScene(data, options.figureLayout));
  // A figure of conditions has several tables: the module draws its scene.
  if (!data.conditions.empty())
    return RenderWithModule(hasSuffix(path, ".pdf") ? "scene-pdf" : "scene-png", Analysis, path,
                            SceneRequestText({FigureScene(data, options.figureLayout), options.figureDpi}));
  const std::string request = FigureRequestText({options.figureLayout, fit, options.figureDpi});
  return RenderWithModule(hasSuffix(path, ".pdf") ? "figure-pdf" : "figure-png", Analysis, path, request);
}

}  // namespace

void writeFigureFiles(const CliOptions& options, const SummaryFigure& figure, const std::string* figurePath,
                      const std::string* dataPath, OutputLinks links) {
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

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

void writeFigure(const CliOptions& options) {
  if (!options.figurePath && !options.figureDataPath) return;
  writeFigureFiles(options, FitSummaryFigure(batchEngine(options), inferenceOptions(options)),
                   options.figurePath ? &*options.figurePath : nullptr,
                   options.figureDataPath ? &*options.figureDataPath : nullptr);
}

namespace {

// A table's figure as a worker fitted it: its numbers and its counts (which
// the renderer module reads), or what stopped it.
struct FittedFigure {
  std::optional<SummaryFigure> figure;
  TAnalysisState state;
  std::exception_ptr error;
};

// One table of the folder: its figure name, how it is named in messages, a
// problem that stops it before any fit, and how its counts are loaded.
struct FigureJob {
  std::string name;
  std::string what;
  std::string problem;
  std::function<void(TAnalysisState&)> load;
  std::function<SummaryFigure()> fit;  // a figure not of one table (a group's conditions): fits and builds it
};

// Writes figures into one folder, one per table of counts, each named after
// its table; a name taken twice, or files that would replace a data file, fail
// that table only.
class FigureFolder {
public:
  FigureFolder(const CliOptions& options, std::vector<std::string> inputs)
      : options_(options), dir_(*options.figureDir), inputs_(std::move(inputs)) {}

  // Writes the fitted table's figure and CSV as NAME.<format> and NAME.csv.
  // Failures (the fit's among them) are named after `what` on standard error
  // and counted.
  void write(const std::string& name, const std::string& what, const FittedFigure& fitted) {
    const std::string figurePath = (dir_ / (name + "." + options_.figureFormat)).string();
    const std::string dataPath = (dir_ / (name + ".csv")).string();
    try {
      if (used_.count(name))
        throw MarquelinError("the figure name '" + MessageValue(name) + "' is taken by " + used_[name]);
      for (const std::string& input : inputs_)
        if (sameFile(input, figurePath) || sameFile(input, dataPath))
          throw MarquelinError("the figure's files would replace the data file " + input);
      used_[name] = what;
      if (fitted.error) std::rethrow_exception(fitted.error);
      Analysis = fitted.state;
      // A link planted in the folder is replaced, never written through.
      writeFigureFiles(options_, *fitted.figure, &figurePath, &dataPath, OutputLinks::Replace);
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

// Fits the jobs' tables on the worker pool and writes their figures on this
// thread, in input order, as they finish; progress(k) before job k's files.
void drawFigures(const CliOptions& options, FigureFolder& folder, const std::vector<FigureJob>& jobs,
                 const std::function<void(size_t)>& progress) {
  const BatchEngine engine = batchEngine(options);
  const InferenceOptions inference = inferenceOptions(options);
  const size_t threads =
      options.jobs > 0 ? static_cast<size_t>(options.jobs) : std::max(1u, std::thread::hardware_concurrency());
  const size_t window = std::min<size_t>(std::max<size_t>(jobs.size(), 1), 8 * threads);
  std::vector<FittedFigure> slots(window);
  RunInOrder(
      jobs.size(), options.jobs, window,
      [&](size_t k) {
        FittedFigure& slot = slots[k % window];
        slot.figure.reset();
        slot.error = nullptr;
        if (!jobs[k].problem.empty()) return;
        try {
          Analysis = TAnalysisState{};
          if (jobs[k].fit) {
            slot.figure = jobs[k].fit();
          } else {
            jobs[k].load(Analysis);
            slot.figure = FitSummaryFigure(engine, inference);
          }
          slot.state = Analysis;
        } catch (...) {
          slot.error = std::current_exception();
        }
      },
      [&](size_t k) {
        progress(k);
        const FigureJob& job = jobs[k];
        if (!job.problem.empty()) {
          folder.fail(job.what, job.problem);
        } else {
          folder.write(job.name, job.what, slots[k % window]);
        }
        slots[k % window] = FittedFigure{};
      },
      [](size_t) {});
}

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

  if (options.tablePath && !options.conditionColumn.empty()) {
    // A figure per group of every condition's points and fitted curve.
    const std::string& path = *options.tablePath;
    StudyTable table;
    std::vector<ConditionGroup> groups;
    if (!loadConditions(options, table, groups)) return kExitUsageOrData;
    FigureFolder folder(options, {path});
    std::vector<FigureJob> jobs;
    for (const ConditionGroup& g : groups) {
      FigureJob job;
      job.what = path;
      for (size_t i = 0; i < options.by.size() && i < g.key.size(); ++i)
        job.what += (i ? ", " : ": ") + MessageValue(options.by[i]) + "=" + MessageValue(g.key[i]);
      StudyGroup named;
      named.key = g.key;
      named.line = g.tables.empty() ? 0 : g.tables.front().line;
      try {
        job.name = GroupFigureName(named, path);
      } catch (const MarquelinError& e) {
        job.problem = e.what();
      }
      job.fit = [&options, &table, &g] {
        return conditionsFigure(g, compareGroup(g, table.categories, options), table.categories, options);
      };
      jobs.push_back(std::move(job));
    }
    drawFigures(options, folder, jobs, [](size_t) {});
    return exitStatus(folder.failed(), groups.size(), "groups");
  }

  if (options.tablePath) {
    const std::string& path = *options.tablePath;
    StudyTable table;
    if (!loadTable(options, table)) return kExitUsageOrData;
    FigureFolder folder(options, {path});
    std::vector<FigureJob> jobs;
    for (const StudyGroup& group : table.groups) {
      FigureJob job;
      job.what = path;
      for (size_t i = 0; i < table.keyColumns.size() && i < group.key.size(); ++i)
        job.what += (i ? ", " : ": ") + MessageValue(table.keyColumns[i]) + "=" + MessageValue(group.key[i]);
      try {
        job.name = GroupFigureName(group, path);
      } catch (const MarquelinError& e) {
        job.problem = e.what();
      }
      job.load = [&table, &group](TAnalysisState& state) {
        if (!group.error.empty()) throw MarquelinError(group.error);
        LoadStudyGroup(group, table.categories, state);
      };
      jobs.push_back(std::move(job));
    }
    drawFigures(options, folder, jobs, [](size_t) {});
    return exitStatus(folder.failed(), table.groups.size(), "groups");
  }

  FigureFolder folder(options, options.figureDataPaths);
  const size_t total = options.figureDataPaths.size();
  std::vector<FigureJob> jobs;
  for (const std::string& path : options.figureDataPaths)
    jobs.push_back({FigureFileStem(path), path, "", [&path](TAnalysisState& state) { loadDataFile(path, state); }, {}});
  drawFigures(options, folder, jobs, [&](size_t k) {
    if (total > 1 && !options.quiet) printMessage("[" + std::to_string(k + 1) + "/" + std::to_string(total) + "] " + options.figureDataPaths[k]);
  });
  return exitStatus(folder.failed(), total, "data files");
}

}  // namespace marquelin::cli
