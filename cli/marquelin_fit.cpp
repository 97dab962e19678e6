// marquelin-fit: the estimation run without a window. Reads a frequency data
// file, fits both rating models and writes the results report, byte for byte
// as the window program writes it, to standard output or to a file, and on
// request the ROC plot as the result window shows it, as a PNG image.
// Exit status: 0 success; 1 the analysis failed (refused data, a fault in a
// fit, a report that cannot be written); 2 a usage error or a data file that
// cannot be read. Messages go to standard error, prefixed "marquelin-fit: ".
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "formats/freq_file.h"
#include "formats/io_error.h"
#include "model/analysis_state.h"
#include "model/estimation.h"
#include "optimizer/UOptNoDiff.h"
#include "optimizer/fp_faults.h"

#ifdef MARQUELIN_WITH_PLOT
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include "result/roc_plot.h"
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
    "                          result window shows it to FILE (PNG, 500 x 500)\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 the analysis failed, 2 a usage error or a data file\n"
    "that cannot be read.\n";

struct CliOptions {
  std::string dataPath;
  std::optional<std::string> reportPath;  // standard output when absent
  std::optional<std::string> plotPath;    // no plot when absent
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
    } else if (arg == "-o" || arg == "--report") {
      if (k + 1 >= args.size()) throw UsageError("option '" + arg + "' needs a file name");
      options.reportPath = args[++k];
    } else if (arg.rfind("--report=", 0) == 0) {
      options.reportPath = arg.substr(9);
    } else if (arg == "--plot") {
      if (k + 1 >= args.size()) throw UsageError("option '" + arg + "' needs a file name");
      options.plotPath = args[++k];
    } else if (arg.rfind("--plot=", 0) == 0) {
      options.plotPath = arg.substr(7);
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
#ifndef MARQUELIN_WITH_PLOT
  if (options.plotPath) throw UsageError("this build draws no plots (it was built without Qt)");
#endif
  if (operands.empty()) throw UsageError("no data file given");
  if (operands.size() > 1) throw UsageError("more than one data file given ('" + operands[1] + "')");
  options.dataPath = operands[0];
  return options;
}

// Fills CategoryCount, NFreq and SFreq from the file. IoError, or
// DataRefused for a count that the file may not set.
void loadFrequencyFile(const std::string& path) {
  FrequencyFileReader reader(path);
  const int32_t count = reader.readCount();
  CheckFileCategoryCount(count);
  Analysis.CategoryCount = count;
  for (int32_t i = 1; i <= count; ++i) {
    const auto [noise, signal] = reader.readCategory();
    Analysis.NFreq[i] = noise;
    Analysis.SFreq[i] = signal;
  }
}

#ifdef MARQUELIN_WITH_PLOT
// Draws the plot of the analysis state and writes it as PNG. Qt runs on its
// offscreen platform, started only here, so no display is needed; a file
// that cannot be written raises IoError like the report.
void writePlot(const std::string& path) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's start-up notes (a missing runtime folder and the like) are no business of this program's users.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) printMessage(message.toStdString());
  });
  int argc = 1;
  char name[] = "marquelin-fit";
  char* argv[] = {name, nullptr};
  const QGuiApplication application(argc, argv);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!RenderRocPlot(Analysis).save(&buffer, "PNG")) throw MarquelinError("the plot cannot be encoded as PNG");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw IoErrorFromErrno(errno);
  const size_t size = static_cast<size_t>(png.size());
  const bool written = std::fwrite(png.constData(), 1, size, file) == size;
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw IoErrorFromErrno(writeError);
  if (!closed) throw IoErrorFromErrno(errno);
}
#endif

void runAnalysis(const CliOptions& options) {
  std::function<void(const std::string&)> setCaption;
  if (options.caption) setCaption = [](const std::string& caption) { std::fprintf(stderr, "%s\n", caption.c_str()); };
  if (options.reportPath) {
    RunEstimationToFile(*options.reportPath, setCaption);
  } else {
    StreamReportWriter report(stdout);
    RunEstimation(report, setCaption);
    if (std::fflush(stdout) != 0) throw IoErrorFromErrno(errno);
  }
#ifdef MARQUELIN_WITH_PLOT
  if (options.plotPath) writePlot(*options.plotPath);
#endif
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

  try {
    loadFrequencyFile(options.dataPath);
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
