#include "model/estimation.h"

#include <atomic>
#include <cctype>
#include <cfenv>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "model/degenerate_data.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

void CheckEstimationData(const TAnalysisState& state) {
  const int32_t N = state.CategoryCount;
  if (N < kMinFittedCategories) {
    throw DataRefused(DataRefused::Reason::TooFewCategories,
                      "The analysis needs at least 2 rating categories, but the data have " + std::to_string(N) +
                          ": the equal-variance model needs at least one criterion",
                      {N});
  }
  if (N > kMaxFittedCategories) {
    throw DataRefused(DataRefused::Reason::TooManyCategories,
                      "The analysis fits at most 24 rating categories, but the data have " + std::to_string(N) +
                          ": merge neighbouring categories",
                      {N});
  }
  long long noiseTotal = 0;
  long long signalTotal = 0;
  for (int i = 1; i <= N; ++i) {
    noiseTotal += state.NFreq[i];
    signalTotal += state.SFreq[i];
  }
  if (noiseTotal == 0) {
    throw DataRefused(DataRefused::Reason::ZeroNoiseTotal,
                      "The noise frequencies add up to 0, so no proportion of noise trials can be computed: "
                      "enter the noise trials of each category");
  }
  if (signalTotal == 0) {
    throw DataRefused(DataRefused::Reason::ZeroSignalTotal,
                      "The signal frequencies add up to 0, so no proportion of signal trials can be computed: "
                      "enter the signal trials of each category");
  }
  // After the totals: a row that adds up to 0 is told as such, whatever its signs.
  for (int i = 1; i <= N; ++i) {
    for (const bool signalRow : {false, true}) {
      const int32_t frequency = signalRow ? state.SFreq[i] : state.NFreq[i];
      if (frequency >= 0) continue;
      throw DataRefused(DataRefused::Reason::NegativeFrequency,
                        std::string("The ") + (signalRow ? "signal" : "noise") + " frequency of category " +
                            std::to_string(i) + " is " + std::to_string(frequency) +
                            ": a frequency counts trials and cannot be negative",
                        {frequency, i, signalRow, {}});
    }
  }
}

namespace {

// One minimization, with its failure told in the data's terms where the data
// explain it.
void fitModel(const char* modelName, const std::function<void()>& minimize) {
  try {
    minimize();
  } catch (const MarquelinError& error) {
    std::string cause = error.what();
    if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    const auto* limit = dynamic_cast<const MinimizerLimit*>(&error);
    const bool unbounded = limit && limit->kind() == MinimizerLimit::Kind::UnboundedDirection;
    std::string message = std::string("The ") + modelName + (unbounded ? " fit found no finite estimate: " : " fit failed: ") + cause;
    const std::string reason = DescribeDegenerateData(Analysis);
    if (!reason.empty()) message += ". " + reason;
    if (const auto* fault = dynamic_cast<const FloatingPointFault*>(&error))
      throw FloatingPointFault(fault->kind(), message);
    if (limit) throw MinimizerLimit(limit->kind(), message);
    throw;
  }
}

// Starting points: d' at 1, R at 1.01, the first criterion at 1/N and each
// criterion increment at 1/N^2.
void setStartNE(TParamVector& x, int32_t N) {
  x[1] = 1.0L;
  x[2] = 1.0L;
  for (int i = 3; i <= N + 1; ++i) x[i] = 1.0L / N;
}

void setStartEq(TParamVector& x, int32_t N) {
  x[1] = 1.0L;
  for (int i = 2; i <= N; ++i) x[i] = 1.0L / N;
}

constexpr int kFaultFlags = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

// The equal-variance fit of the fast engine, run on a thread of its own while
// the calling thread fits the other model. It reads nothing the first fit
// writes (its start is set afresh, its data are copied before it starts), and
// it writes only its own context and vector, so the two share no data. What
// it shows (its trace, its error, its results in the analysis state) is held
// back until finish(), which the caller reaches where the plain order would
// run this fit. Destroying an unfinished fit cancels it and waits for it.
class EqualVarianceFit {
public:
  EqualVarianceFit(const TAnalysisState& state, const TOptLimits& limits, bool traced)
      : context(FitModel::EqualVariance, state), limits_(limits), traced_(traced) {
    setStartEq(x, context.N);
    context.cancel = &cancel_;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: finish() runs the fit on the caller's thread.
    }
  }
  ~EqualVarianceFit() {
    cancel_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }
  EqualVarianceFit(const EqualVarianceFit&) = delete;
  EqualVarianceFit& operator=(const EqualVarianceFit&) = delete;

