#include "model/degenerate_data.h"

namespace marquelin {

namespace {

std::string categoryRange(int first, int last) {
  if (first == last) return "category " + std::to_string(first);
  return "categories " + std::to_string(first) + " to " + std::to_string(last);
}

// The lowest and highest category holding a positive count; 0 when none does.
void occupiedRange(const std::array<Extended, kMaxFittedCategories + 1>& row, int N, int& lowest, int& highest) {
  lowest = highest = 0;
  for (int i = 1; i <= N; ++i) {
    if (row[static_cast<size_t>(i)] > 0) {
      if (lowest == 0) lowest = i;
      highest = i;
    }
  }
}

std::string englishReason(const DegenerateFinding& f) {
  using Kind = DegenerateFinding::Kind;
  switch (f.kind) {
    case Kind::EmptyEndCategory:
      return "Category " + std::to_string(f.first) +
             " holds no trial in either row, so the criterion next to it has no finite estimate: merge category " +
             std::to_string(f.first) + " with category " + std::to_string(f.second) + " or drop it";
    case Kind::NoOverlap:
      return "The noise and signal ratings do not overlap (every noise trial lies in " + categoryRange(f.first, f.second) +
             " and every signal trial in " + categoryRange(f.third, f.fourth) +
             "), so the distance between the distributions has no finite estimate" +
             (f.second < f.third ? "" : " (and the signal ratings lie below the noise ratings)");
    case Kind::SingleOverlap:
      return "The noise and signal ratings overlap only in category " +
             std::to_string(f.second == f.third ? f.second : f.first) + " (every noise trial lies in " +
             categoryRange(f.first, f.second) + " and every signal trial in " + categoryRange(f.third, f.fourth) +
             "), so the distance between the distributions has no finite estimate" +
             (f.second == f.third ? "" : " (and the signal ratings lie below the noise ratings)");
    case Kind::NoiseInOneCategory:
      return "Every noise trial lies in category " + std::to_string(f.first) +
             ", so the criteria around it have no finite estimate: merge sparse categories or collect more trials";
    case Kind::SignalInOneCategory:
      return "Every signal trial lies in category " + std::to_string(f.first) +
             ", so the signal distribution's position or spread has no finite estimate: merge sparse categories or "
             "collect more trials";
  }
  return {};
}

std::vector<DegenerateFinding> findingsFor(const RatingCounts& counts, bool singleOverlap) {
  using Kind = DegenerateFinding::Kind;
  std::vector<DegenerateFinding> findings;
  const int N = counts.N;
  if (N < 2 || N > kMaxFittedCategories) return findings;

  for (int end : {1, N}) {
    if (counts.noise[static_cast<size_t>(end)] <= 0 && counts.signal[static_cast<size_t>(end)] <= 0)
      findings.push_back({Kind::EmptyEndCategory, end, end == 1 ? 2 : N - 1});
  }

  int noiseLow, noiseHigh, signalLow, signalHigh;
  occupiedRange(counts.noise, N, noiseLow, noiseHigh);
  occupiedRange(counts.signal, N, signalLow, signalHigh);
  if (noiseLow == 0 || signalLow == 0) return findings;

  // Sharing a single category is not enough: the criteria on either side of it
  // can still move apart without bound.
  if (noiseHigh < signalLow || signalHigh < noiseLow)
    findings.push_back({Kind::NoOverlap, noiseLow, noiseHigh, signalLow, signalHigh});
  else if (singleOverlap && (noiseHigh == signalLow || signalHigh == noiseLow))
    findings.push_back({Kind::SingleOverlap, noiseLow, noiseHigh, signalLow, signalHigh});
  if (noiseLow == noiseHigh) findings.push_back({Kind::NoiseInOneCategory, noiseLow});
  if (signalLow == signalHigh) findings.push_back({Kind::SignalInOneCategory, signalLow});
  return findings;
}

std::vector<std::string> reasonsOf(const std::vector<DegenerateFinding>& findings) {
  std::vector<std::string> reasons;
  for (const DegenerateFinding& finding : findings) reasons.push_back(englishReason(finding));
  return reasons;
}

}  // namespace

std::vector<DegenerateFinding> FindDegenerateData(const TAnalysisState& state) {
  if (state.CategoryCount < 2 || state.CategoryCount > kMaxFittedCategories) return {};
  return findingsFor(CountsOf(state), false);
}

std::vector<DegenerateFinding> FindDegenerateData(const RatingCounts& counts) { return findingsFor(counts, true); }

std::vector<std::string> DegenerateDataReasons(const TAnalysisState& state) {
  return reasonsOf(FindDegenerateData(state));
}

std::vector<std::string> DegenerateDataReasons(const RatingCounts& counts) {
  return reasonsOf(FindDegenerateData(counts));
}

std::string DescribeDegenerateData(const TAnalysisState& state) {
  std::string text;
  for (const std::string& reason : DegenerateDataReasons(state)) {
    if (!text.empty()) text += ". ";
    text += reason;
  }
  return text;
}

}  // namespace marquelin
