// The comparisons of conditions: one row per group, model and test of
// equality, after the group's columns, as CSV (numbers with 10 significant
// digits, an absent value an empty field) or as a JSON array. A group that
// could not be compared gets one row with its error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/conditions.h"

namespace marquelin {

struct ComparisonGroup {
  std::vector<std::string> key;  // the group's values of the key columns
  std::string error;             // the group could not be compared
  std::vector<ConditionTest> tests;
};

// The same bytes group by group: the sink takes them in order as groups are
// added; finish() ends the document.
class ComparisonsWriter {
public:
  ComparisonsWriter(bool json, std::vector<std::string> keyColumns, std::function<void(std::string_view)> sink);
  void add(const ComparisonGroup& group);
  void finish();

private:
  bool json_;
  std::vector<std::string> keyColumns_;
  std::function<void(std::string_view)> sink_;
  bool started_ = false;  // the header (CSV) or the array's opening (JSON) is written
  bool anyRow_ = false;   // JSON: a row is written, so the next needs a comma before it
};

std::string ComparisonsCsv(const std::vector<ComparisonGroup>& groups, const std::vector<std::string>& keyColumns);
std::string ComparisonsJson(const std::vector<ComparisonGroup>& groups, const std::vector<std::string>& keyColumns);

}  // namespace marquelin
