// What the study window asks before a fit, as one plain record, and how it
// maps onto the core: the study table's reading options, the summary run (engine,
// remedies, models), the joint fits of the conditions, the group model, and
// the marquelin-fit command lines that write the same files. The defaults are
// marquelin-fit's; every mapping from a choice to the core's options is here.
#pragma once

#include <string>
#include <vector>

#include "formats/study_table.h"
#include "formats/summary_fits.h"
#include "model/conditions.h"
#include "model/group_fit.h"

namespace marquelin::study {

struct StudyChoices {
  std::string tablePath;               // a study table, or
  std::vector<std::string> dataPaths;  // frequency data files
  // Grouping: the participant column, the condition column, then any others;
  // empty names are not used.
  std::string participantColumn, conditionColumn;
  std::vector<std::string> otherColumns;
  std::vector<std::string> models;     // short names in the models list's order; empty: uv and ev
  bool mergeEmpty = true;              // merge categories empty in both rows
  long double add = 0;                 // added to every cell (0: nothing)
  bool exactEngine = false;            // the report's exact engine instead of Newton's
  // Reading the table.
  int categories = 0;                  // 0: from the table
  std::string stimulusColumn, ratingColumn, countColumn;  // empty: by their usual names
  bool trials = false;
  std::vector<std::string> noiseValues, signalValues;     // empty: the usual codings
  bool reverse = false;
  char separator = 0;                  // 0: from the header line
  bool profile = true;                 // profile-likelihood intervals (the costliest part)
  // The conditions compared, when a condition column is chosen: each group's
  // condition tables fitted jointly.
  bool compareConditions = true;
  bool shareCriteria = true, shareNoise = false;
  std::vector<std::string> shareParameters;  // model parameters shared too
  std::string sharedNoiseValue;        // the shared noise rows' condition; empty: an empty condition
  std::vector<std::string> tests;      // empty: each model's sensitivity and the area
  // The group model, when a participant column is chosen.
  bool groupModel = true;
  std::vector<std::string> randomEffects;  // empty: each model's default
  bool randomDiagonal = false;         // independent random effects
  int quadrature = 1;                  // 1: Laplace's method; 2..15 Gauss-Hermite nodes
};

// participant, condition and the other grouping columns, in that order,
// without empty or repeated names.
std::vector<std::string> GroupingColumns(const StudyChoices& choices);

// The checked models as the summary takes them: in the models list's order,
// and empty for exactly uv and ev (the default).
std::vector<std::string> ModelList(const std::vector<std::string>& checked);

StudyTableOptions TableOptionsOf(const StudyChoices& choices);
SummaryRun SummaryRunOf(const StudyChoices& choices);
// The run of the figures: the same, with the two Gaussian models the figure
// draws whatever models the summary has (as marquelin-fit's figures).
SummaryRun FigureRunOf(const StudyChoices& choices);

// The marquelin-fit arguments (without the program's name) that write the same
// summary to summaryPath.
std::vector<std::string> CommandLineOf(const StudyChoices& choices, const std::string& summaryPath);

// The conditions compared: whether they are (a study table, a condition
// column, the comparisons asked for); the columns that name a group (the
// participant and the others, without the condition); the table read with
// the condition last; the joint fits' options; and the marquelin-fit
// arguments that write the comparisons (and the joint fits' summary).
bool ComparesConditions(const StudyChoices& choices);
std::vector<std::string> ComparisonColumns(const StudyChoices& choices);
StudyTableOptions ComparisonTableOptionsOf(const StudyChoices& choices);
ConditionsOptions ConditionsOptionsOf(const StudyChoices& choices);
std::vector<std::string> ComparisonsCommandLineOf(const StudyChoices& choices, const std::string& summaryPath,
                                                  const std::string& comparisonsPath);

// The group model: whether it is fitted (a study table, a participant column,
// uv or ev among the models); its models (uv and ev of the checked ones); the
// columns that split the study into group fits (the others, without the
// participant and the condition); the table read with the participant and the
// condition last; a model's options; and the marquelin-fit arguments that
// write the group summary.
bool FitsGroupModel(const StudyChoices& choices);
std::vector<std::string> GroupModelsOf(const StudyChoices& choices);
std::vector<std::string> GroupColumns(const StudyChoices& choices);
StudyTableOptions GroupTableOptionsOf(const StudyChoices& choices);
GroupOptions GroupOptionsOf(const StudyChoices& choices, const std::string& model);
std::vector<std::string> GroupCommandLineOf(const StudyChoices& choices, const std::string& groupSummaryPath);

// Whether name is a parameter of some model as the outputs name it (d_prime,
// R, lambda, ...), and those names as a comma-separated text.
bool IsParameterName(const std::string& name);
std::string ParameterNamesText();

// A comma-separated list as the command line writes it, items trimmed,
// empty items dropped.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace marquelin::study
