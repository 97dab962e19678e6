/*
 * Fits a study group's conditions jointly and reports either the result or an error in words.
 * ConditionTables copies each condition's counts into RatingCounts, and CompareStudyGroup passes
 * them to CompareConditions. Any exception from either step becomes the group's error text.
 * ComparisonRows packs the group key, that error and the tests for the comparisons file.
 */
#include "formats/study_comparisons.h"

#include <exception>

#include "formats/summary_fits.h"

namespace marquelin {

std::vector<RatingCounts> ConditionTables(const ConditionGroup& group, int32_t categories) {
  std::vector<RatingCounts> tables;
  for (const StudyGroup& t : group.tables) {
    RatingCounts counts;
    counts.N = categories;
    // Study rows are indexed from 0 and RatingCounts from 1, so row i − 1 fills slot i.
    for (int32_t i = 1; i <= categories && i <= kMaxFittedCategories; ++i) {
      counts.noise[static_cast<size_t>(i)] = t.noise[static_cast<size_t>(i - 1)];
      counts.signal[static_cast<size_t>(i)] = t.signal[static_cast<size_t>(i - 1)];
    }
    tables.push_back(counts);
  }
  if (tables.size() < 2)
    throw InvalidArgument("the group has " + std::to_string(tables.size()) +
                          " condition, and conditions are compared when there are at least two");
  return tables;
}

StudyGroupComparison CompareStudyGroup(const ConditionGroup& group, int32_t categories,
                                       const ConditionsOptions& options) {
  StudyGroupComparison out;
  // A group whose rows were already refused keeps that error and is not fitted.
  if (!group.error.empty()) {
    out.error = group.error;
    return out;
  }
  try {
    // The InvalidArgument from ConditionTables for a single condition is caught here too, and its
    // text becomes the error.
    out.result = CompareConditions(group.conditions, ConditionTables(group, categories), options);
  } catch (const std::exception& e) {
    out.error = EnglishErrorText(e);
  }
  return out;
}

ComparisonGroup ComparisonRows(const ConditionGroup& group, const StudyGroupComparison& comparison) {
  return ComparisonGroup{group.key, comparison.error, comparison.result.tests};
}

}  // namespace marquelin
