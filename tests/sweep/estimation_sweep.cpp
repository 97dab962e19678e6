// Random count tables through the estimation run, with a bound on objective
// evaluations: every table must end in a whole report free of NaN and
// infinity, or in one of the core's errors with a message. Prints how many
// ended which way; exits 1 when any table ended otherwise.
//
// Tables: N uniform in 2..max-categories; each count is 0 with probability
// 1/4, else log-uniform from 1 to 10^6; fixed seed, so a run is repeatable.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "common/errors.h"
#include "formats/io_error.h"
#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"

namespace {

using namespace marquelin;

// Defaults for a run, each replaced by its command-line option in parseArguments; maxEvaluations
// bounds each single fit, and the run checks it against both fits' counts.
struct Settings {
  int tables = 300;
  int maxCategories = kMaxFittedCategories;
  uint64_t seed = 20240601;
  int64_t maxEvaluations = 100000;
  bool verbose = false;
};

// The text is lowercased first, so "NaN", "-nan", "INF" and "Infinity" all match; any line holding
// the letters "nan" or "inf" in sequence counts.
bool holdsNanOrInf(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

// Keeps no line; notes the first one that holds NaN or Inf.
class CheckingWriter final : public ReportWriter {
public:
  int lines = 0;
  std::string badLine;
  // Every line is counted, so main can compare the total with the report's expected length, but
  // only the first offending line is kept for the message.
  void writeLine(const std::string& line) override {
    if (badLine.empty() && holdsNanOrInf(line)) badLine = line;
    ++lines;
  }
};

// Categories are numbered from 1, noise before signal in each pair: two categories with noise 5,
// 12 and signal 0, 7 print as "2: 5/0 12/7".
std::string tableText(const TAnalysisState& s) {
  std::string text = std::to_string(s.CategoryCount) + ":";
  for (int i = 1; i <= s.CategoryCount; ++i) text += " " + std::to_string(s.NFreq[i]) + "/" + std::to_string(s.SFreq[i]);
  return text;
}

// The checks run in this order and the first class that matches wins; a FloatingPointFault whose
// kind the switch does not name falls on to the later checks and ends as "error: other".
const char* errorKind(const MarquelinError& e) {
  if (dynamic_cast<const DataRefused*>(&e)) return "refused: data";
  if (const auto* f = dynamic_cast<const FloatingPointFault*>(&e)) {
    switch (f->kind()) {
      case FloatingPointFault::Kind::Overflow: return "error: overflow";
      case FloatingPointFault::Kind::DivideByZero: return "error: division by zero";
      case FloatingPointFault::Kind::Invalid: return "error: invalid operation";
    }
  }
  if (const auto* m = dynamic_cast<const MinimizerLimit*>(&e)) {
    return m->kind() == MinimizerLimit::Kind::UnboundedDirection ? "error: no finite estimate"
                                                                  : "error: evaluation limit";
  }
  if (dynamic_cast<const IoError*>(&e)) return "error: input/output";
  return "error: other";
}

// An option that takes a value consumes the next argument; an unknown argument, or such an option
// given last with nothing after it, makes the whole parse fail.
bool parseArguments(int argc, char** argv, Settings& s) {
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool hasValue = k + 1 < argc;
    if (arg == "--tables" && hasValue) s.tables = std::atoi(argv[++k]);
    else if (arg == "--max-categories" && hasValue) s.maxCategories = std::atoi(argv[++k]);
    else if (arg == "--seed" && hasValue) s.seed = std::strtoull(argv[++k], nullptr, 10);
    else if (arg == "--max-evaluations" && hasValue) s.maxEvaluations = std::atoll(argv[++k]);
    else if (arg == "--verbose") s.verbose = true;
    else return false;
  }
  // A non-numeric value reads as 0 through atoi or atoll, so it fails these ranges for tables,
  // categories and evaluations; the seed has no range and takes any number.
  return s.tables > 0 && s.maxCategories >= 2 && s.maxCategories <= kMaxFittedCategories && s.maxEvaluations > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parseArguments(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: estimation_sweep [--tables K] [--max-categories 2..24] [--seed S] "
                 "[--max-evaluations E] [--verbose]\n");
    return 2;
  }
  SetExtendedPrecision();
  // Every table is drawn from this one generator in turn, so the same seed and settings give the
  // same sequence of tables.
  std::mt19937_64 random(settings.seed);
  std::uniform_int_distribution<int> categories(2, settings.maxCategories);
  // A magnitude x gives the count round(10^x), from 1 to 10^6: x = 2.5 gives 316.23, stored as
  // 316.
  std::uniform_real_distribution<double> magnitude(0.0, 6.0);
  std::bernoulli_distribution zero(0.25);

