// marquelin-fit: the estimation run without a window. Reads a frequency data
// file, fits both rating models and writes the results report, byte for byte
// as the window program writes it, to standard output or to a file, and on
// request the ROC plot as the result window shows it (PNG) or as SVG, the
// z-ROC plot, and the inference after the fits as JSON. With --summary it
// analyses many data files and writes one CSV or JSON summary.
// Exit status: 0 success; 1 the analysis failed (refused data, a fault in a
// fit, a report that cannot be written; in a batch, any file that failed); 2 a
// usage error or a data file that cannot be read. Messages go to standard
// error, prefixed "marquelin-fit: ".
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "formats/freq_file.h"
#include "common/io_error.h"
#include "formats/plot_scene.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "model/estimation.h"
#include "model/inference.h"
#include "optimizer/UOptNoDiff.h"
#include "optimizer/fp_faults.h"

#ifdef MARQUELIN_WITH_PLOT
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include "result/roc_plot.h"
#include "result/scene_painter.h"
#endif

#ifndef MARQUELIN_VERSION
#define MARQUELIN_VERSION "unknown"
#endif

namespace marquelin {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitAnalysisFailed = 1;
constexpr int kExitUsageOrData = 2;

constexpr const char* kProgram = "marquelin-fit";

const char* const kUsage =
    "Usage: marquelin-fit [options] DATAFILE\n"
    "       marquelin-fit --summary OUT.csv|OUT.json DATAFILE...\n"
    "Fits the unequal-variance and the equal-variance Gaussian rating models to\n"
    "the frequencies of DATAFILE (a frequency data file) and writes the results\n"
    "report, with CR LF line ends, to standard output.\n"
    "\n"
    "Options:\n"
    "  -o FILE, --report FILE  write the report to FILE instead (replaced if it exists)\n"
    "  --trace                 write the minimizer's progress lines to standard error\n"
    "  --caption               write the result window's caption (both AIC values)\n"
    "                          to standard error\n"
    "  --plot FILE             after a successful run, write the ROC plot as the\n"
    "                          result window shows it to FILE (PNG, 500 x 500;\n"
    "                          SVG when FILE ends in .svg)\n"
    "  --zroc FILE             after a successful run, write the z-ROC plot (z of the\n"
    "                          false-alarm rate against z of the hit rate, with the\n"
    "                          fitted lines of slope 1 and 1/R) to FILE (.png or .svg)\n"
    "  --format json           write the inference after the fits (standard errors,\n"
    "                          95% intervals, AIC, AICc, BIC, the likelihood-ratio\n"
    "                          test of R = 1, goodness of fit, flags) as JSON to\n"
    "                          standard output instead of the report\n"
    "  --summary OUT           analyse every DATAFILE and write one summary to OUT:\n"
    "                          CSV (one row per file and model; a failed file gets\n"
    "                          a row with its error), or JSON when OUT ends in .json\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 the analysis failed, 2 a usage error or a data file\n"
    "that cannot be read.\n";

struct CliOptions {
  std::string dataPath;
  std::vector<std::string> batchPaths;    // the data files of a summary
  std::optional<std::string> reportPath;  // standard output when absent
  std::optional<std::string> plotPath;    // no plot when absent
  std::optional<std::string> zrocPath;    // no z-ROC plot when absent
  std::optional<std::string> summaryPath; // batch mode when present
  bool json = false;                      // inference as JSON instead of the report
  bool trace = false;
  bool caption = false;
  bool help = false;
  bool version = false;
};

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

void printMessage(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

bool hasSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = path[path.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

bool isSvgPath(const std::string& path) { return hasSuffix(path, ".svg"); }

// The value of an option with a value, given as "NAME VALUE" or "--long=VALUE"
// for any of its names; advances k past a separate value. Nothing when args[k]
// is not this option.
std::optional<std::string> optionValue(const std::vector<std::string>& args, size_t& k,
                                       std::initializer_list<const char*> names, const char* what = "a file name") {
  const std::string& arg = args[k];
  for (const std::string name : names) {
    if (arg == name) {
      if (k + 1 >= args.size()) throw UsageError("option '" + arg + "' needs " + what);
      return args[++k];
    }
    if (name.rfind("--", 0) == 0 && arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Throws UsageError on anything it does not understand.
CliOptions parseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (std::optional<std::string> value = optionValue(args, k, {"-o", "--report"})) {
      options.reportPath = *value;
    } else if ((value = optionValue(args, k, {"--plot"}))) {
      options.plotPath = *value;
    } else if ((value = optionValue(args, k, {"--zroc"}))) {
      options.zrocPath = *value;
    } else if ((value = optionValue(args, k, {"--summary"}))) {
      options.summaryPath = *value;
    } else if ((value = optionValue(args, k, {"--format"}, "a format name"))) {
      if (*value == "json") {
        options.json = true;
      } else if (*value != "report") {
        throw UsageError("unknown format '" + *value + "' (known: report, json)");
      }
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--caption") {
      options.caption = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (options.help || options.version) return options;
  if (options.reportPath && options.reportPath->empty()) throw UsageError("the report file name is empty");
  if (options.plotPath && options.plotPath->empty()) throw UsageError("the plot file name is empty");
  if (options.zrocPath && options.zrocPath->empty()) throw UsageError("the z-ROC plot file name is empty");
  if (options.summaryPath) {
    if (options.summaryPath->empty()) throw UsageError("the summary file name is empty");
    if (options.reportPath || options.plotPath || options.zrocPath || options.json || options.caption || options.trace)
      throw UsageError("--summary takes no other option than the data files");
    if (operands.empty()) throw UsageError("no data file given");
    options.batchPaths = operands;
    return options;
  }
#ifndef MARQUELIN_WITH_PLOT
  for (const auto* path : {&options.plotPath, &options.zrocPath}) {
    if (*path && !isSvgPath(**path)) throw UsageError("this build writes plots only as SVG (it was built without Qt)");
  }
#endif
  if (operands.empty()) throw UsageError("no data file given");
  if (operands.size() > 1) throw UsageError("more than one data file given ('" + operands[1] + "')");
  options.dataPath = operands[0];
  return options;
}

// Writes bytes to a file it creates or replaces; failures raise IoError like
// the report's.
void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw IoErrorFromErrno(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw IoErrorFromErrno(writeError);
  if (!closed) throw IoErrorFromErrno(errno);
}

#ifdef MARQUELIN_WITH_PLOT
// Qt's GUI application object on its offscreen platform, for drawing PNG
// images; started only when a PNG is asked for, so no display is needed.
class OffscreenQt {
public:
  OffscreenQt() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's start-up notes (a missing runtime folder and the like) are no business of this program's users.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type == QtCriticalMsg || type == QtFatalMsg) printMessage(message.toStdString());
    });
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

private:
  int argc_ = 1;
  char name_[14] = "marquelin-fit";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

std::string encodePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw MarquelinError("the plot cannot be encoded as PNG");
  return std::string(png.constData(), static_cast<size_t>(png.size()));
}
#endif

// The plots of a completed run: SVG from the plot scenes, PNG drawn with Qt
// (the ROC plot pixel for pixel as the result window shows it).
void writePlots(const CliOptions& options) {
#ifdef MARQUELIN_WITH_PLOT
  std::unique_ptr<OffscreenQt> qt;
  const bool needsQt = (options.plotPath && !isSvgPath(*options.plotPath)) ||
                       (options.zrocPath && !isSvgPath(*options.zrocPath));
  if (needsQt) qt = std::make_unique<OffscreenQt>();
#endif
  if (options.plotPath) {
    if (isSvgPath(*options.plotPath)) {
      writeFileBytes(*options.plotPath, SceneToSvg(RocScene(Analysis)));
    } else {
#ifdef MARQUELIN_WITH_PLOT
      writeFileBytes(*options.plotPath, encodePng(RenderRocPlot(Analysis)));
#endif
    }
  }
  if (options.zrocPath) {
    if (isSvgPath(*options.zrocPath)) {
      writeFileBytes(*options.zrocPath, SceneToSvg(ZRocScene(Analysis)));
    } else {
#ifdef MARQUELIN_WITH_PLOT
      writeFileBytes(*options.zrocPath, encodePng(RenderScene(ZRocScene(Analysis))));
#endif
    }
  }
}

void runAnalysis(const CliOptions& options) {
  std::function<void(const std::string&)> setCaption;
  if (options.caption) setCaption = [](const std::string& caption) { std::fprintf(stderr, "%s\n", caption.c_str()); };
  if (options.reportPath) {
    RunEstimationToFile(*options.reportPath, setCaption);
  } else if (options.json) {
    DiscardingReportWriter report;  // standard output carries the JSON
    RunEstimation(report, setCaption);
  } else {
    StreamReportWriter report(stdout);
    RunEstimation(report, setCaption);
    if (std::fflush(stdout) != 0) throw IoErrorFromErrno(errno);
  }
  if (options.json) {
    SummaryEntry entry;
    entry.file = options.dataPath;
    entry.ok = true;
    entry.inference = ComputeInference(Analysis);
    const std::string json = SummaryJson(entry);
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0)
      throw IoErrorFromErrno(errno);
  }
  writePlots(options);
}

// Analyses every data file on its own (the analysis state starts afresh for
// each) and writes one summary; a file that fails gets a row with its error.
int runBatch(const CliOptions& options) {
  std::vector<SummaryEntry> entries;
  size_t failed = 0;
  const size_t total = options.batchPaths.size();
  for (size_t k = 0; k < total; ++k) {
    const std::string& path = options.batchPaths[k];
    if (total > 1) std::fprintf(stderr, "%s: [%zu/%zu] %s\n", kProgram, k + 1, total, path.c_str());
    SummaryEntry entry;
    entry.file = path;
    try {
      Analysis = TAnalysisState{};
      LoadFrequencyFile(path, Analysis);
      DiscardingReportWriter report;
      RunEstimation(report, nullptr);
      entry.inference = ComputeInference(Analysis);
      entry.ok = true;
    } catch (const std::exception& e) {
      entry.error = e.what();
      ++failed;
      printMessage(path + ": " + e.what());
    }
    entries.push_back(std::move(entry));
  }
  try {
    const bool json = hasSuffix(*options.summaryPath, ".json");
    writeFileBytes(*options.summaryPath, json ? SummaryJsonArray(entries) : SummaryCsv(entries));
  } catch (const std::exception& e) {
    printMessage(*options.summaryPath + ": " + e.what());
    return kExitAnalysisFailed;
  }
  if (failed > 0) {
    printMessage(std::to_string(failed) + " of " + std::to_string(total) + " data files failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

int run(const std::vector<std::string>& args) {
  CliOptions options;
  try {
    options = parseArguments(args);
  } catch (const UsageError& e) {
    printMessage(e.what());
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsageOrData;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (options.version) {
    std::printf("%s %s\n", kProgram, MARQUELIN_VERSION);
    return kExitSuccess;
  }

  if (options.summaryPath) return runBatch(options);

  try {
    LoadFrequencyFile(options.dataPath, Analysis);
  } catch (const std::exception& e) {
    printMessage(e.what());
    return kExitUsageOrData;
  }

  if (options.trace) {
    SetOptTraceReceiver([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  }
  try {
    runAnalysis(options);
  } catch (const std::exception& e) {
    std::fflush(stdout);  // the report lines written so far come before the message
    printMessage(e.what());
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace
}  // namespace marquelin

int main(int argc, char** argv) {
  marquelin::SetExtendedPrecision();
  return marquelin::run(std::vector<std::string>(argv + 1, argv + argc));
}
