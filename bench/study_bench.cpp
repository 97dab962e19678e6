// A study's worth of tables: 200 rating tables with N from 3 to 24, most of
// them 5 or 6 (the mix of a typical study), each fitted with both models and
// the full inference as a summary row needs, by the Newton engine (with its
// fallback) and by the exact engine, on one thread. The counter gives tables
// per second. With --write-mix FOLDER the program writes the same tables as
// frequency data files (for marquelin-fit --summary) and as a long study table
// (for the R yardstick), and exits. With --compare-routes it compares the
// inference with the Gaussian models' fits in double precision against the
// same in Extended throughout on the same tables, and exits.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "formats/summary.h"
#include "model/batch_fit.h"
#include "model/inference.h"
#include "model/rating_model.h"

namespace {

using namespace marquelin;

struct Table {
  int N = 0;
  std::vector<int32_t> noise, signal;
};

// A fixed generator (64-bit LCG, Box-Muller), so every machine fits the same tables.
class Random {
public:
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return ((state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  double gaussian() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

private:
  uint64_t state_ = 20261217;
};

std::vector<Table> studyMix() {
  constexpr int kTables = 200;
  Random random;
  std::vector<Table> tables;
  for (int t = 0; t < kTables; ++t) {
    Table table;
    const double pick = random.uniform();
    table.N = pick < 0.3 ? 5 : pick < 0.6 ? 6 : 3 + static_cast<int>(random.uniform() * 22);
    const double dPrime = 0.5 + 2 * random.uniform(), R = 0.7 + 0.9 * random.uniform();
    std::vector<double> criteria;
    for (int j = 1; j < table.N; ++j)
      criteria.push_back(-1 + (dPrime + 2) * j / table.N + 0.1 * random.gaussian());
    table.noise.assign(table.N, 0);
    table.signal.assign(table.N, 0);
    for (const bool signal : {false, true}) {
      const int trials = 60 + static_cast<int>(random.uniform() * 90);
      for (int k = 0; k < trials; ++k) {
        const double x = signal ? dPrime + R * random.gaussian() : random.gaussian();
        int category = 0;
        for (double c : criteria) category += x > c;
        (signal ? table.signal : table.noise)[category] += 1;
      }
    }
    tables.push_back(table);
  }
  return tables;
}

void BM_StudyMix(benchmark::State& state, BatchEngine engine, std::vector<std::string> models = {},
                 bool profile = true, bool mergeEmpty = false) {
  const std::vector<Table> tables = studyMix();
  int64_t failed = 0;
  for (auto _ : state) {
    for (const Table& table : tables) {
      Analysis = TAnalysisState{};
      Analysis.CategoryCount = table.N;
      for (int i = 1; i <= table.N; ++i) {
        Analysis.NFreq[i] = table.noise[i - 1];
        Analysis.SFreq[i] = table.signal[i - 1];
      }
      try {
        InferenceOptions options;
        options.models = models;
        options.profile = profile;
        options.mergeEmpty = mergeEmpty;
        benchmark::DoNotOptimize(FitForSummary(engine, options));
      } catch (const std::exception&) {
        ++failed;
      }
    }
  }
  state.counters["tables_per_s"] =
      benchmark::Counter(static_cast<double>(tables.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(BM_StudyMix, Newton, BatchEngine::Newton)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, Exact, BatchEngine::Exact)->Unit(benchmark::kMillisecond);
// As marquelin-fit --summary fits them by default (categories empty in both
// rows merged), with and without profile intervals (--no-profile): the
// figures to set beside R's clm, which drops such categories too.
BENCHMARK_CAPTURE(BM_StudyMix, Summary, BatchEngine::Newton, std::vector<std::string>{}, true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, SummaryNoProfile, BatchEngine::Newton, std::vector<std::string>{}, false, true)
    ->Unit(benchmark::kMillisecond);
// The chosen models: all of them (--models all), and each model beyond the
// Gaussian two beside them, whose cost over the default run is that model's.
std::vector<std::string> allModels() {
  std::vector<std::string> names;
  for (const SdtModel* model : AllModels()) names.push_back(model->shortName());
  return names;
}
BENCHMARK_CAPTURE(BM_StudyMix, NewtonAllModels, BatchEngine::Newton, allModels())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, NewtonWithDpsd, BatchEngine::Newton, std::vector<std::string>{"uv", "ev", "dpsd"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, NewtonWithDpsdRn, BatchEngine::Newton, std::vector<std::string>{"uv", "ev", "dpsd-rn"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, NewtonWithDpsdUv, BatchEngine::Newton, std::vector<std::string>{"uv", "ev", "dpsd-uv"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, NewtonWithMixture, BatchEngine::Newton, std::vector<std::string>{"uv", "ev", "mixture"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StudyMix, NewtonWithProper, BatchEngine::Newton, std::vector<std::string>{"uv", "ev", "proper"})
    ->Unit(benchmark::kMillisecond);

// Each model alone on the same tables, its own cost per table: the Gaussian
// models from the data's start, every other model from the starts it reads
// off the Gaussian fits (fitted before the timing), each with its profile
// intervals and the area's. The ratio of a model's time to uv's is its cost
// against the unequal-variance model.
void BM_ModelAlone(benchmark::State& state, std::string name) {
  const SdtModel& model = *FindModel(name);
  struct Fitted {
    RatingCounts counts;
    std::vector<Extended> ev, uv;
  };
  std::vector<Fitted> fitted;
  for (const Table& table : studyMix()) {
    Fitted f;
    f.counts.N = table.N;
    for (int i = 1; i <= table.N; ++i) {
      f.counts.noise[static_cast<size_t>(i)] = table.noise[static_cast<size_t>(i - 1)];
      f.counts.signal[static_cast<size_t>(i)] = table.signal[static_cast<size_t>(i - 1)];
    }
    const ModelInference ev = InferOneModel(*FindModel("ev"), f.counts, {}, {});
    const ModelInference uv = InferOneModel(*FindModel("uv"), f.counts, {}, {});
    if (ev.error.empty()) f.ev = GaussianTheta(ev);
    if (uv.error.empty()) f.uv = GaussianTheta(uv);
    fitted.push_back(f);
  }
  int64_t failed = 0;
  for (auto _ : state) {
    for (const Fitted& f : fitted) {
      const ModelInference mi = InferOneModel(model, f.counts, f.ev, f.uv);
      failed += !mi.error.empty();
      benchmark::DoNotOptimize(mi);
    }
  }
  state.counters["tables_per_s"] =
      benchmark::Counter(static_cast<double>(fitted.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_ModelAlone, uv, std::string("uv"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelAlone, ev, std::string("ev"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelAlone, dpsd, std::string("dpsd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelAlone, dpsd_rn, std::string("dpsd-rn"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelAlone, dpsd_uv, std::string("dpsd-uv"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelAlone, mixture, std::string("mixture"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelAlone, proper, std::string("proper"))->Unit(benchmark::kMillisecond);

// The summary's text alone: the 200 tables are fitted once, before the
// timing (default models, or --models all); each iteration writes every
// entry's CSV rows (or JSON document) into one buffer reused from entry to
// entry, as the summary's stream does. The counter gives rows per second.
void BM_SummaryText(benchmark::State& state, bool json, std::vector<std::string> models) {
  std::vector<SummaryEntry> entries;
  for (const Table& table : studyMix()) {
    Analysis = TAnalysisState{};
    Analysis.CategoryCount = table.N;
    for (int i = 1; i <= table.N; ++i) {
      Analysis.NFreq[i] = table.noise[static_cast<size_t>(i - 1)];
      Analysis.SFreq[i] = table.signal[static_cast<size_t>(i - 1)];
    }
    SummaryEntry entry;
    entry.file = "table.txt";
    try {
      InferenceOptions options;
      options.models = models;
      entry.inference = FitForSummary(BatchEngine::Newton, options).inference;
      entry.ok = entry.inferred = true;
    } catch (const std::exception& e) {
      entry.error = e.what();
    }
    entries.push_back(std::move(entry));
  }
  const SummaryColumns columns = SummaryColumnsOf(entries);
  std::string text;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const SummaryEntry& entry : entries) {
      text.clear();
      if (json)
        AppendSummaryJsonItem(text, entry);
      else
        AppendSummaryCsvRows(text, entry, {}, columns);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["tables_per_s"] =
      benchmark::Counter(static_cast<double>(entries.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_SummaryText, Csv, false, std::vector<std::string>{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummaryText, CsvAllModels, false, allModels())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummaryText, Json, true, std::vector<std::string>{})->Unit(benchmark::kMillisecond);

// One frequency data file per table (table-001.txt ..) for marquelin-fit
// --summary, and the same tables as a long study table (mix.csv: table,
// stimulus, rating, count) for the R yardstick.
int writeMix(const std::string& folder) {
  const std::vector<Table> tables = studyMix();
  std::FILE* csv = std::fopen((folder + "/mix.csv").c_str(), "w");
  if (!csv) {
    std::perror(folder.c_str());
    return 1;
  }
  std::fprintf(csv, "table,stimulus,rating,count\n");
  for (size_t t = 0; t < tables.size(); ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "/table-%03zu.txt", t + 1);
    std::FILE* file = std::fopen((folder + name).c_str(), "wb");
    if (!file) {
      std::perror(name + 1);
      return 1;
    }
    std::fprintf(file, "%d\r\n", tables[t].N);
    for (int i = 0; i < tables[t].N; ++i) std::fprintf(file, "%d  %d\r\n", tables[t].noise[i], tables[t].signal[i]);
    std::fclose(file);
    for (const bool signal : {false, true}) {
      for (int i = 0; i < tables[t].N; ++i)
        std::fprintf(csv, "%zu,%s,%d,%d\n", t + 1, signal ? "signal" : "noise", i + 1,
                     (signal ? tables[t].signal : tables[t].noise)[i]);
    }
  }
  return std::fclose(csv) == 0 ? 0 : 1;
}

// --compare-routes [all]: every table of the mix fitted as a summary fits it
// (with all: every model, as --models all fits it)
// (categories empty in both rows merged; with profile intervals), once with
// the Gaussian models' Newton fits in double precision and once in Extended
// throughout; prints, for each number of the inference, the largest relative
// difference between the two and where it lies, at full precision (the
// summary prints ten digits). Criteria are pooled as c_j, the covariance
// entries as covariance (each relative to sqrt(V_aa V_bb)).
class RouteDifferences {
public:
  void add(const std::string& what, Extended fast, Extended exact, const std::string& where) {
    Extended relative = 0;
    if (fast != exact) {
      relative = std::isfinite(fast) && std::isfinite(exact)
                     ? std::fabs(fast - exact) / std::max(std::fabs(fast), std::fabs(exact))
                     : std::numeric_limits<Extended>::infinity();
    }
    auto [it, added] = worst_.try_emplace(what, Worst{relative, 0, where, fast, exact});
    if (!added && relative > it->second.relative) it->second = Worst{relative, it->second.cells, where, fast, exact};
    it->second.cells += 1;
  }
  void add(const std::string& what, const std::optional<Extended>& fast, const std::optional<Extended>& exact,
           const std::string& where) {
    if (fast.has_value() != exact.has_value()) {
      std::printf("%s: present in one route only at %s\n", what.c_str(), where.c_str());
      ++mismatches_;
    } else if (fast) {
      add(what, *fast, *exact, where);
    }
  }
  void text(const std::string& what, const std::string& fast, const std::string& exact, const std::string& where) {
    if (fast == exact) return;
    std::printf("%s differs at %s: \"%s\" against \"%s\"\n", what.c_str(), where.c_str(), fast.c_str(), exact.c_str());
    ++mismatches_;
  }
  int print() const {
    std::printf("%-28s %8s %10s  %s\n", "number", "cells", "worst", "where (double route, Extended)");
    for (const auto& [what, w] : worst_)
      std::printf("%-28s %8d %10.2Le  %s (%.12Lg, %.12Lg)\n", what.c_str(), w.cells, w.relative, w.where.c_str(), w.fast,
                  w.exact);
    return mismatches_ == 0 ? 0 : 1;
  }

private:
  struct Worst {
    Extended relative;
    int cells;
    std::string where;
    Extended fast, exact;
  };
  std::map<std::string, Worst> worst_;
  int mismatches_ = 0;
};

void compareModels(RouteDifferences& d, const ModelInference& fast, const ModelInference& exact, const std::string& where) {
  d.text("error", fast.error, exact.error, where);
  d.text("converged", fast.converged ? "true" : "false", exact.converged ? "true" : "false", where);
  auto joined = [](const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t + "; ";
    return all;
  };
  d.text("flags", joined(fast.flags), joined(exact.flags), where);
  d.text("warnings", joined(fast.warnings), joined(exact.warnings), where);
  d.text("notes", joined(fast.notes), joined(exact.notes), where);
  d.text("covariance_problem", fast.covarianceProblem, exact.covarianceProblem, where);
  if (!exact.error.empty() || !fast.error.empty()) return;
  d.add("nll", fast.nll, exact.nll, where);
  d.add("aic", fast.aic, exact.aic, where);
  d.add("aicc", fast.aicc, exact.aicc, where);
  d.add("bic", fast.bic, exact.bic, where);
  d.add("g2", fast.gSquared, exact.gSquared, where);
  d.add("g2_p", fast.gSquaredP, exact.gSquaredP, where);
  d.add("pearson_chi2", fast.pearsonChiSquare, exact.pearsonChiSquare, where);
  d.add("pearson_p", fast.pearsonP, exact.pearsonP, where);
  d.add("information_condition_number", fast.conditionNumber, exact.conditionNumber, where);
  d.add("gradient_norm", fast.gradientNorm, exact.gradientNorm, where);
  for (size_t i = 0; i < exact.estimates.size() && i < fast.estimates.size(); ++i) {
    const ParameterEstimate &f = fast.estimates[i], &e = exact.estimates[i];
    const bool criterion = e.name.size() > 1 && e.name[0] == 'c' && std::isdigit(static_cast<unsigned char>(e.name[1]));
    const std::string name = criterion ? "c_j" : e.name;
    d.add(name, f.value, e.value, where);
    d.add(name + "_se", f.standardError, e.standardError, where);
    d.add(name + "_lower", f.lower, e.lower, where);
    d.add(name + "_upper", f.upper, e.upper, where);
    d.add(name + "_profile_lower", f.profileLower, e.profileLower, where);
    d.add(name + "_profile_upper", f.profileUpper, e.profileUpper, where);
  }
  for (size_t a = 0; a < exact.covariance.size() && a < fast.covariance.size(); ++a)
    for (size_t b = 0; b < exact.covariance.size(); ++b) {
      const Extended scale = std::sqrt(exact.covariance[a][a] * exact.covariance[b][b]);
      d.add("covariance", fast.covariance[a][b] / scale, exact.covariance[a][b] / scale, where);
    }
}

int compareRoutes(bool everyModel) {
  RouteDifferences d;
  const std::vector<Table> tables = studyMix();
  for (size_t t = 0; t < tables.size(); ++t) {
    Analysis = TAnalysisState{};
    Analysis.CategoryCount = tables[t].N;
    for (int i = 1; i <= tables[t].N; ++i) {
      Analysis.NFreq[i] = tables[t].noise[static_cast<size_t>(i - 1)];
      Analysis.SFreq[i] = tables[t].signal[static_cast<size_t>(i - 1)];
    }
    InferenceOptions options;
    options.mergeEmpty = true;
    options.exactFitsInState = false;
    if (everyModel) options.models = allModels();
    InferenceOptions extended = options;
    extended.doublePrecision = false;
    const Inference fast = ComputeInference(Analysis, options), exact = ComputeInference(Analysis, extended);
    char name[32];
    std::snprintf(name, sizeof name, "table-%03zu", t + 1);
    compareModels(d, fast.unequalVariance, exact.unequalVariance, std::string(name) + " uv");
    compareModels(d, fast.equalVariance, exact.equalVariance, std::string(name) + " ev");
    for (size_t m = 0; m < exact.chosen.models.size() && m < fast.chosen.models.size(); ++m)
      compareModels(d, fast.chosen.models[m], exact.chosen.models[m], std::string(name) + " " + exact.chosen.models[m].name);
    d.add("lr_g2", fast.lrStatistic, exact.lrStatistic, name);
    d.add("lr_p", fast.lrP, exact.lrP, name);
  }
  return d.print();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-mix") == 0) return writeMix(argv[2]);  // a folder
  marquelin::SetExtendedPrecision();
  if (argc == 2 && std::strcmp(argv[1], "--compare-routes") == 0) return compareRoutes(false);
  if (argc == 3 && std::strcmp(argv[1], "--compare-routes") == 0 && std::strcmp(argv[2], "all") == 0)
    return compareRoutes(true);  // every model, the Gaussian two among them
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
