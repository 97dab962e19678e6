// The group summary: the hierarchical fits of a study table as JSON (one
// object per group of --by, each with its models) or as a tidy CSV (one row
// per group, model and quantity). Numbers have 12 significant digits, so that
// a marginal log-likelihood of thousands still shows its millionths; missing
// values are null in JSON and empty in CSV. Pure text out; nothing is written
// here.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/group_fit.h"

namespace marquelin {

struct GroupSummaryModel {
  std::string model;   // "uv" or "ev"
  std::string error;   // why the model has no fit; empty when it has one
  GroupResult fit;
  // Per estimate of fit.estimates: the profile-likelihood 95% interval (d' and R only).
  std::vector<std::optional<std::pair<Extended, Extended>>> profile;
  // Per random effect of fit.randomEffects: the profile-likelihood 95% interval of its SD.
  std::vector<std::optional<std::pair<Extended, Extended>>> sdProfile;
  std::vector<GroupTest> tests;            // against nested group models
  std::optional<GroupEqualityTest> equality;  // of d' across conditions, with more than one
};

struct GroupSummaryEntry {
  std::vector<std::string> key;          // the values of the --by columns
  std::vector<std::string> conditions;   // one empty name without conditions
  int participants = 0;
  std::string error;                     // why the group was not fitted
  std::vector<GroupSummaryModel> models;
};

std::string GroupSummaryJson(const std::vector<GroupSummaryEntry>& entries, const std::vector<std::string>& keyColumns);
std::string GroupSummaryCsv(const std::vector<GroupSummaryEntry>& entries, const std::vector<std::string>& keyColumns);

}  // namespace marquelin
