// Inference after the fits: observed information (the Hessian of the negative
// log-likelihood in the natural parameters d', ln R, c1..c(N-1), by central
// differences checked against a second step), its inverse as covariance,
// standard errors and 95% Wald intervals (delta method for R, 1/R, Az, d_a),
// information criteria, the likelihood-ratio test of R = 1, goodness of fit
// against the saturated model, and flags for degenerate data or fits.
// Input: the analysis state after a completed estimation run. Nothing here
// changes the state or the report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/analysis_state.h"

namespace marquelin {

enum class RatingModel { UnequalVariance, EqualVariance };

struct ParameterEstimate {
  std::string name;  // "d'", "R", "slope", "c1".., "Az", "d_a"
  Extended value = 0;
  std::optional<Extended> standardError;  // absent where intervals are withheld
  std::optional<Extended> lower, upper;   // 95% Wald interval
};

struct CellFit {
  int category = 0;
  bool signalRow = false;
  int32_t observed = 0;
  Extended expected = 0;
};

struct ModelInference {
  RatingModel model = RatingModel::EqualVariance;
  int parameters = 0;      // k
  Extended nll = 0;        // negative log-likelihood without the multinomial constant
  Extended aic = 0, bic = 0;
  std::optional<Extended> aicc;  // absent when n - k - 1 < 1
  std::vector<ParameterEstimate> estimates;
  // Goodness of fit against the saturated model, df = 2(N - 1) - k.
  int df = 0;
  Extended gSquared = 0, pearsonChiSquare = 0;
  std::optional<Extended> gSquaredP, pearsonP;  // absent when df < 1
  std::vector<CellFit> cells;
  std::vector<std::string> flags;     // degenerate fit or data, in words
  std::vector<std::string> warnings;  // e.g. expected counts below 5
  bool intervalsWithheld = false;
  std::string covarianceProblem;      // why there is no covariance, if there is none
  std::vector<std::vector<Extended>> covariance;  // over (d', ln R, c1..) or (d', c1..); empty with a problem
  Extended hessianStepDiscrepancy = 0;  // relative change of the Hessian with a doubled step
};

struct Inference {
  int32_t categories = 0;
  Extended totalTrials = 0;  // TN + TS, the sample size of AICc and BIC
  ModelInference unequalVariance;  // only when N > 1
  ModelInference equalVariance;
  Extended lrStatistic = 0;  // G2 = 2 (NLL_Eq - NLL_NE), 1 df
  Extended lrP = 0;
};

// Computes everything above from the fitted values in `state`.
Inference ComputeInference(const TAnalysisState& state);

// Upper tail of the chi-square distribution with df degrees of freedom.
Extended ChiSquareSurvival(Extended x, Extended df);

// Negative log-likelihood of the model at natural parameters
// theta = (d', ln R, c1..c(N-1)) or (d', c1..c(N-1)).
Extended NaturalNegLogLik(RatingModel model, const std::vector<Extended>& theta, const TAnalysisState& state);

}  // namespace marquelin
