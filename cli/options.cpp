/*
 * Holds the help text and turns the argument list into CliOptions. A single pass sorts each
 * argument into an operand or an option, with "--" ending the options. Each option's value is
 * parsed and range-checked when it is met, and a repeated option usually replaces the earlier
 * value. After the pass, cross-checks in a fixed order pick the mode and reject options that mode
 * does not take. The mode branches return early in this order: figure folder, group fit, study
 * table, file summary, then the single-file run, and each one fills its own operand field. Every
 * rejection is a UsageError, which the caller turns into exit status 2.
 */
#include "cli/options.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "cli/cli_support.h"
#include "common/errors.h"
#include "formats/figure_scene.h"
#include "model/meta_d.h"
#include "model/joint_fit.h"
#include "model/rating_model.h"

namespace marquelin::cli {

// Printed as it stands by --help; the ranges it gives for --figure-dpi (72 to 1200), --quadrature
// (1 to 15) and --figure-size (up to 50 cm) are the ones parseArguments enforces.
const char* const kUsage =
    "Usage: marquelin-fit [options] DATAFILE\n"
    "       marquelin-fit --summary OUT.csv|OUT.json DATAFILE...\n"
    "       marquelin-fit --table STUDY.csv [--by COL,...] [--summary OUT.csv|OUT.json]\n"
    "       marquelin-fit --table STUDY.csv --group COL [--conditions COL] [--by COL,...]\n"
    "                     [--models uv,ev] [--random LIST] [--random-covariance full|diagonal]\n"
    "                     [--quadrature N] --group-summary OUT.json|OUT.csv\n"
    "       marquelin-fit --table STUDY.csv --conditions COL [--by COL,...] [--share LIST]\n"
    "                     [--test LIST] [--case COL] [--comparisons OUT.csv|OUT.json]\n"
    "                     [--summary OUT.csv|OUT.json] [--figure FILE]\n"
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
    "                          FILE: ROC and z-ROC with 95% Wilson intervals of the\n"
    "                          points, both fitted models as the summary fits them,\n"
    "                          the unequal-variance model's 95% band and a legend;\n"
    "                          PDF, SVG or PNG by FILE's extension. With --models,\n"
    "                          the chosen models' curves, each in its own colour\n"
    "                          and dashes, named with their AIC, the band on uv\n"
    "                          (or the first model); --models meta-d alone: the\n"
    "                          type-2 ROC of each response side, with the curves\n"
    "                          at meta-d' and of the ideal observer (meta-d' = d1)\n"
    "  --figure-data FILE      write every coordinate of that figure to FILE as CSV\n"
    "                          (panel,kind,x,y,x_lower,x_upper,y_lower,y_upper)\n"
    "  --figure-size WxH       the figure's size in cm (default 17x8, the panels side\n"
    "                          by side; taller than wide, one above the other), or\n"
    "                          'column' for one journal column, 8.5 cm wide\n"
    "  --figure-panels roc|zroc|both\n"
    "                          the panels drawn (default both); one panel's default\n"
    "                          size is a column's, 8.5x8\n"
    "  --figure-letters        letter the panels A and B\n"
    "  --figure-dpi N          a PNG figure's resolution, 72 to 1200 (default 300)\n"
    "  --figure-dir DIR        analyse every DATAFILE and write its figure and the\n"
    "                          figure's CSV to DIR, named after the data file\n"
    "                          (NAME.pdf and NAME.csv); --figure-format svg or png\n"
    "                          for other figure files. With --table, one figure per\n"
    "                          group, named after the group's values (P01_easy).\n"
    "                          --merge-empty, --add, --engine and --models as for\n"
    "                          a summary\n"
    "  --format json           write the inference after the fits as JSON to standard\n"
    "                          output instead of the report: each model polished to\n"
    "                          the likelihood's maximum by Newton steps, standard\n"
    "                          errors, Wald and profile-likelihood 95% intervals,\n"
    "                          covariance, AIC, AICc, BIC, the likelihood-ratio test\n"
    "                          of R = 1, goodness of fit, flags; a failed run still\n"
    "                          gets its document with the error\n"
    "  --no-profile            --format json, --summary and --table without the\n"
    "                          profile-likelihood intervals (about twice as fast);\n"
    "                          each model's notes say they were not computed\n"
    "  --models LIST           the models of --format json, --summary, --table and\n"
    "                          the figures, comma-separated, or all (the default\n"
    "                          uv,ev). With G_N, G_S the noise and signal rows'\n"
    "                          cumulative probabilities at criterion x:\n"
    "                          uv, ev: G_N = Phi(x), G_S = Phi((x - d') / R), R = 1\n"
    "                            for ev; area Phi(d' / sqrt(1 + R^2));\n"
    "                          dpsd: recollection Ro sends signal items to category\n"
    "                            N: G_S = (1 - Ro) Phi(x - F); area\n"
    "                            Ro + (1 - Ro) Phi(F / sqrt 2);\n"
    "                          dpsd-rn: also noise items to category 1 with\n"
    "                            probability Rn: G_N = Rn + (1 - Rn) Phi(x); area\n"
    "                            Rn + (1 - Rn) [Ro + (1 - Ro) Phi(F / sqrt 2)];\n"
    "                          dpsd-uv: familiarity N(F, sigma_F^2); area\n"
    "                            Ro + (1 - Ro) Phi(F / sqrt(1 + sigma_F^2));\n"
    "                          mixture: signal items attended with probability\n"
    "                            lambda: G_S = lambda Phi(x - d') + (1 - lambda)\n"
    "                            Phi(x); area lambda Phi(d'/sqrt 2) + (1-lambda)/2;\n"
    "                          proper: the proper binormal model, d_a >= 0 and\n"
    "                            c_proper in (-1, 1) (c = (b - 1)/(b + 1), b the\n"
    "                            z-ROC slope), criteria on its decision axis;\n"
    "                            area Phi(d_a / sqrt 2) + 2 Phi2(-d_a / sqrt 2, 0;\n"
    "                            -(1 - c^2)/(1 + c^2)).\n"
    "                          Other lists add each model's parameters, its area\n"
    "                          (with Wald and profile intervals), parameters on\n"
    "                          a bound, likelihood-ratio tests of nested models\n"
    "                          (ev in uv, dpsd, mixture, proper; dpsd in dpsd-rn,\n"
    "                          dpsd-uv) and AIC, AICc, BIC, delta AIC and weights;\n"
    "                          meta-d (not in all): meta-d' of the confidence\n"
    "                          ratings (an even N, categories 1..N/2 the noise\n"
    "                          responses), with d1, type1_c, m_ratio and m_diff\n"
    "  --conditions COL        with --table: compare the conditions named by COL,\n"
    "                          fitting each group's condition tables as one model\n"
    "                          per group (--by names the other grouping columns);\n"
    "                          the summary gets a row per group, condition and model;\n"
    "                          --figure (one group) and --figure-dir draw every\n"
    "                          condition's points and curve of the first model\n"
    "  --share LIST            what the conditions share: criteria (the default),\n"
    "                          noise (one noise row, given in rows whose condition\n"
    "                          is empty; implies criteria), none, or any model\n"
    "                          parameter (d_prime, R, F, sigma_F, Ro, Rn, lambda);\n"
    "                          a name a model lacks is skipped for that model\n"
    "  --shared-noise VALUE    the shared noise rows hold VALUE in the condition\n"
    "                          column (implies --share noise)\n"
    "  --test LIST             likelihood-ratio tests of equality across conditions\n"
    "                          (parameters or area; default: each model's d_prime\n"
    "                          or F, and area), with the difference of two\n"
    "                          conditions, its SE and interval\n"
    "  --comparisons FILE      write the tests (FILE.csv or FILE.json)\n"
    "  --case COL              with --conditions on a trial-level table (one row\n"
    "                          per trial, no count column): COL names the case,\n"
    "                          rated once in each of two conditions; the empirical\n"
    "                          areas get DeLong's paired test\n"
    "  --merge-empty           for the inference and the figures (the default): fit\n"
    "                          a table whose categories are empty in both rows\n"
    "                          with them merged; every other number keeps its SE\n"
    "                          and intervals, and a removed criterion keeps its\n"
    "                          column (-Inf/Inf at an end, its neighbour's value\n"
    "                          inside)\n"
    "  --keep-empty            fit such categories as they are (their criteria run\n"
    "                          off to a boundary and the intervals are withheld)\n"
    "  --add K                 for the inference and the figures only: add K (e.g.\n"
    "                          0.5) to every cell before fitting; the remedies are\n"
    "                          named in every output that used them\n"
    "  --summary OUT           analyse every DATAFILE and write one summary to OUT:\n"
    "                          CSV (one row per file and model; a failed file gets\n"
    "                          a row with its error), or JSON when OUT ends in .json\n"
    "  --table FILE            read a study table (CSV) and write its summary: long\n"
    "                          format (columns stimulus, rating and optionally count)\n"
    "                          or wide format (n1..nN, s1..sN, one table per row);\n"
    "                          the summary goes to standard output unless --summary\n"
    "                          names a file\n"
    "  --group COL             fit one hierarchical model of the whole study: COL\n"
    "                          names the participant; the group's d', R and criteria\n"
    "                          with their spread over participants, by maximum\n"
    "                          likelihood (--by: one group fit per value)\n"
    "  --conditions COL        the group's d' per value of COL\n"
    "  --random LIST           the random effects: d_prime, R, criteria (default all\n"
    "                          three for uv, d_prime,criteria for ev);\n"
    "                          d_prime_by_condition: a random d' in each condition\n"
    "  --random-covariance full|diagonal\n"
    "                          correlated random effects (default) or independent\n"
    "  --quadrature N          1 (default): Laplace's method; 2 to 15: adaptive\n"
    "                          Gauss-Hermite quadrature with N nodes per effect\n"
    "  --group-summary FILE    write the group fits to FILE (.json, else CSV)\n"
    "  --by COL[,COL...]       fit one table per value of these columns (names as\n"
    "                          the header writes them); they lead the summary's rows\n"
    "  --categories N          the number of rating categories (default: the largest\n"
    "                          rating, or the number of n columns); a rating above\n"
    "                          every other group's largest fails its own group\n"
    "  --stimulus COL, --rating COL, --count COL\n"
    "                          name a long table's columns (default: stimulus,\n"
    "                          rating, and count, n, freq, frequency, counts or\n"
    "                          weight for the count, in any case)\n"
    "  --trials                each row of a long table is one trial (needed when\n"
    "                          there is no count column but a column of whole\n"
    "                          numbers that could be one)\n"
    "  --noise-values V,...    the stimulus values of noise trials (default\n"
    "                          noise,n,0), compared in any case\n"
    "  --signal-values V,...   the stimulus values of signal trials (default\n"
    "                          signal,s,1), compared in any case\n"
    "  --reverse               the table's rating 1 is the surest \"signal\"\n"
    "  --separator SEP         the table's field separator: , ; or tab (default:\n"
    "                          the one its header line uses)\n"
    "  --force                 let --summary replace a .txt file that reads as a\n"
    "                          frequency data file (refused otherwise, as a summary\n"
    "                          name forgotten before the data files)\n"
    "  --jobs N                fit N tables at once (default: one per processor);\n"
    "                          the summary and the figures are the same for every N\n"
    "  --engine newton|exact   the summary's fits: Newton steps with the exact engine\n"
    "                          where they fail (default), or the report's exact engine\n"
    "  --quiet                 no progress on standard error\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 the analysis failed (refused data such as a row with\n"
    "no trial or a negative count, a fault in a fit, an output that cannot be\n"
    "written; in a summary: any file or group failed), 2 a usage error, an output\n"
    "that would replace an input, or a data file or study table that cannot be\n"
    "read (missing, not a regular file, above its size cap, a token that is not\n"
    "integer text, a count of categories outside 1..24, a column missing or\n"
    "ambiguous).\n"
    "\n"
    "A summary row's status is ok (every number present, at an interior maximum),\n"
    "flagged (numbers that flag_text or error qualify: an estimate at a bound or\n"
    "not identified, intervals withheld) or failed (no numbers; see error).\n"
    "\n"
    "Every output file is written beside its final name and renamed into place\n"
    "when complete: it is either the whole new file or the untouched old one.\n"
    "A frequency data file is read up to 1 MiB, a study table up to 1 GiB.\n";

namespace {

// A whole positive number for an option, or UsageError naming the option.
int wholeNumber(const std::string& option, const std::string& text, int largest) {
  // Digits accumulate left to right; value stays 0 for any text that is rejected, so that a single
  // range test below covers every failure.
  int value = 0;
  for (char c : text) {
    // A non-digit, or a value already above largest / 10, zeroes the value and stops. With largest
    // 1200, "1201" reaches 1201 and fails below, while "12000" stops at 1200 > 120 before value *
    // 10 can overflow int.
    if (c < '0' || c > '9' || value > largest / 10) {
      value = 0;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // This also catches "0", "00", and a leading '+' or '-', which are non-digits. Leading zeros
  // pass, so "007" gives 7.
  if (text.empty() || value < 1 || value > largest)
    throw UsageError("option '" + option + "' needs a whole number from 1 to " + std::to_string(largest) + ", not '" +
                     text + "'");
  return value;
}

// The model parameters' names in the outputs, over every model.
std::vector<std::string> allParameterNames() {
  // Names are kept in AllModels order with duplicates dropped, so a name used by several models
  // appears once, at its first model's place.
  std::vector<std::string> names;
  for (const SdtModel* model : AllModels())
    for (const ModelParameter& p : model->parameters())
      if (std::find(names.begin(), names.end(), OutputName(p)) == names.end()) names.push_back(OutputName(p));
  return names;
}

// Rebuilds the name list on every call; it is called only while --share and --test lists are
// checked.
bool knownParameter(const std::string& name) {
  const std::vector<std::string> names = allParameterNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The comma-separated list quoted in the --share and --test error messages.
std::string parameterNames() {
  std::string text;
  for (const std::string& name : allParameterNames()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Splits on every comma and does not trim spaces. Empty text, "a,,b" and a leading or trailing
// comma all yield an empty item and a UsageError.
std::vector<std::string> commaList(const std::string& text, const std::string& option = "--by") {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // On the last item comma is npos, so comma - start wraps to a huge count and substr takes the
    // rest of the text.
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const std::string& item : items)
    if (item.empty()) throw UsageError("option '" + option + "' has an empty " + (option == "--by" ? "column name" : "value") + " in '" + text + "'");
  return items;
}

// The value of an option with a value, given as "NAME VALUE" or "--long=VALUE"
// for any of its names; advances k past a separate value. Nothing when args[k]
// is not this option.
std::optional<std::string> optionValue(const std::vector<std::string>& args, size_t& k,
                                       std::initializer_list<const char*> names, const char* what = "a file name") {
  // A separate value is taken as it stands even if it starts with '-', so "--by -x" gives the
  // column "-x".
  const std::string& arg = args[k];
  // Each name is copied from its const char* so the string concatenations below work.
  for (const std::string name : names) {
    if (arg == name) {
      // A value-taking option at the end of the list throws here; otherwise it would fall through
      // and be reported as an unknown option.
      if (k + 1 >= args.size()) throw UsageError("option '" + arg + "' needs " + what);
      return args[++k];
    }
    // rfind(x, 0) == 0 is a prefix test. The "=" form exists only for long names, and requiring
    // the '=' keeps "--figure-data=F" from matching "--figure".
    if (name.rfind("--", 0) == 0 && arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

// meta-d' draws a figure of its own, the type-2 ROC of each response side,
// on two panels that are no ROC and z-ROC.
void checkFigureModels(const CliOptions& options) {
  // Models are checked here only when some figure is asked for and meta-d is among them; any other
  // model list passes.
  const bool figure = options.figurePath || options.figureDataPath || options.figureDir;
  const auto& models = options.models;
  if (!figure || std::find(models.begin(), models.end(), kMetaDName) == models.end()) return;
  if (models.size() > 1)
    throw UsageError("meta-d has a figure of its own (the type-2 ROC of each response side): give --models meta-d "
                     "alone for a figure");
  // Panels other than Both would drop a response side from the meta-d figure.
  if (options.figureLayout.panels != FigurePanels::Both)
    throw UsageError("--figure-panels chooses between ROC and z-ROC: the meta-d figure draws both response sides");
}

// Only these three extensions pass; the figure's format is later chosen from the extension.
bool isFigurePath(const std::string& path) {
  return hasSuffix(path, ".pdf") || hasSuffix(path, ".svg") || hasSuffix(path, ".png");
}

// "WxH" in centimetres, each above 0 and at most 50 (the room for the panels
// is checked once they are known).
void parseFigureSize(const std::string& text, CliOptions& options) {
  // The first x or X splits the text, so "17x8" gives width 17 and height 8.
  const size_t x = text.find_first_of("xX");
  auto number = [&](const std::string& part, double& out) {
    char* end = nullptr;
    out = std::strtod(part.c_str(), &end);
    // strtod must consume the whole part, so "17cmx8", "x8" and "17x" fail; nan and inf fail the
    // isfinite test.
    return !part.empty() && *end == '\0' && std::isfinite(out);
  };
  double width = 0, height = 0;
  if (x == std::string::npos || !number(text.substr(0, x), width) || !number(text.substr(x + 1), height))
    throw UsageError("the figure size '" + text + "' is not WxH in centimetres (for example 17x8)");
  // The upper limit includes its bound: "50x50" passes, while "0x8" and "51x8" fail. Whether the
  // panels fit is left to CheckFigureSize in parseArguments.
  if (!(width > 0 && width <= 50 && height > 0 && height <= 50))
    throw UsageError("the figure size '" + text + "' lies outside 0..50 cm");
  options.figureLayout.widthCm = width;
  options.figureLayout.heightCm = height;
}

// Only A to Z are changed, which is enough for the case-insensitive comparison of noise and signal
// values.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A positive decimal number, the whole text.
long double positiveNumber(const std::string& text, const std::string& option) {
  char* end = nullptr;
  // strtold is not called for empty text, and the empty test on the next line short-circuits
  // before end, still null, would be read.
  const long double value = text.empty() ? 0 : std::strtold(text.c_str(), &end);
  // The accepted range is (0, 1e6]: "0.5" passes, while "0", "-1", "1e7", "nan" and "0.5x" fail.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || !(value > 0) || value > 1e6L)
    throw UsageError("option '" + option + "' needs a positive number up to 1e6, not '" + text + "'");
  return value;
}

// "uv,mixture" or "all" as short model names; the default list uv,ev is empty.
std::vector<std::string> modelList(const std::string& text) {
  std::vector<std::string> names;
  // "all" takes every model's short name in AllModels order; meta-d is never added this way.
  if (text == "all") {
    for (const SdtModel* model : AllModels()) names.push_back(model->shortName());
  } else {
    size_t start = 0;
    for (;;) {
      const size_t comma = text.find(',', start);
      const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (name.empty()) throw UsageError("option '--models' has an empty model name in '" + text + "'");
      // A name must be a known model or meta-d; the message lists every model's short name so the
      // user sees the choices.
      if (!FindModel(name) && name != kMetaDName) {
        std::string known;
        for (const SdtModel* model : AllModels()) known += (known.empty() ? "" : ", ") + model->shortName();
        throw UsageError("unknown model '" + name + "' in '--models' (known: " + known + ", " + kMetaDName + ", or all)");
      }
      // Duplicates are dropped and the first order is kept, so "uv,uv,ev" becomes uv,ev and is
      // then cleared.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Only the exact order uv,ev is cleared. "ev,uv" stays as given, so ev is the first model that a
  // figure of conditions draws, and "uv" alone stays as {"uv"}.
  if (names == std::vector<std::string>{"uv", "ev"}) names.clear();
  return names;
}

}  // namespace

CliOptions parseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  // These flags record what the command line gave, because the options themselves cannot tell a
  // default from an explicit value.
  bool figureSized = false, figureFormatted = false;  // given on the command line
  bool mergeChosen = false;                           // --merge-empty or --keep-empty given
  // figureColumn marks --figure-size column, whose size is filled in only after the panels are
  // known.
  bool figureColumn = false, figureDrawn = false, figureDpiGiven = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // Empty strings and a lone "-" count as operands, and after "--" every argument does, even one
    // that starts with '-'.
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
      // Only the last --figure-size counts; "column" leaves the size to be derived from the panels
      // after the loop.
      figureColumn = *value == "column";
      if (!figureColumn) parseFigureSize(*value, options);
      figureSized = true;
    } else if ((value = optionValue(args, k, {"--figure-panels"}, "roc, zroc or both"))) {
      if (*value == "both") options.figureLayout.panels = FigurePanels::Both;
      else if (*value == "roc") options.figureLayout.panels = FigurePanels::Roc;
      else if (*value == "zroc") options.figureLayout.panels = FigurePanels::ZRoc;
      else throw UsageError("unknown figure panels '" + *value + "' (known: roc, zroc, both)");
      figureDrawn = true;
    } else if (arg == "--figure-letters") {
      options.figureLayout.letters = true;
      figureDrawn = true;
    } else if ((value = optionValue(args, k, {"--figure-dpi"}, "a number"))) {
      // wholeNumber caps the value at 1200, and the check on the next line adds the lower bound of
      // 72.
      options.figureDpi = wholeNumber("--figure-dpi", *value, 1200);
      if (options.figureDpi < 72) throw UsageError("option '--figure-dpi' needs a resolution from 72 to 1200, not '" + *value + "'");
      figureDpiGiven = true;
    } else if ((value = optionValue(args, k, {"--figure-format"}, "a format name"))) {
      if (*value != "pdf" && *value != "svg" && *value != "png")
        throw UsageError("unknown figure format '" + *value + "' (known: pdf, svg, png)");
      options.figureFormat = *value;
      figureFormatted = true;
    } else if ((value = optionValue(args, k, {"--table"}))) {
      options.tablePath = *value;
    } else if ((value = optionValue(args, k, {"--by"}, "column names"))) {
      // Each --by replaces the earlier list rather than adding to it.
      options.by = commaList(*value);
    } else if ((value = optionValue(args, k, {"--categories"}, "a number"))) {
      options.categories = wholeNumber("--categories", *value, 100);
    } else if ((value = optionValue(args, k, {"--stimulus"}, "a column name"))) {
      options.stimulusColumn = *value;
    } else if ((value = optionValue(args, k, {"--rating"}, "a column name"))) {
      options.ratingColumn = *value;
    } else if ((value = optionValue(args, k, {"--count"}, "a column name"))) {
      options.countColumn = *value;
    } else if (arg == "--trials") {
      options.trials = true;
    } else if ((value = optionValue(args, k, {"--noise-values"}, "values"))) {
      options.noiseValues = commaList(*value, "--noise-values");
    } else if ((value = optionValue(args, k, {"--signal-values"}, "values"))) {
      options.signalValues = commaList(*value, "--signal-values");
    } else if (arg == "--reverse") {
      options.reverse = true;
    } else if ((value = optionValue(args, k, {"--separator"}, "a separator"))) {
      if (*value == "," || *value == ";") {
        // A one-character separator is stored as that character; "tab" also accepts a literal tab
        // or the two characters \t. A value of 0 means none was given.
        options.separator = (*value)[0];
      } else if (*value == "tab" || *value == "\t" || *value == "\\t") {
        options.separator = '\t';
      } else {
        throw UsageError("unknown separator '" + *value + "' (known: , ; tab)");
      }
    } else if ((value = optionValue(args, k, {"--jobs", "-j"}, "a number"))) {
      // Accepts 1 to 1024; when the option is absent jobs stays 0, which drawFigures in the figure
      // mode reads as one thread per hardware thread.
      options.jobs = wholeNumber("--jobs", *value, 1024);
    } else if ((value = optionValue(args, k, {"--engine"}, "an engine name"))) {
      if (*value == "exact") {
        // "newton" leaves exactEngine at its default, so naming it changes nothing but is
        // accepted.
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
        // "report" leaves json unset, which is the default output.
        options.json = true;
      } else if (*value != "report") {
        throw UsageError("unknown format '" + *value + "' (known: report, json)");
      }
    } else if ((value = optionValue(args, k, {"--add"}, "a number"))) {
      options.add = positiveNumber(*value, "--add");
    } else if ((value = optionValue(args, k, {"--models"}, "a list of models"))) {
      options.models = modelList(*value);
    } else if ((value = optionValue(args, k, {"--conditions"}, "a column name"))) {
      if (value->empty()) throw UsageError("option '--conditions' has an empty column name");
      options.conditionColumn = *value;
    } else if ((value = optionValue(args, k, {"--share"}, "a list"))) {
      // share is an optional, so any --share list, even "none", counts as given for the
      // --conditions check after the loop.
      options.share = commaList(*value, "--share");
      for (const std::string& item : *options.share)
        if (item != "criteria" && item != "noise" && item != "none" && !knownParameter(item))
          throw UsageError("unknown item '" + item + "' in '--share' (known: criteria, noise, none, " + parameterNames() + ")");
    } else if ((value = optionValue(args, k, {"--shared-noise"}, "a condition value"))) {
      options.sharedNoiseValue = *value;
    } else if ((value = optionValue(args, k, {"--test"}, "a list"))) {
      options.tests = commaList(*value, "--test");
      for (const std::string& item : options.tests)
        if (item != "area" && !knownParameter(item))
          throw UsageError("unknown test '" + item + "' in '--test' (known: area, " + parameterNames() + ")");
    } else if ((value = optionValue(args, k, {"--case"}, "a column name"))) {
      if (value->empty()) throw UsageError("option '--case' has an empty column name");
      options.caseColumn = *value;
    } else if ((value = optionValue(args, k, {"--comparisons"}, "a file name"))) {
      if (!hasSuffix(*value, ".csv") && !hasSuffix(*value, ".json"))
        throw UsageError("the comparisons file name must end in .csv or .json");
      options.comparisonsPath = *value;
    } else if ((value = optionValue(args, k, {"--group"}, "a column name"))) {
      options.groupColumn = *value;
    } else if ((value = optionValue(args, k, {"--random"}, "a list of random effects"))) {
      // Unlike commaList for --by, an empty item here is reported as an empty value.
      options.randomEffects = commaList(*value, "--random");
      bool dPrime = false;
      for (const std::string& effect : options.randomEffects) {
        if (effect != "d_prime" && effect != "d_prime_by_condition" && effect != "R" && effect != "criteria")
          throw UsageError("unknown random effect '" + effect +
                           "' in '--random' (known: d_prime, d_prime_by_condition, R, criteria)");
        // std::exchange returns the flag's old value and sets it, so the first name starting with
        // d_prime passes and any second one throws, d_prime repeated included.
        if (effect.starts_with("d_prime") && std::exchange(dPrime, true))
          throw UsageError("'--random' takes d_prime or d_prime_by_condition, not both");
      }
    } else if ((value = optionValue(args, k, {"--random-covariance"}, "full or diagonal"))) {
      if (*value == "diagonal") options.randomDiagonal = true;
      else if (*value != "full") throw UsageError("unknown covariance '" + *value + "' (known: full, diagonal)");
    } else if ((value = optionValue(args, k, {"--quadrature"}, "a number"))) {
      // wholeNumber already refuses values below 1, so the check on the next line is never reached
      // with a lower value.
      options.quadrature = wholeNumber("--quadrature", *value, 15);
      if (options.quadrature < 1) throw UsageError("option '--quadrature' needs 1 to 15 nodes, not '" + *value + "'");
    } else if ((value = optionValue(args, k, {"--group-summary"}))) {
      options.groupSummaryPath = *value;
    } else if (arg == "--merge-empty") {
      // When both --merge-empty and --keep-empty are given, the later one wins; mergeChosen
      // records that either was given.
      options.mergeEmpty = true;
      mergeChosen = true;
    } else if (arg == "--keep-empty") {
      options.mergeEmpty = false;
      mergeChosen = true;
    } else if (arg == "--no-profile") {
      options.profile = false;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--caption") {
      options.caption = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      // This includes unlisted short forms such as "-x"; only "-o", "-j", "-q" and "-h" are known.
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  // --help and --version skip every check below, though an unknown option or a bad value has
  // already thrown in the loop.
  if (options.help || options.version) return options;
  // --force is allowed only with --summary, whose handling elsewhere it changes.
  if (options.force && !options.summaryPath) throw UsageError("--force needs --summary");
  if (options.reportPath && options.reportPath->empty()) throw UsageError("the report file name is empty");
  if (options.plotPath && options.plotPath->empty()) throw UsageError("the plot file name is empty");
  if (options.zrocPath && options.zrocPath->empty()) throw UsageError("the z-ROC plot file name is empty");
  if (options.figurePath && options.figurePath->empty()) throw UsageError("the figure file name is empty");
  if (options.figureDataPath && options.figureDataPath->empty()) throw UsageError("the figure data file name is empty");
  // Only a --figure name needs one of these extensions; --figure-data takes any name.
  if (options.figurePath && !isFigurePath(*options.figurePath))
    throw UsageError("the figure file name must end in .pdf, .svg or .png");
  const bool singleFileFigure = options.figurePath || options.figureDataPath;
  // Size, panels, letters, DPI and format options each need an output that uses them, so a
  // mistyped figure option is not silently ignored.
  if (figureSized && !singleFileFigure && !options.figureDir)
    throw UsageError("--figure-size needs --figure, --figure-data or --figure-dir");
  if (figureDrawn && !options.figurePath && !options.figureDir)
    throw UsageError("--figure-panels and --figure-letters need --figure or --figure-dir");
  // DPI is checked against the final figure or folder format, so the order of the options on the
  // command line does not matter.
  if (figureDpiGiven && !(options.figurePath && hasSuffix(*options.figurePath, ".png")) &&
      !(options.figureDir && options.figureFormat == "png"))
    throw UsageError("--figure-dpi needs a PNG figure (--figure FILE.png, or --figure-dir with --figure-format png)");
  if (figureFormatted && !options.figureDir) throw UsageError("--figure-format needs --figure-dir");
  {
    FigureLayout& layout = options.figureLayout;
    // Uses the final panel choice: "--figure-panels roc" without a size gets the one-panel default
    // layout, and "column" gets the column layout for those panels.
    const FigureLayout fitted = figureColumn ? ColumnLayout(layout.panels) : DefaultLayout(layout.panels);
    // An explicit WxH is kept; otherwise both dimensions come from the layout fitted to the
    // panels.
    if (!figureSized || figureColumn) layout.widthCm = fitted.widthCm, layout.heightCm = fitted.heightCm;
    try {
      // Whether the panels fit in the size is checked here, and the failure is rethrown as
      // UsageError so that it exits with status 2 like the other option errors.
      CheckFigureSize(layout);
    } catch (const MarquelinError& e) {
      throw UsageError(e.what());
    }
  }
  // These options belong only to the single-file run; every other mode refuses them.
  const bool singleOnly = options.reportPath || options.plotPath || options.zrocPath || options.json ||
                          options.caption || options.trace;
  // separator != 0 means --separator was given; any of these options needs a study table.
  const bool tableShaping = !options.stimulusColumn.empty() || !options.ratingColumn.empty() ||
                            !options.countColumn.empty() || options.trials || !options.noiseValues.empty() ||
                            !options.signalValues.empty() || options.reverse || options.separator != 0;
  // These options belong to the joint fits of conditions.
  const bool conditionOptions = options.share || options.sharedNoiseValue || !options.tests.empty() ||
                                options.comparisonsPath;
  if (conditionOptions && options.conditionColumn.empty())
    throw UsageError("--share, --shared-noise, --test and --comparisons need --conditions");
  if (!options.caseColumn.empty()) {
    if (options.conditionColumn.empty() || options.groupColumn)
      throw UsageError("--case pairs the cases of two conditions: it needs --table and --conditions (without --group)");
    if (!options.countColumn.empty())
      throw UsageError("--case reads a trial-level table, one row per trial: it takes no --count");
    // A shared noise row can be asked for in two ways, --shared-noise or noise in --share, and
    // both are refused with --case.
    const bool sharedNoise = options.sharedNoiseValue ||
                             (options.share && std::find(options.share->begin(), options.share->end(), "noise") !=
                                                   options.share->end());
    if (sharedNoise)
      throw UsageError("--case pairs cases rated in both conditions, and a shared noise row (--share noise, "
                       "--shared-noise) holds lures rated once: they cannot go together");
  }
  if (!options.conditionColumn.empty() && !options.tablePath) throw UsageError("--conditions needs --table");
  // Checked in every mode before the mode branches, because a figure of conditions draws only the
  // first model of the list.
  if (!options.conditionColumn.empty() && (options.figurePath || options.figureDataPath || options.figureDir) &&
      !options.models.empty() && options.models.front() == kMetaDName)
    throw UsageError("a figure of conditions draws the first model of --models, and meta-d has no such figure");
  if (!options.tablePath && (!options.by.empty() || options.categories != 0 || tableShaping))
    throw UsageError("--by, --categories and the options that read a table's columns need --table");
  if (options.trials && !options.countColumn.empty())
    throw UsageError("--trials and --count contradict each other: with --trials no column counts trials");
  // Values are compared pairwise without regard to case, so "Noise" for noise and "noise" for
  // signal collide.
  for (const std::string& n : options.noiseValues)
    for (const std::string& s : options.signalValues)
      if (lowerAscii(n) == lowerAscii(s))
        throw UsageError("the stimulus value '" + n + "' is given for both noise and signal");
  // This must come before the figure-folder branch, which returns before the group checks further
  // down are reached.
  if (options.figureDir && (options.groupColumn || !options.randomEffects.empty() || options.randomDiagonal ||
                            options.quadrature != 1 || options.groupSummaryPath))
    throw UsageError("--figure-dir draws no group fit: it takes no --group, --random, --random-covariance, "
                     "--quadrature or --group-summary");
  // The figure-folder branch returns early, so --jobs, --quiet, --engine, --models, --add and the
  // merge options are accepted here without the later checks.
  if (options.figureDir) {
    if (options.figureDir->empty()) throw UsageError("the figure folder name is empty");
    if (options.summaryPath || singleOnly || singleFileFigure)
      throw UsageError("--figure-dir takes only the --figure- options, --merge-empty, --keep-empty, --add, --engine, "
                       "--models, --jobs, --quiet, --table, --by, --categories, the options that read a table's "
                       "columns and data files");
#ifndef MARQUELIN_WITH_PLOT
    // This build accepts only svg as the folder's figure format.
    if (options.figureFormat != "svg")
      throw UsageError("this build writes figures only as SVG (it was built without Qt)");
#endif
    checkFigureModels(options);
    // In the figure folder, --conditions only groups the tables: tests and case pairing have no
    // output here.
    if (!options.conditionColumn.empty() && (!options.tests.empty() || options.comparisonsPath || !options.caseColumn.empty()))
      throw UsageError("--figure-dir with --conditions draws the figures only: it takes no --test, --comparisons or "
                       "--case");
    if (options.tablePath) {
      if (options.tablePath->empty()) throw UsageError("the study table's file name is empty");
      if (!operands.empty()) throw UsageError("--table reads no data file ('" + operands[0] + "')");
      // The groups come from the table, so figureDataPaths stays empty.
      return options;
    }
    if (operands.empty()) throw UsageError("no data file given");
    options.figureDataPaths = operands;
    return options;
  }
  // These options shape only the hierarchical fit.
  const bool groupShaping = !options.randomEffects.empty() || options.randomDiagonal || options.quadrature != 1 ||
                            options.groupSummaryPath;
  if (!options.groupColumn && groupShaping)
    throw UsageError("--random, --random-covariance, --quadrature and --group-summary need --group");
  if (options.groupColumn) {
    if (conditionOptions)
      throw UsageError("--group fits the conditions in one group model: --share, --shared-noise, --test and "
                       "--comparisons belong to the joint fits without --group");
    if (!options.tablePath) throw UsageError("--group needs --table");
    if (options.groupColumn->empty()) throw UsageError("option '--group' has an empty column name");
    if (!options.groupSummaryPath) throw UsageError("--group needs --group-summary OUT.json or OUT.csv");
    if (options.groupSummaryPath->empty()) throw UsageError("the group summary file name is empty");
    if (singleOnly || singleFileFigure || options.summaryPath)
      throw UsageError("--group takes no --summary, report, plot, JSON, figure, caption or trace option");
    // An empty list, meaning the default uv,ev, passes this loop.
    for (const std::string& model : options.models)
      if (model != "uv" && model != "ev") throw UsageError("a group fit takes the models uv and ev, not '" + model + "'");
    if (!operands.empty()) throw UsageError("--table reads no data file ('" + operands[0] + "')");
    return options;
  }
  if (options.tablePath) {
    if (options.tablePath->empty()) throw UsageError("the study table's file name is empty");
    if (singleOnly) throw UsageError("--table takes no report, plot, JSON, caption or trace option");
    // With --conditions, --figure draws one group's conditions; without it, a figure per group
    // needs --figure-dir.
    if (singleFileFigure && options.conditionColumn.empty())
      throw UsageError("--table takes --figure and --figure-data only with --conditions (one group's conditions); "
                       "--figure-dir draws a figure per group");
#ifndef MARQUELIN_WITH_PLOT
    if (options.figurePath && !isSvgPath(*options.figurePath))
      throw UsageError("this build writes figures only as SVG (it was built without Qt)");
#endif
    if (!operands.empty()) throw UsageError("--table reads no data file ('" + operands[0] + "')");
    // A study table's summary goes to standard output unless --summary named a file, matching the
    // bare --summary handling in the loop.
    if (!options.summaryPath) options.summaryPath = "-";
    if (options.summaryPath->empty()) throw UsageError("the summary file name is empty");
    return options;
  }
  if (options.summaryPath) {
    // "-" can reach this branch only without --table; a summary of data files needs a real file.
    if (*options.summaryPath == "-") throw UsageError("option '--summary' needs a file name");
    if (options.summaryPath->empty()) throw UsageError("the summary file name is empty");
    if (singleOnly || singleFileFigure) throw UsageError("--summary takes no other option than the data files");
    if (operands.empty()) throw UsageError("no data file given");
    options.batchPaths = operands;
    return options;
  }
  // From here on the run is a single data file, where --models changes only the JSON inference and
  // the figure.
  if (!options.models.empty() && !options.json && !singleFileFigure)
    throw UsageError("--models chooses the models of the inference: use it with --format json, --summary, --table or "
                     "a figure");
  checkFigureModels(options);
  if ((mergeChosen || options.add > 0) && !options.json && !singleFileFigure)
    throw UsageError("--merge-empty, --keep-empty and --add change only the inference and the figures: use them with "
                     "--format json, --summary or a figure");
#ifndef MARQUELIN_WITH_PLOT
  // Both optionals are checked through pointers so that one test covers --plot and --zroc.
  for (const auto* path : {&options.plotPath, &options.zrocPath}) {
    if (*path && !isSvgPath(**path)) throw UsageError("this build writes plots only as SVG (it was built without Qt)");
  }
  if (options.figurePath && !isSvgPath(*options.figurePath))
    throw UsageError("this build writes figures only as SVG (it was built without Qt)");
#endif
  // These options shape only runs over many tables, which the branches above have already returned
  // for.
  if (options.jobs != 0 || options.quiet || options.exactEngine)
    throw UsageError("--jobs, --engine and --quiet need --summary or --table");
  if (operands.empty()) throw UsageError("no data file given");
  // Only the first extra operand is named in the message.
  if (operands.size() > 1) throw UsageError("more than one data file given ('" + operands[1] + "')");
  options.dataPath = operands[0];
  return options;
}

}  // namespace marquelin::cli
