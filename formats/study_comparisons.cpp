#include "formats/study_comparisons.h"

#include <exception>

#include "formats/summary_fits.h"

namespace marquelin {

namespace {

RatingCounts countsOf(const StudyGroup& group, int32_t N) {
  RatingCounts counts;
  counts.N = N;
  for (int32_t i = 1; i <= N && i <= kMaxFittedCategories; ++i) {
    counts.noise[static_cast<size_t>(i)] = group.noise[static_cast<size_t>(i - 1)];
    counts.signal[static_cast<size_t>(i)] = group.signal[static_cast<size_t>(i - 1)];
  }
  return counts;
}

}  // namespace

StudyGroupComparison CompareStudyGroup(const ConditionGroup& group, int32_t categories,
                                       const ConditionsOptions& options) {
  StudyGroupComparison out;
  if (!group.error.empty()) {
    out.error = group.error;
    return out;
  }
  try {
    std::vector<RatingCounts> tables;
    for (const StudyGroup& t : group.tables) tables.push_back(countsOf(t, categories));
    if (tables.size() < 2)
      throw InvalidArgument("the group has " + std::to_string(tables.size()) +
                            " condition, and conditions are compared when there are at least two");
    out.result = CompareConditions(group.conditions, tables, options);
  } catch (const std::exception& e) {
    out.error = EnglishErrorText(e);
  }
  return out;
}

ComparisonGroup ComparisonRows(const ConditionGroup& group, const StudyGroupComparison& comparison) {
  return ComparisonGroup{group.key, comparison.error, comparison.result.tests};
}

}  // namespace marquelin
