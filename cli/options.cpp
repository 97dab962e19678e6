#include "cli/options.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "cli/cli_support.h"
#include "common/errors.h"
#include "formats/figure_scene.h"

namespace marquelin::cli {

const char* const kUsage =
    "Usage: marquelin-fit [options] DATAFILE\n"
    "       marquelin-fit --summary OUT.csv|OUT.json DATAFILE...\n"
    "       marquelin-fit --table STUDY.csv [--by COL,...] [--summary OUT.csv|OUT.json]\n"
    "       marquelin-fit --figure-dir DIR [--figure-format pdf|svg|png] DATAFILE...\n"
    "       marquelin-fit --figure-dir DIR --table STUDY.csv [--by COL,...]\n"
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
    "  --figure FILE           after a successful run, write a figure for papers to\n"
    "                          FILE: ROC (left) and z-ROC (right) with 95% Wilson\n"
    "                          intervals of the points, both fitted models, the\n"
    "                          unequal-variance model's 95% band and a legend;\n"
    "                          PDF, SVG or PNG (300 dpi) by FILE's extension\n"
    "  --figure-data FILE      write every coordinate of that figure to FILE as CSV\n"
    "                          (panel,kind,x,y,x_lower,x_upper,y_lower,y_upper)\n"
    "  --figure-size WxH       the figure's size in cm (default 17x8)\n"
    "  --figure-dir DIR        analyse every DATAFILE and write its figure and the\n"
    "                          figure's CSV to DIR, named after the data file\n"
    "                          (NAME.pdf and NAME.csv); --figure-format svg or png\n"
    "                          for other figure files. With --table, one figure per\n"
    "                          group, named after the group's values (P01_easy)\n"
    "  --format json           write the inference after the fits as JSON to standard\n"
    "                          output instead of the report: each model polished to\n"
    "                          the likelihood's maximum by Newton steps, standard\n"
    "                          errors, Wald and profile-likelihood 95% intervals,\n"
    "                          covariance, AIC, AICc, BIC, the likelihood-ratio test\n"
    "                          of R = 1, goodness of fit, flags; a failed run still\n"
    "                          gets its document with the error\n"
    "  --merge-empty           for the inference only: merge each category that is\n"
    "                          empty in both rows into its neighbour before fitting\n"
    "  --add K                 for the inference only: add K (e.g. 0.5) to every cell\n"
    "                          before fitting; both remedies are off by default and\n"
    "                          named in every output that used them\n"
    "  --summary OUT           analyse every DATAFILE and write one summary to OUT:\n"
    "                          CSV (one row per file and model; a failed file gets\n"
    "                          a row with its error), or JSON when OUT ends in .json\n"
    "  --table FILE            read a study table (CSV) and write its summary: long\n"
    "                          format (columns stimulus, rating and optionally count)\n"
    "                          or wide format (n1..nN, s1..sN, one table per row);\n"
    "                          the summary goes to standard output unless --summary\n"
    "                          names a file\n"
    "  --by COL[,COL...]       fit one table per value of these columns (names as\n"
    "                          the header writes them); they lead the summary's rows\n"
    "  --categories N          the number of rating categories (default: the largest\n"
    "                          rating, or the number of n columns)\n"
    "  --force                 let --summary replace a .txt file that reads as a\n"
    "                          frequency data file (refused otherwise, as a summary\n"
    "                          name forgotten before the data files)\n"
    "  --jobs N                fit N tables at once (default: one per processor);\n"
    "                          the summary is the same for every N\n"
    "  --engine newton|exact   the summary's fits: Newton steps with the exact engine\n"
    "                          where they fail (default), or the report's exact engine\n"
    "  --quiet                 no progress on standard error\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 the analysis failed (in a summary: any file or group\n"
    "failed), 2 a usage error, an output that would replace an input, or a data\n"
    "file or study table that cannot be read.\n"
    "\n"
    "Every output file is written beside its final name and renamed into place\n"
    "when complete: it is either the whole new file or the untouched old one.\n"
    "A frequency data file is read up to 1 MiB, a study table up to 1 GiB.\n";

namespace {

// A whole positive number for an option, or UsageError naming the option.
int wholeNumber(const std::string& option, const std::string& text, int largest) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > largest / 10) {
      value = 0;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (text.empty() || value < 1 || value > largest)
    throw UsageError("option '" + option + "' needs a whole number from 1 to " + std::to_string(largest) + ", not '" +
                     text + "'");
  return value;
}

std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const std::string& item : items)
    if (item.empty()) throw UsageError("option '--by' has an empty column name in '" + text + "'");
  return items;
}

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

