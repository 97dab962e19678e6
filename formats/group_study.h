// A study table's hierarchical fits: its groups gathered into one GroupData
// per value of the leading key columns (then the participant, then the
// condition when there is one), and each such group fitted with every chosen
// model (uv, ev), its profile intervals, the tests that drop one random effect
// at a time, the uv-against-ev test and the Wald test of equal d' across
// conditions. What a model cannot fit is the error of its entry; a bad row is
// the error of its group. Pure: nothing is read or written here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/group_summary.h"
#include "formats/study_table.h"

namespace marquelin {

struct GroupStudySplit {
  std::vector<std::string> key;  // the values of the leading key columns
  GroupData data;
  std::string error;             // the first bad row of any of its tables, with the participant named
};

// table's key columns are the byCount leading ones, then the participant,
// then (with conditions) the condition.
std::vector<GroupStudySplit> SplitGroupStudy(const StudyTable& table, size_t byCount, bool conditions);

// A model's options ("uv" or "ev") from the random effects named as --random
// names them ("d_prime", "d_prime_by_condition", "R", "criteria"; none: the
// model's default), the covariance's form and the quadrature's nodes.
GroupOptions GroupFitOptions(const std::string& model, const std::vector<std::string>& randomEffects,
                             bool diagonal, int nodes);

// The group's entry with one model per name ("uv", "ev"); optionsOf gives each
// model's options.
GroupSummaryEntry FitGroupStudy(const GroupStudySplit& split, const std::vector<std::string>& models,
                                const std::function<GroupOptions(const std::string& model)>& optionsOf);

}  // namespace marquelin
