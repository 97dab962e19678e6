#include "model/degenerate_data.h"

namespace marquelin {

namespace {

std::string categoryRange(int first, int last) {
  if (first == last) return "category " + std::to_string(first);
  return "categories " + std::to_string(first) + " to " + std::to_string(last);
}

// The lowest and highest category holding a positive count; 0 when none does.
void occupiedRange(const CategoryArray<int32_t>& row, int N, int& lowest, int& highest) {
  lowest = highest = 0;
  for (int i = 1; i <= N; ++i) {
    if (row[i] > 0) {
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

}  // namespace

std::vector<DegenerateFinding> FindDegenerateData(const TAnalysisState& state) {
  using Kind = DegenerateFinding::Kind;
  std::vector<DegenerateFinding> findings;
  const int N = state.CategoryCount;
  if (N < 2 || N > kMaxCategories) return findings;

  for (int end : {1, N}) {
    if (state.NFreq[end] <= 0 && state.SFreq[end] <= 0)
      findings.push_back({Kind::EmptyEndCategory, end, end == 1 ? 2 : N - 1});
  }

  int noiseLow, noiseHigh, signalLow, signalHigh;
  occupiedRange(state.NFreq, N, noiseLow, noiseHigh);
  occupiedRange(state.SFreq, N, signalLow, signalHigh);
  if (noiseLow == 0 || signalLow == 0) return findings;

  if (noiseHigh < signalLow || signalHigh < noiseLow)
    findings.push_back({Kind::NoOverlap, noiseLow, noiseHigh, signalLow, signalHigh});
  if (noiseLow == noiseHigh) findings.push_back({Kind::NoiseInOneCategory, noiseLow});
  if (signalLow == signalHigh) findings.push_back({Kind::SignalInOneCategory, signalLow});
  return findings;
}

std::vector<std::string> DegenerateDataReasons(const TAnalysisState& state) {
  std::vector<std::string> reasons;
  for (const DegenerateFinding& finding : FindDegenerateData(state)) reasons.push_back(englishReason(finding));
  return reasons;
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
