/*
 * Turns a rating table into sentences on why its maximum-likelihood fit has no finite estimate.
 * Both public overloads of DegenerateDataReasons go through reasonsFor. The state overload checks
 * the category count, converts the state with CountsOf, and passes singleOverlap as false, so
 * ratings that share one category are not reported; the counts overload reports them.
 * DescribeDegenerateData joins the state's reasons.
 */
#include "model/degenerate_data.h"

namespace marquelin {

namespace {

std::string categoryRange(int first, int last) {
  if (first == last) return "category " + std::to_string(first);
  return "categories " + std::to_string(first) + " to " + std::to_string(last);
}

// The lowest and highest category holding a positive count; 0 when none does.
void occupiedRange(const std::array<Extended, kMaxFittedCategories + 1>& row, int N, int& lowest, int& highest) {
  // Categories are numbered from 1, so 0 marks a row with no positive count. Example: with N = 4
  // and counts {0, 3, 0, 2} in categories 1 to 4, lowest is 2 and highest is 4.
  lowest = highest = 0;
  for (int i = 1; i <= N; ++i) {
    if (row[static_cast<size_t>(i)] > 0) {
      if (lowest == 0) lowest = i;
      highest = i;
    }
  }
}

// Declared ahead so that the public overloads below can call it before its definition.
std::vector<std::string> reasonsFor(const RatingCounts& counts, bool singleOverlap);

}  // namespace

std::vector<std::string> DegenerateDataReasons(const TAnalysisState& state) {
  // reasonsFor applies the same bounds; checking here skips CountsOf for a state that would yield
  // nothing anyway.
  if (state.CategoryCount < 2 || state.CategoryCount > kMaxFittedCategories) return {};
  return reasonsFor(CountsOf(state), false);
}

std::vector<std::string> DegenerateDataReasons(const RatingCounts& counts) { return reasonsFor(counts, true); }

namespace {

std::vector<std::string> reasonsFor(const RatingCounts& counts, bool singleOverlap) {
  std::vector<std::string> reasons;
  const int N = counts.N;
  if (N < 2 || N > kMaxFittedCategories) return reasons;

  // Only the two end categories are checked; an empty inner category adds no reason.
  for (int end : {1, N}) {
    if (counts.noise[static_cast<size_t>(end)] <= 0 && counts.signal[static_cast<size_t>(end)] <= 0) {
      const int neighbour = end == 1 ? 2 : N - 1;
      reasons.push_back("Category " + std::to_string(end) +
                        " holds no trial in either row, so the criterion next to it has no finite estimate: "
                        "merge category " +
                        std::to_string(end) + " with category " + std::to_string(neighbour) + " or drop it");
    }
  }

  int noiseLow, noiseHigh, signalLow, signalHigh;
  occupiedRange(counts.noise, N, noiseLow, noiseHigh);
  occupiedRange(counts.signal, N, signalLow, signalHigh);
  // Without an occupied range in both rows, the overlap and single-category checks cannot run; any
  // end-category reasons already found are still returned.
  if (noiseLow == 0 || signalLow == 0) return reasons;

  // Sharing a single category is not enough: the criteria on either side of it
  // can still move apart without bound.
  if (noiseHigh < signalLow || signalHigh < noiseLow) {
    // Example: noise in 1 to 2 and signal in 4 to 5 gives noiseHigh 2 < signalLow 4, so the clause
    // about signal lying below noise is left off.
    const bool noiseBelow = noiseHigh < signalLow;
    reasons.push_back("The noise and signal ratings do not overlap (every noise trial lies in " +
                      categoryRange(noiseLow, noiseHigh) + " and every signal trial in " +
                      categoryRange(signalLow, signalHigh) + "), so the distance between the distributions has no " +
                      "finite estimate" + (noiseBelow ? "" : " (and the signal ratings lie below the noise ratings)"));
  } else if (singleOverlap && (noiseHigh == signalLow || signalHigh == noiseLow)) {
    // Example: noise in 1 to 3 and signal in 3 to 5 gives shared 3; if instead signalHigh equals
    // noiseLow, the shared category is noiseLow.
    const int shared = noiseHigh == signalLow ? noiseHigh : noiseLow;
    reasons.push_back("The noise and signal ratings overlap only in category " + std::to_string(shared) +
                      " (every noise trial lies in " + categoryRange(noiseLow, noiseHigh) +
                      " and every signal trial in " + categoryRange(signalLow, signalHigh) +
                      "), so the distance between the distributions has no finite estimate" +
                      (noiseHigh == signalLow ? "" : " (and the signal ratings lie below the noise ratings)"));
  }
  // Checked independently of the overlap tests, so this reason can appear alongside one of them.
  if (noiseLow == noiseHigh) {
    reasons.push_back("Every noise trial lies in category " + std::to_string(noiseLow) +
                      ", so the criteria around it have no finite estimate: merge sparse categories or collect more "
                      "trials");
  }
  if (signalLow == signalHigh) {
    reasons.push_back("Every signal trial lies in category " + std::to_string(signalLow) +
                      ", so the signal distribution's position or spread has no finite estimate: merge sparse "
                      "categories or collect more trials");
  }
  return reasons;
}

}  // namespace

std::string DescribeDegenerateData(const TAnalysisState& state) {
  std::string text;
  for (const std::string& reason : DegenerateDataReasons(state)) {
    // The separator goes only between reasons, so the text never ends with a full stop.
    if (!text.empty()) text += ". ";
    text += reason;
  }
  return text;
}

}  // namespace marquelin
