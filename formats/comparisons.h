// The comparisons of conditions: one row per group, model and test of
// equality, after the group's columns, as CSV (numbers with 10 significant
// digits, an absent value an empty field) or as a JSON array. A group that
// could not be compared gets one row with its error.
#pragma once

#include <string>
#include <vector>

#include "model/conditions.h"

namespace marquelin {

struct ComparisonGroup {
  std::vector<std::string> key;  // the group's values of the key columns
  std::string error;             // the group could not be compared
  std::vector<ConditionTest> tests;
};

std::string ComparisonsCsv(const std::vector<ComparisonGroup>& groups, const std::vector<std::string>& keyColumns);
std::string ComparisonsJson(const std::vector<ComparisonGroup>& groups, const std::vector<std::string>& keyColumns);

}  // namespace marquelin
