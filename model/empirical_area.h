// The empirical area under the ROC curve of a rating table (the trapezoids
// under the observed points, which is the Mann-Whitney statistic with ties
// counted a half) with DeLong, DeLong & Clarke-Pearson's (1988) standard
// error from the trials' placement values, and their test of two areas from
// independent trials. A row without trials has no area: InvalidArgument.
#pragma once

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

}  // namespace marquelin
