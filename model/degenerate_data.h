// Reasons, in the data's terms, why a rating table has no finite
// maximum-likelihood estimate: an end category empty in both rows, a row whose
// trials all lie in one category, or noise and signal ratings that overlap in
// one category at most. Only positive counts count as trials (others add
// nothing to the likelihood). Used to explain a fit that ran off to infinity;
// each front end words the findings in its own language.
#pragma once

#include <string>
#include <vector>

#include "model/analysis_state.h"
#include "model/rating_derivatives.h"

namespace marquelin {

struct DegenerateFinding {
  enum class Kind {
    EmptyEndCategory,     // category `first` is empty in both rows; `second` is its neighbour
    NoOverlap,            // noise in categories first..second, signal in third..fourth, apart
    SingleOverlap,        // as NoOverlap, but the two ranges share their one end category
    NoiseInOneCategory,   // every noise trial lies in category `first`
    SignalInOneCategory,  // every signal trial lies in category `first`
  };
  Kind kind;
  int first = 0;
  int second = 0;
  int third = 0;
  int fourth = 0;
};

// What applies, in this order: empty end categories (low end first), no
// overlap (or, for the counts, an overlap in one category only), one noise
// category, one signal category. Empty when none applies. The state's
// findings explain a failed fit and keep their wording there: ratings that
// share a single category are found only in the counts, which the inference
// flags.
std::vector<DegenerateFinding> FindDegenerateData(const TAnalysisState& state);
std::vector<DegenerateFinding> FindDegenerateData(const RatingCounts& counts);

// Each finding as one English sentence without a final full stop.
std::vector<std::string> DegenerateDataReasons(const TAnalysisState& state);
std::vector<std::string> DegenerateDataReasons(const RatingCounts& counts);

// The reasons joined by ". ", or empty text.
std::string DescribeDegenerateData(const TAnalysisState& state);

}  // namespace marquelin
