// The empirical area under the ROC curve of a rating table (the trapezoids
// under the observed points, which is the Mann-Whitney statistic with ties
// counted a half) with DeLong, DeLong & Clarke-Pearson's (1988) standard
// error from the trials' placement values, and their test of two areas: from
// independent trials, or paired (the same cases rated in both conditions, the
// covariance of the two areas from each case's two placement values). A row
// without trials has no area: InvalidArgument.
#pragma once

#include <vector>

#include "model/rating_derivatives.h"

namespace marquelin {

struct EmpiricalArea {
  Extended area = 0;
  Extended variance = 0;  // S10 / n + S01 / m over the signal (n) and noise (m) trials' placement values
};

EmpiricalArea DeLongArea(const RatingCounts& counts);

struct EmpiricalAreaTest {
  Extended difference = 0;  // second minus first
  Extended standardError = 0;
  Extended z = 0;           // difference / standard error
  Extended p = 1;           // two-sided, standard normal
};

// Two areas of independent trials: the variances add.
EmpiricalAreaTest DeLongUnpaired(const EmpiricalArea& first, const EmpiricalArea& second);

// One case rated in both conditions.
struct PairedCase {
  bool signal = false;
  int first = 0, second = 0;  // its rating (1..N) in the first and in the second condition
};

// The cases of two conditions tallied by their pair of ratings: cell
// (first - 1) * N + (second - 1) of a row counts its cases rated `first` in
// the first condition and `second` in the second. A case's placement value
// in a condition depends on its rating alone, so the paired test needs only
// these N x N cells, however many cases there are.
struct PairedRatingCounts {
  int N = 0;
  std::vector<Extended> noise, signal;  // N * N cells each
};

// InvalidArgument for a rating outside 1..N.
PairedRatingCounts TallyPairedCases(const std::vector<PairedCase>& cases, int N);

// Two areas of the same cases: the variance of their difference is
// (S10_11 + S10_22 - 2 S10_12) / n + (S01_11 + S01_22 - 2 S01_12) / m, over
// the sample covariances of the signal (n) and noise (m) cases' placement
// values in the two conditions. InvalidArgument without noise and signal cases.
EmpiricalAreaTest DeLongPaired(const PairedRatingCounts& counts);
// The same for a list of cases, N their largest rating.
EmpiricalAreaTest DeLongPaired(const std::vector<PairedCase>& cases);

}  // namespace marquelin