  // Waits for the fit and passes its trace lines on to the caller's receiver.
  void finish() {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      run();
    }
    for (const std::string& line : trace_) OptTrace(line);
    trace_.clear();
  }

  FitContext context;
  TParamVector x;                // the start, then the point reached
  TOptStats stats;
  std::exception_ptr error;      // what ended the fit, if it did not converge
  int residualFlags = 0;         // fault flags left raised after the last check of a converged fit

private:
  void run() {
    SetExtendedPrecision();  // the control word and the fault flags belong to each thread
    TOptTraceReceiver previous;
    if (traced_) previous = SetOptTraceReceiver([this](const std::string& line) { trace_.push_back(line); });
    try {
      FitContextScope scope(context);
      MinimizeNoDiff(FastNegLogLikEq, context.N, x, kLambdaTol, kFuncTol, kInitStep, limits_, &stats);
      residualFlags = std::fetestexcept(kFaultFlags);
    } catch (...) {
      error = std::current_exception();
    }
    if (traced_) SetOptTraceReceiver(std::move(previous));
  }

  TOptLimits limits_;
  bool traced_;
  std::vector<std::string> trace_;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};


}  // namespace

void RunEstimationFits(EstimationReport& report, const EstimationOptions& options, EstimationStats* stats) {
  CheckEstimationData(Analysis);
  TAnalysisState& st = Analysis;
  const int32_t N = st.CategoryCount;
  EstimationStats localStats;
  const bool fast = options.engine == Engine::Fast;

  std::optional<EqualVarianceFit> eqFit;
  if (fast) eqFit.emplace(st, options.limits, OptTraceActive());

  // Unequal-variance model: d', R and N - 1 criteria.
  if (N > 1) {
    setStartNE(st.FitParams, N);
    if (fast) {
      FitContext ne(FitModel::UnequalVariance, st);
      FitContextScope scope(ne);
      fitModel("unequal-variance", [&] {
        try {
          MinimizeNoDiff(FastNegLogLikNE, N + 1, st.FitParams, kLambdaTol, kFuncTol, kInitStep, options.limits,
                         &localStats.ne);
        } catch (...) {
          StoreFittedValues(ne, st);
          throw;
        }
        StoreFittedValues(ne, st);
      });
    } else {
      fitModel("unequal-variance", [&] {
        MinimizeNoDiff(NegLogLikNE, N + 1, st.FitParams, kLambdaTol, kFuncTol, kInitStep, options.limits,
                       &localStats.ne);
      });
    }
    UnpackParamsNE(st.FitParams, st.CritNE, st.DPrimeNE, st.RNE);
    st.AicNE = NegLogLikNE(st.FitParams, N + 1) * 2 + 2 * (N + 1);
    CheckFpFaults();
    report.unequalVarianceFitted(st);
  }

  // Equal-variance model: d' and N - 1 criteria, R fixed at 1. Position N + 1
  // keeps what the first fit left there; it is not read.
  if (fast) {
    eqFit->finish();
    for (int i = 1; i <= N; ++i) st.FitParams[i] = eqFit->x[i];
    StoreFittedValues(eqFit->context, st);
    localStats.eq = eqFit->stats;
    fitModel("equal-variance", [&] {
      if (eqFit->error) std::rethrow_exception(eqFit->error);
    });
    // The flags as the fit left them on its own thread, for the check below.
    ClearFpFaults();
    if (eqFit->residualFlags != 0) std::feraiseexcept(eqFit->residualFlags);
  } else {
    setStartEq(st.FitParams, N);
    fitModel("equal-variance", [&] {
      MinimizeNoDiff(NegLogLikEq, N, st.FitParams, kLambdaTol, kFuncTol, kInitStep, options.limits, &localStats.eq);
    });
  }
  UnpackParamsEq(st.FitParams, st.CritEq, st.DPrimeEq);
  st.AicEq = NegLogLikEq(st.FitParams, N) * 2 + 2 * N;
  CheckFpFaults();
  if (stats) *stats = localStats;

  if (N > 1) report.bothFitted(st);
  report.equalVarianceFitted(st);

  Extended TN = 0;
  Extended TS = 0;
  for (int i = 1; i <= N; ++i) TN = TN + st.NFreq[i];
  for (int i = 1; i <= N; ++i) TS = TS + st.SFreq[i];

  report.proportionsBegin();
  // Cumulative proportions from the top category down to category 2.
  Extended CN = 0;
  Extended CS = 0;
  for (int i = N; i >= 2; --i) {
    CN = CN + st.NFreq[i];
    st.NPrtn[i] = CN / TN;
    CS = CS + st.SFreq[i];
    st.SPrtn[i] = CS / TS;
    CheckFpFaults();
    report.proportion(st, i);
  }
}

}  // namespace marquelin