bool isFigurePath(const std::string& path) {
  return hasSuffix(path, ".pdf") || hasSuffix(path, ".svg") || hasSuffix(path, ".png");
}

// "WxH" in centimetres, each above 0 and at most 50, with room for the panels.
void parseFigureSize(const std::string& text, CliOptions& options) {
  const size_t x = text.find_first_of("xX");
  auto number = [&](const std::string& part, double& out) {
    char* end = nullptr;
    out = std::strtod(part.c_str(), &end);
    return !part.empty() && *end == '\0' && std::isfinite(out);
  };
  double width = 0, height = 0;
  if (x == std::string::npos || !number(text.substr(0, x), width) || !number(text.substr(x + 1), height))
    throw UsageError("the figure size '" + text + "' is not WxH in centimetres (for example 17x8)");
  if (!(width > 0 && width <= 50 && height > 0 && height <= 50))
    throw UsageError("the figure size '" + text + "' lies outside 0..50 cm");
  try {
    CheckFigureSize(width, height);
  } catch (const MarquelinError& e) {
    throw UsageError(e.what());
  }
  options.figureWidthCm = width;
  options.figureHeightCm = height;
}

// A positive decimal number, the whole text.
long double positiveNumber(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const long double value = text.empty() ? 0 : std::strtold(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || !(value > 0) || value > 1e6L)
    throw UsageError("option '" + option + "' needs a positive number up to 1e6, not '" + text + "'");
  return value;
}

}  // namespace

