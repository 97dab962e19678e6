// A study table's conditions compared group by group: a ConditionGroup (see
// SplitConditions) turned into its condition tables and fitted jointly by
// CompareConditions. A group with a bad row, with fewer than two conditions,
// or whose joint fits fail gets its error in words instead. Pure.
#pragma once

#include <string>
#include <vector>

#include "formats/comparisons.h"
#include "formats/study_table.h"
#include "model/conditions.h"

namespace marquelin {

struct StudyGroupComparison {
  ConditionsInference result;  // empty when error is set
  std::string error;
};

// The group's condition tables of the table's N categories (at most
// kMaxFittedCategories); raises InvalidArgument when it has fewer than two.
std::vector<RatingCounts> ConditionTables(const ConditionGroup& group, int32_t categories);

// categories: the table's N, at most kMaxFittedCategories.
StudyGroupComparison CompareStudyGroup(const ConditionGroup& group, int32_t categories,
                                       const ConditionsOptions& options);

// The comparisons file's group of that comparison.
ComparisonGroup ComparisonRows(const ConditionGroup& group, const StudyGroupComparison& comparison);

}  // namespace marquelin