  std::map<std::string, int> outcomes;
  int unsound = 0;
  int64_t mostEvaluations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 1; t <= settings.tables; ++t) {
    // The shared state is reset for each table, so counts in categories above the new n from an
    // earlier, larger table do not remain.
    Analysis = TAnalysisState{};
    const int n = categories(random);
    Analysis.CategoryCount = n;
    for (int i = 1; i <= n; ++i) {
      // The zero draw comes first and a magnitude is drawn only for a nonzero count, so the noise
      // and signal draws of each category interleave on the one generator.
      Analysis.NFreq[i] = zero(random) ? 0 : static_cast<int32_t>(std::lround(std::pow(10.0, magnitude(random))));
      Analysis.SFreq[i] = zero(random) ? 0 : static_cast<int32_t>(std::lround(std::pow(10.0, magnitude(random))));
    }
    // The table's text is taken before the run, for the verbose and UNSOUND lines.
    const std::string table = tableText(Analysis);

    // Each table starts with its fault flags cleared, before its own run.
    ClearFpFaults();
    EstimationOptions options;
    options.limits.maxEvaluations = settings.maxEvaluations;
    EstimationStats stats;
    CheckingWriter report;
    std::string caption;
    std::string outcome;
    std::string problem;
    try {
      // Only the last caption the run passes is kept and checked.
      RunEstimation(report, [&](const std::string& text) { caption = text; }, options, &stats);
      outcome = "report";
      // A whole report has 3n + 6 lines, 18 for n = 4; each later check overwrites the problem, so
      // only the last failed check is printed.
      if (report.lines != 3 * n + 6) problem = "a report of " + std::to_string(report.lines) + " lines";
      if (!report.badLine.empty()) problem = "report line '" + report.badLine + "'";
      if (holdsNanOrInf(caption)) problem = "caption '" + caption + "'";
      if (stats.ne.evaluations > settings.maxEvaluations || stats.eq.evaluations > settings.maxEvaluations)
        problem = "more evaluations than the limit";
      // Only fits that returned a report count toward the largest number of evaluations printed.
      mostEvaluations = std::max({mostEvaluations, stats.ne.evaluations, stats.eq.evaluations});
    } catch (const MarquelinError& e) {
      outcome = errorKind(e);
      // An error counts as an expected ending only when it carries a message and no line written
      // before it held NaN or Inf.
      if (std::strlen(e.what()) == 0) problem = "an error without a message";
      if (!report.badLine.empty()) problem = "report line '" + report.badLine + "' before the error";
      if (settings.verbose) std::printf("table %d (%s): %s\n", t, table.c_str(), e.what());
    } catch (const std::exception& e) {
      outcome = "unexpected exception";
      problem = e.what();
    }
    // The map keeps its outcomes sorted by name, so the summary lists them alphabetically.
    ++outcomes[outcome];
    if (!problem.empty()) {
      ++unsound;
      std::printf("UNSOUND table %d (%s): %s\n", t, table.c_str(), problem.c_str());
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("%d tables, 2 to %d categories, seed %llu, at most %lld evaluations per fit, %.1f s\n",
              settings.tables, settings.maxCategories, static_cast<unsigned long long>(settings.seed),
              static_cast<long long>(settings.maxEvaluations), seconds);
  for (const auto& [outcome, count] : outcomes) std::printf("  %-28s %d\n", outcome.c_str(), count);
  std::printf("  most evaluations of one successful fit: %lld\n", static_cast<long long>(mostEvaluations));
  std::printf("%d passed, %d failed\n", settings.tables - unsound, unsound);
  // Exit 1 when any table was unsound, 0 when none was; bad arguments exit with 2 above.
  return unsound == 0 ? 0 : 1;
}
