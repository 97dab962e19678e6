#include "cli/options.h"

#include <initializer_list>

#include "cli/cli_support.h"

namespace marquelin::cli {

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

namespace {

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

}  // namespace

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

}  // namespace marquelin::cli