CliOptions parseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  bool figureSized = false, figureFormatted = false;  // given on the command line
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
    } else if (arg == "--summary" && (k + 1 >= args.size() || args[k + 1].rfind("--", 0) == 0)) {
      options.summaryPath = "-";  // standard output (a study table's summary only)
    } else if ((value = optionValue(args, k, {"--summary"}))) {
      options.summaryPath = *value;
    } else if ((value = optionValue(args, k, {"--figure"}))) {
      options.figurePath = *value;
    } else if ((value = optionValue(args, k, {"--figure-data"}))) {
      options.figureDataPath = *value;
    } else if ((value = optionValue(args, k, {"--figure-dir"}, "a folder name"))) {
      options.figureDir = *value;
    } else if ((value = optionValue(args, k, {"--figure-size"}, "a size WxH in cm"))) {
      parseFigureSize(*value, options);
      figureSized = true;
    } else if ((value = optionValue(args, k, {"--figure-format"}, "a format name"))) {
      if (*value != "pdf" && *value != "svg" && *value != "png")
        throw UsageError("unknown figure format '" + *value + "' (known: pdf, svg, png)");
      options.figureFormat = *value;
      figureFormatted = true;
    } else if ((value = optionValue(args, k, {"--table"}))) {
      options.tablePath = *value;
    } else if ((value = optionValue(args, k, {"--by"}, "column names"))) {
      options.by = commaList(*value);
    } else if ((value = optionValue(args, k, {"--categories"}, "a number"))) {
      options.categories = wholeNumber("--categories", *value, 100);
    } else if ((value = optionValue(args, k, {"--jobs", "-j"}, "a number"))) {
      options.jobs = wholeNumber("--jobs", *value, 1024);
    } else if ((value = optionValue(args, k, {"--engine"}, "an engine name"))) {
      if (*value == "exact") {
        options.exactEngine = true;
      } else if (*value != "newton") {
        throw UsageError("unknown engine '" + *value + "' (known: newton, exact)");
      }
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if ((value = optionValue(args, k, {"--format"}, "a format name"))) {
      if (*value == "json") {
        options.json = true;
      } else if (*value != "report") {
        throw UsageError("unknown format '" + *value + "' (known: report, json)");
      }
    } else if ((value = optionValue(args, k, {"--add"}, "a number"))) {
      options.add = positiveNumber(*value, "--add");
    } else if (arg == "--merge-empty") {
      options.mergeEmpty = true;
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
  if (options.force && !options.summaryPath) throw UsageError("--force needs --summary");
  if (options.reportPath && options.reportPath->empty()) throw UsageError("the report file name is empty");
  if (options.plotPath && options.plotPath->empty()) throw UsageError("the plot file name is empty");
  if (options.zrocPath && options.zrocPath->empty()) throw UsageError("the z-ROC plot file name is empty");
  if (options.figurePath && options.figurePath->empty()) throw UsageError("the figure file name is empty");
  if (options.figureDataPath && options.figureDataPath->empty()) throw UsageError("the figure data file name is empty");
  if (options.figurePath && !isFigurePath(*options.figurePath))
    throw UsageError("the figure file name must end in .pdf, .svg or .png");
  const bool singleFileFigure = options.figurePath || options.figureDataPath;
  if (figureSized && !singleFileFigure && !options.figureDir)
    throw UsageError("--figure-size needs --figure, --figure-data or --figure-dir");
  if (figureFormatted && !options.figureDir) throw UsageError("--figure-format needs --figure-dir");
  const bool singleOnly = options.reportPath || options.plotPath || options.zrocPath || options.json ||
                          options.caption || options.trace;
  if (!options.tablePath && (!options.by.empty() || options.categories != 0))
    throw UsageError("--by and --categories need --table");
  if (options.figureDir) {
    if (options.figureDir->empty()) throw UsageError("the figure folder name is empty");
    if (options.summaryPath || singleOnly || singleFileFigure || options.mergeEmpty || options.add > 0 ||
        options.jobs != 0 || options.quiet || options.exactEngine)
      throw UsageError("--figure-dir takes only --figure-size, --figure-format, --table, --by, --categories and "
                       "data files");
#ifndef MARQUELIN_WITH_PLOT
    if (options.figureFormat != "svg")
      throw UsageError("this build writes figures only as SVG (it was built without Qt)");
#endif
    if (options.tablePath) {
      if (options.tablePath->empty()) throw UsageError("the study table's file name is empty");
      if (!operands.empty()) throw UsageError("--table reads no data file ('" + operands[0] + "')");
      return options;
    }
    if (operands.empty()) throw UsageError("no data file given");
    options.figureDataPaths = operands;
    return options;
  }
  if (options.tablePath) {
    if (options.tablePath->empty()) throw UsageError("the study table's file name is empty");
    if (singleOnly) throw UsageError("--table takes no report, plot, JSON, caption or trace option");
    if (singleFileFigure) throw UsageError("--table takes no --figure or --figure-data option");
    if (!operands.empty()) throw UsageError("--table reads no data file ('" + operands[0] + "')");
    if (!options.summaryPath) options.summaryPath = "-";
    if (options.summaryPath->empty()) throw UsageError("the summary file name is empty");
    return options;
  }
  if (options.summaryPath) {
    if (*options.summaryPath == "-") throw UsageError("option '--summary' needs a file name");
    if (options.summaryPath->empty()) throw UsageError("the summary file name is empty");
    if (singleOnly || singleFileFigure) throw UsageError("--summary takes no other option than the data files");
    if (operands.empty()) throw UsageError("no data file given");
    options.batchPaths = operands;
    return options;
  }
  if ((options.mergeEmpty || options.add > 0) && !options.json)
    throw UsageError("--merge-empty and --add change only the inference: use them with --format json or --summary");
#ifndef MARQUELIN_WITH_PLOT
  for (const auto* path : {&options.plotPath, &options.zrocPath}) {
    if (*path && !isSvgPath(**path)) throw UsageError("this build writes plots only as SVG (it was built without Qt)");
  }
  if (options.figurePath && !isSvgPath(*options.figurePath))
    throw UsageError("this build writes figures only as SVG (it was built without Qt)");
#endif
  if (options.jobs != 0 || options.quiet || options.exactEngine)
    throw UsageError("--jobs, --engine and --quiet need --summary or --table");
  if (operands.empty()) throw UsageError("no data file given");
  if (operands.size() > 1) throw UsageError("more than one data file given ('" + operands[1] + "')");
  options.dataPath = operands[0];
  return options;
}

}  // namespace marquelin::cli
