#include "cli/figure_mode.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "cli/cli_support.h"
#include "cli/renderer.h"
#include "common/errors.h"
#include "formats/figure_scene.h"
#include "formats/freq_file.h"
#include "formats/plot_scene.h"
#include "model/analysis_state.h"
#include "model/estimation.h"

namespace marquelin::cli {

namespace {

// The figure file's bytes: SVG written from the scene here, PDF and PNG drawn
// by the renderer module from the same analysis state (and so the same rows).
std::string figureBytes(const FigureData& data, const CliOptions& options, const std::string& path) {
  if (isSvgPath(path)) return SceneToSvg(FigureScene(data, options.figureWidthCm, options.figureHeightCm));
  char size[64];
  std::snprintf(size, sizeof size, "%.17gx%.17g", options.figureWidthCm, options.figureHeightCm);
  return RenderWithModule(hasSuffix(path, ".pdf") ? "figure-pdf" : "figure-png", Analysis, path, size);
}

// Writes the figure of the analysis state to figurePath and its CSV to
// dataPath, each where given.
void writeFigureFiles(const CliOptions& options, const std::string* figurePath, const std::string* dataPath) {
  const FigureData data = BuildFigureData(Analysis, FigureFitOf(Analysis));
  // A file that cannot be written is named in the message (the module's
  // messages name it already).
  auto write = [](const std::string& path, const std::string& bytes) {
    try {
      writeFileBytes(path, bytes);
    } catch (const std::exception& e) {
      throw MarquelinError(path + ": " + e.what());
    }
  };
  if (dataPath) write(*dataPath, FigureDataCsv(data));
  if (figurePath) write(*figurePath, figureBytes(data, options, *figurePath));
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

std::string figureFileStem(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "figure";
  return name;
}

void writeFigure(const CliOptions& options) {
  if (!options.figurePath && !options.figureDataPath) return;
  writeFigureFiles(options, options.figurePath ? &*options.figurePath : nullptr,
                   options.figureDataPath ? &*options.figureDataPath : nullptr);
}

// The analysis state starts afresh for each file.
int runFigureDir(const CliOptions& options) {
  const std::filesystem::path dir(*options.figureDir);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    printMessage(*options.figureDir + ": the figure folder cannot be created" +
                 (error ? " (" + error.message() + ")" : std::string()));
    return kExitUsageOrData;
  }
  std::map<std::string, std::string> used;  // figure name -> the data file it came from
  size_t failed = 0;
  const size_t total = options.figureDataPaths.size();
  for (size_t k = 0; k < total; ++k) {
    const std::string& path = options.figureDataPaths[k];
    if (total > 1) std::fprintf(stderr, "%s: [%zu/%zu] %s\n", kProgram, k + 1, total, path.c_str());
    const std::string stem = figureFileStem(path);
    const std::string figurePath = (dir / (stem + "." + options.figureFormat)).string();
    const std::string dataPath = (dir / (stem + ".csv")).string();
    try {
      if (used.count(stem)) throw MarquelinError("the figure name '" + stem + "' is taken by " + used[stem]);
      for (const std::string& input : options.figureDataPaths)
        if (sameFile(input, figurePath) || sameFile(input, dataPath))
          throw MarquelinError("the figure's files would replace the data file " + input);
      used[stem] = path;
      Analysis = TAnalysisState{};
      LoadFrequencyFile(path, Analysis);
      DiscardingReportWriter report;
      RunEstimation(report, nullptr);
      writeFigureFiles(options, &figurePath, &dataPath);
    } catch (const std::exception& e) {
      ++failed;
      printMessage(path + ": " + e.what());
    }
  }
  if (failed > 0) {
    printMessage(std::to_string(failed) + " of " + std::to_string(total) + " data files failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
