// Conditions compared: the tables of one group's conditions fitted jointly
// for each chosen model (see joint_fit.h), every number of the single-table
// inference given per condition out of the joint fit (estimates with standard
// errors from the joint covariance, Wald and profile-likelihood intervals,
// information criteria and goodness of fit over every row counted),
// likelihood-ratio tests of equality across the conditions, and for two
// conditions the difference (second minus first) with its standard error,
// Wald and profile-likelihood intervals. A model that cannot be fitted jointly
// carries its error on its rows; bad input raises InvalidArgument.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/empirical_area.h"
#include "model/inference.h"
#include "model/joint_fit.h"

namespace marquelin {

struct ConditionsOptions {
  InferenceOptions inference;  // remedies and the chosen models, as for one table
  JointShare share;
  // Parameters (output names) and "area" to test for equality; empty: each
  // model's sensitivity parameter and the area.
  std::vector<std::string> tests;
};

// One test of equality across the conditions, for one model.
struct ConditionTest {
  std::string model;           // the model's short name, or "empirical" / "empirical-paired" for DeLong's tests
  std::string test;            // the parameter's output name, or "area"
  std::vector<std::string> conditions;
  std::optional<Extended> statistic, p;  // the likelihood-ratio G2 and its p
  int df = 0;
  std::string nullDistribution;  // "chi2(1)"
  std::string withheld;          // why there is no test statistic, when there is none
  // Two conditions: second minus first, its standard error from the joint
  // covariance (the delta method for R and the area), the Wald interval.
  std::optional<Extended> difference, differenceSe, differenceLower, differenceUpper;
  std::optional<Extended> differenceProfileLower, differenceProfileUpper;
};

struct ConditionsInference {
  std::vector<std::string> names;  // the conditions, in the order of the tables
  // Per condition, in the single table's terms: the condition's own table
  // (trials, empirical area) with the joint fits' models in place of the
  // separate ones.
  std::vector<Inference> conditions;
  std::vector<ConditionTest> tests;
};

// tables: one per condition, the same N; with options.share.noise their noise
// rows are one row (given in each). Throws InvalidArgument for fewer than two
// conditions, tables of different sizes, or shared noise rows that differ;
// DataRefused for tables the single-table inference refuses. paired: the
// two conditions' cases tallied by their pair of ratings (the same cases rated
// in both); then the empirical areas get DeLong's paired test in place of the
// unpaired one.
ConditionsInference CompareConditions(const std::vector<std::string>& names, const std::vector<RatingCounts>& tables,
                                      const ConditionsOptions& options, const PairedRatingCounts* paired = nullptr);

}  // namespace marquelin
