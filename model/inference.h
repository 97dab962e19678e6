// Inference after the fits. Each model is fitted on its own by the Newton
// engine, started from the exact engine's fitted values in the analysis state
// (or, where those are missing or the data were remedied, from a start read
// off the data), and polished to the maximum of the likelihood; every number
// describes that point. It gives the observed information (the analytic
// Hessian in d', ln R, c1..c(N-1)), covariance and correlation, Wald and
// profile-likelihood 95% intervals, information criteria, goodness of fit,
// the likelihood-ratio test of R = 1, and flags where the data or a fit sit
// on a boundary (there the tests and intervals are withheld, with the reason).
// Nothing here changes the analysis state or the report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/analysis_state.h"
#include "model/meta_d.h"
#include "model/parameter_matrix.h"
#include "model/rating_derivatives.h"
#include "model/rating_model.h"

namespace marquelin {

// Remedies for empty cells, off by default; every output that used one names it.
struct InferenceOptions {
  bool mergeEmpty = false;  // drop each category empty in both rows (merging it into a neighbour)
  Extended add = 0;         // added to every cell before fitting
  // Whether the analysis state holds the exact engine's completed fits of both
  // models; otherwise (the run failed) each model starts from the data.
  bool exactFitsInState = true;
  // The models to report, by short name, in this order; empty: the
  // unequal- and equal-variance models alone, reported as they always were.
  std::vector<std::string> models;
  // Profile-likelihood intervals, the costliest part of the inference; without
  // them those bounds are absent and each model's notes say why.
  bool profile = true;
  // The equal- and unequal-variance models' Newton fits (the maximum and
  // every constrained fit of a profile interval), and the constrained and
  // tilted fits of the parameters' and the area's profiles of the models with
  // a double route, in double precision wherever they reach an interior
  // maximum, several times faster; the main fits of those models run in
  // double to their maximum and go on in Extended from there. Every number
  // agrees with the Extended fits' to far below the ten digits printed, but
  // for the steps and gradient of the convergence diagnostics.
  // false: Extended throughout.
  bool doublePrecision = true;
};

struct ParameterEstimate {
  std::string name;  // "d_prime", "R", "zroc_slope", "zroc_intercept", "c1".., "Az", "d_a"
  Extended value = 0;
  std::optional<Extended> standardError;  // absent where intervals are withheld
  std::optional<Extended> lower, upper;   // 95% Wald interval (Az: through the z-score d'/sqrt(1+R^2))
  std::optional<Extended> profileLower, profileUpper;  // 95% profile-likelihood interval; absent: not computed or unbounded
};

struct CellFit {
  int category = 0;
  bool signalRow = false;
  Extended observed = 0;
  Extended expected = 0;
};

struct ModelInference {
  RatingModel model = RatingModel::EqualVariance;  // for the Gaussian models
  std::string name;        // the model's short name ("ev", "mixture")
  std::string words;       // the model's name in sentences
  // Parameters resting on a closed bound of their domain, in words ("lambda
  // lies on its bound 1"): answers, not failures; their intervals are one-sided.
  std::vector<std::string> bounds;
  int starts = 1, startsAgreed = 1;  // starts tried, and how many reached the reported maximum
  std::string error;       // non-empty: no estimate could be computed (the other fields are empty)
  std::string engine;      // which engine produced the numbers
  std::string start;       // where that engine started
  bool converged = false;  // an interior maximum was reached
  int iterations = 0, evaluations = 0;
  Extended gradientNorm = 0;                // largest |d nll / d theta| at the reported point
  std::optional<Extended> conditionNumber;  // of the observed information, where it is positive definite
  int parameters = 0;      // k
  Extended nll = 0;        // negative log-likelihood without the multinomial constant
  Extended aic = 0, bic = 0;
  std::optional<Extended> aicc;  // absent when n - k - 1 < 1
  std::vector<ParameterEstimate> estimates;
  std::vector<std::string> parameterNames;  // rows of the matrices: d_prime, ln_R, c1..
  ParameterMatrix covariance, correlation;  // empty where intervals are withheld
  // Goodness of fit against the saturated model, df = 2(N' - 1) - (k - (N - N')),
  // N' the categories holding any trial.
  int df = 0;
  Extended gSquared = 0, pearsonChiSquare = 0;
  std::optional<Extended> gSquaredP, pearsonP;
  std::string pWithheld;  // why the p-values are absent, when they are
  std::vector<CellFit> cells;
  std::vector<std::string> flags;     // degenerate fit or data, in words
  std::vector<std::string> notes;     // categories merged before fitting, in words (the fit is sound)
  std::vector<std::string> warnings;  // small expected counts, a negative d'
  bool intervalsWithheld = false;
  std::string covarianceProblem;      // why there is no covariance, if there is none
};

// The likelihood-ratio test of a model against a simpler one it reduces to.
struct NestedTest {
  std::string larger, smaller;  // short names
  std::string hypothesis;       // "lambda = 1"
  int df = 1;
  bool boundaryNull = false;    // the null value is an end of the domain: 50:50 mixture of chi2(0) and chi2(df)
  std::optional<Extended> statistic, p;
  std::string withheld;         // why there is no test, when there is none
};

// Information criteria over the fitted models of one table.
struct ModelComparison {
  std::string name;
  Extended aic = 0, bic = 0;
  std::optional<Extended> aicc;
  Extended deltaAic = 0, akaikeWeight = 0;
};

// The reported models (options.models not empty), nested tests and comparison.
struct ChosenModels {
  std::vector<ModelInference> models;
  std::vector<NestedTest> nestedTests;
  std::vector<ModelComparison> comparison;
  // meta-d' when the list names it: its row in `models` has no AIC, enters
  // no comparison or test (its likelihood is of the ratings given the
  // type-1 responses), and is fitted to the table as it is (never merged).
  std::optional<MetaDFit> metaD;
};

// The meta-d' fit as a row of the chosen models: type1_d, type1_c, meta_d
// (standard error, Wald and profile interval), m_ratio, m_diff and
// type2_c1.. (the criterion between categories j and j+1) as estimates.
ModelInference MetaDInference(const MetaDFit& fit);

struct Inference {
  InferenceOptions options;        // as asked for
  int32_t categories = 0;          // as fitted (after merging)
  int32_t originalCategories = 0;  // in the data file
  Extended noiseTrials = 0, signalTrials = 0;  // row totals as fitted (with any added constant)
  Extended totalTrials = 0;        // their sum, the sample size of AICc and BIC
  std::vector<int> mergedCategories;  // categories of the data dropped by mergeEmpty
  Extended added = 0;                 // the constant added to every cell
  Extended empiricalArea = 0;         // trapezoidal area under the observed ROC points
  ModelInference unequalVariance;
  ModelInference equalVariance;
  std::optional<Extended> lrStatistic;  // G2 = max(0, 2 (NLL_Eq - NLL_NE)), 1 df
  std::optional<Extended> lrP;
  std::string lrWithheld;               // why the test is absent, when it is
  ChosenModels chosen;                  // filled when options.models names the models
};

// How the criteria are oriented, in words, for every output.
extern const char* const kCriteriaOrientation;

// Computes everything above from the counts of `state` (and its fitted values,
// see InferenceOptions). Refuses data the estimation run refuses (DataRefused).
Inference ComputeInference(const TAnalysisState& state, const InferenceOptions& options = {});

// Gives a model fitted with the empty categories mergedCategories (of the
// data's originalN) merged back the data's numbering: criteria, matrix rows
// and cells, with a note for each merged category.
void RestoreDataNumbering(ModelInference& model, const std::vector<int>& mergedCategories, int originalN);

// The natural parameters (d', [ln R], c1..) of a Gaussian model's inference,
// as the other models read their starts off them.
std::vector<Extended> GaussianTheta(const ModelInference& model);

// One model's inference on the counts alone, with its profile intervals, as
// a table's chosen models get it: the unequal- and equal-variance models
// started from the data, every other model from the starts it reads off the
// given fits of those two (natural parameters; uvFit may be empty). For
// measuring each model's own cost. Throws InvalidArgument for counts outside
// 2..24 categories.
ModelInference InferOneModel(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& evFit,
                             const std::vector<Extended>& uvFit);

// Upper tail of the chi-square distribution with df degrees of freedom.
Extended ChiSquareSurvival(Extended x, Extended df);

// One side (side -1: lower, +1: upper) of the 95% profile-likelihood interval
// of the model parameter at position `fixed`, from the maximum `hat` with
// likelihood nllHat and the parameter's standard error as the search scale;
// each profile point is a Newton fit with that parameter held. Nothing when
// the bound is open or a constrained fit has no likelihood.
std::optional<Extended> ProfileLikelihoodBound(const SdtModel& model, const RatingCounts& counts,
                                               const std::vector<Extended>& hat, Extended nllHat, int fixed,
                                               Extended psiHat, Extended se, int side);

// The quantile of the standard normal distribution to Extended precision
// (NormalQuantilePolished), for p in (0, 1).
Extended NormalQuantile(Extended p);

}  // namespace marquelin
