// Reasons, in the data's terms, why a rating table has no finite
// maximum-likelihood estimate: an end category empty in both rows, a row whose
// trials all lie in one category, or noise and signal ratings that overlap in
// one category at most. Only positive counts count as trials (others add
// nothing to the likelihood). Used to explain a fit that ran off to infinity.
#pragma once

#include <string>
#include <vector>

#include "model/analysis_state.h"
#include "model/rating_derivatives.h"

namespace marquelin {

// Each reason is one sentence without a final full stop; empty when none
// applies. The state's reasons explain a failed fit and keep their wording
// there: ratings that share a single category are named only by the reasons
// of the counts, which the inference flags.
std::vector<std::string> DegenerateDataReasons(const TAnalysisState& state);
std::vector<std::string> DegenerateDataReasons(const RatingCounts& counts);

// The reasons joined by ". ", or empty text.
std::string DescribeDegenerateData(const TAnalysisState& state);

}  // namespace marquelin
