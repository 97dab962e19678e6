/*
 * Translates the study window's choices into the options taken by in-process runs, and into the
 * matching command lines of the command-line program. It covers three kinds of run: the per-group
 * summary, the comparison of conditions and the group model over participants. Each kind has a
 * predicate saying whether it applies, a column list that groups its table, its options, and a
 * command line built from the shared helpers appendReading and appendInference. The column lists
 * decide how rows are split. The comparison groups by every column except the condition and then
 * appends the condition last. The group model leaves the participant and condition columns out of
 * its other columns and passes them separately. Parameter names are gathered from the parameters
 * of all models, each name kept once.
 */
#include "study/study_choices.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "formats/group_study.h"
#include "model/rating_model.h"

namespace marquelin::study {

// The participant column comes first, then the condition column, then the other columns, with
// empty names and repeats dropped. For example, participant p, condition c and others c and s give
// p, c, s.
std::vector<std::string> GroupingColumns(const StudyChoices& choices) {
  std::vector<std::string> columns;
  auto add = [&columns](const std::string& name) {
    if (!name.empty() && std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
  };
  add(choices.participantColumn);
  add(choices.conditionColumn);
  for (const std::string& name : choices.otherColumns) add(name);
  return columns;
}

// The result follows the order of AllModels, not the order of checked, and skips names that match
// no model. Exactly uv followed by ev is the default set, so it comes back empty and no --models
// option is written.
std::vector<std::string> ModelList(const std::vector<std::string>& checked) {
  std::vector<std::string> names;
  for (const SdtModel* model : AllModels())
    if (std::find(checked.begin(), checked.end(), model->shortName()) != checked.end())
      names.push_back(model->shortName());
  if (names == std::vector<std::string>{"uv", "ev"}) names.clear();
  return names;
}

// Copies the reading choices unchanged and sets by to GroupingColumns.
StudyTableOptions TableOptionsOf(const StudyChoices& choices) {
  StudyTableOptions options;
  options.by = GroupingColumns(choices);
  options.categories = choices.categories;
  options.stimulusColumn = choices.stimulusColumn;
  options.ratingColumn = choices.ratingColumn;
  options.countColumn = choices.countColumn;
  options.trials = choices.trials;
  options.noiseValues = choices.noiseValues;
  options.signalValues = choices.signalValues;
  options.reverse = choices.reverse;
  options.separator = choices.separator;
  return options;
}

SummaryRun SummaryRunOf(const StudyChoices& choices) {
  SummaryRun run;
  run.engine = choices.exactEngine ? BatchEngine::Exact : BatchEngine::Newton;
  run.inference.mergeEmpty = choices.mergeEmpty;
  run.inference.add = choices.add;
  run.inference.models = ModelList(choices.models);
  run.inference.profile = choices.profile;
  return run;
}

// An empty model list stands for the default set, the same form ModelList returns for uv and ev.
SummaryRun FigureRunOf(const StudyChoices& choices) {
  SummaryRun run = SummaryRunOf(choices);
  run.inference.models.clear();
  return run;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  // Joins with commas and no spaces, and an empty list gives an empty string.
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// names without empty ones, repeats and those in `without`, in their order.
std::vector<std::string> columnsWithout(const std::vector<std::string>& names, const std::vector<std::string>& without) {
  std::vector<std::string> columns;
  for (const std::string& name : names)
    if (!name.empty() && std::find(columns.begin(), columns.end(), name) == columns.end() &&
        std::find(without.begin(), without.end(), name) == without.end())
      columns.push_back(name);
  return columns;
}

void append(std::vector<std::string>& args, std::initializer_list<std::string> items) {
  args.insert(args.end(), items.begin(), items.end());
}

// --table and the options that read it, grouped by `by`.
void appendReading(std::vector<std::string>& args, const StudyChoices& choices, const std::vector<std::string>& by) {
  // --table always comes first. Each other reading option is written only when it differs from its
  // default: a category count of zero or below, an empty column name, an empty value list or a
  // false switch writes nothing.
  append(args, {"--table", choices.tablePath});
  if (!by.empty()) append(args, {"--by", joined(by)});
  if (choices.categories > 0) append(args, {"--categories", std::to_string(choices.categories)});
  if (!choices.stimulusColumn.empty()) append(args, {"--stimulus", choices.stimulusColumn});
  if (!choices.ratingColumn.empty()) append(args, {"--rating", choices.ratingColumn});
  if (!choices.countColumn.empty()) append(args, {"--count", choices.countColumn});
  if (choices.trials) args.push_back("--trials");
  if (!choices.noiseValues.empty()) append(args, {"--noise-values", joined(choices.noiseValues)});
  if (!choices.signalValues.empty()) append(args, {"--signal-values", joined(choices.signalValues)});
  if (choices.reverse) args.push_back("--reverse");
  // A tab is written as the word tab and any other nonzero separator as its single character. Zero
  // writes nothing and leaves the program's default.
  if (choices.separator == '\t') append(args, {"--separator", "tab"});
  else if (choices.separator) append(args, {"--separator", std::string(1, choices.separator)});
}

// The models, the remedies and the engine of the inference.
void appendInference(std::vector<std::string>& args, const StudyChoices& choices) {
  const std::vector<std::string> models = ModelList(choices.models);
  if (!models.empty()) append(args, {"--models", joined(models)});
  // Merging empty categories is the default, so only keeping them is written out.
  if (!choices.mergeEmpty) args.push_back("--keep-empty");
  if (choices.add > 0) {
    char text[64];
    // %.21Lg writes the long double with up to 21 significant digits and no trailing zeros, so 0.5
    // is written as 0.5.
    std::snprintf(text, sizeof text, "%.21Lg", choices.add);
    append(args, {"--add", text});
  }
  if (choices.exactEngine) append(args, {"--engine", "exact"});
  if (!choices.profile) args.push_back("--no-profile");
}

// Works like TableOptionsOf but groups by the given columns.
StudyTableOptions readingWith(const StudyChoices& choices, std::vector<std::string> by) {
  StudyTableOptions options = TableOptionsOf(choices);
  options.by = std::move(by);
  return options;
}

}  // namespace

std::vector<std::string> CommandLineOf(const StudyChoices& choices, const std::string& summaryPath) {
  std::vector<std::string> args{"--quiet", "--summary", summaryPath};
  // Without a table, the data files are passed as positional arguments and no reading options
  // apply.
  if (choices.tablePath.empty()) {
    args.insert(args.end(), choices.dataPaths.begin(), choices.dataPaths.end());
  } else {
    appendReading(args, choices, GroupingColumns(choices));
  }
  appendInference(args, choices);
  return args;
}

bool ComparesConditions(const StudyChoices& choices) {
  return !choices.tablePath.empty() && !choices.conditionColumn.empty() && choices.compareConditions;
}

// Takes the participant and other columns, without the condition column, empty names and repeats,
// because the condition is what is compared rather than a grouping.
std::vector<std::string> ComparisonColumns(const StudyChoices& choices) {
  std::vector<std::string> names{choices.participantColumn};
  names.insert(names.end(), choices.otherColumns.begin(), choices.otherColumns.end());
  return columnsWithout(names, {choices.conditionColumn});
}

StudyTableOptions ComparisonTableOptionsOf(const StudyChoices& choices) {
  // The condition is appended after the comparison columns, so participant p and condition c give
  // by = p, c.
  std::vector<std::string> by = ComparisonColumns(choices);
  by.push_back(choices.conditionColumn);
  return readingWith(choices, by);
}

ConditionsOptions ConditionsOptionsOf(const StudyChoices& choices) {
  ConditionsOptions options;
  options.inference = SummaryRunOf(choices).inference;
  options.share.criteria = choices.shareCriteria;
  // Choosing a shared noise value implies sharing noise even when the noise choice itself is off.
  options.share.noise = choices.shareNoise || !choices.sharedNoiseValue.empty();
  options.share.parameters = choices.shareParameters;
  options.tests = choices.tests;
  return options;
}

std::vector<std::string> ComparisonsCommandLineOf(const StudyChoices& choices, const std::string& summaryPath,
                                                  const std::string& comparisonsPath) {
  std::vector<std::string> args{"--quiet", "--summary", summaryPath};
  appendReading(args, choices, ComparisonColumns(choices));
  append(args, {"--conditions", choices.conditionColumn});
  // Sharing criteria alone is the default and writes no --share. Any other choice is spelled out,
  // and sharing nothing is written as none.
  const bool defaultShare = choices.shareCriteria && !choices.shareNoise && choices.shareParameters.empty();
  if (!defaultShare) {
    std::vector<std::string> share;
    if (choices.shareCriteria) share.push_back("criteria");
    if (choices.shareNoise) share.push_back("noise");
    share.insert(share.end(), choices.shareParameters.begin(), choices.shareParameters.end());
    append(args, {"--share", share.empty() ? std::string("none") : joined(share)});
  }
  // A shared noise value goes in its own option and does not add noise to the --share list.
  if (!choices.sharedNoiseValue.empty()) append(args, {"--shared-noise", choices.sharedNoiseValue});
  if (!choices.tests.empty()) append(args, {"--test", joined(choices.tests)});
  appendInference(args, choices);
  // --comparisons is written last, after the inference options.
  append(args, {"--comparisons", comparisonsPath});
  return args;
}

std::vector<std::string> GroupModelsOf(const StudyChoices& choices) {
  // No checked models means both uv and ev. Of the checked models, only uv and ev are kept for the
  // group model, in their checked order.
  const std::vector<std::string> models = choices.models.empty() ? std::vector<std::string>{"uv", "ev"} : choices.models;
  std::vector<std::string> group;
  for (const std::string& name : models)
    if (name == "uv" || name == "ev") group.push_back(name);
  return group;
}

bool FitsGroupModel(const StudyChoices& choices) {
  return !choices.tablePath.empty() && !choices.participantColumn.empty() && choices.groupModel &&
         !GroupModelsOf(choices).empty();
}

// Returns the other columns without the participant and condition columns, which the group table
// and command line add separately.
std::vector<std::string> GroupColumns(const StudyChoices& choices) {
  return columnsWithout(choices.otherColumns, {choices.participantColumn, choices.conditionColumn});
}

StudyTableOptions GroupTableOptionsOf(const StudyChoices& choices) {
  std::vector<std::string> by = GroupColumns(choices);
  by.push_back(choices.participantColumn);
  // A condition column equal to the participant column is not added a second time.
  if (!choices.conditionColumn.empty() && choices.conditionColumn != choices.participantColumn)
    by.push_back(choices.conditionColumn);
  return readingWith(choices, by);
}

GroupOptions GroupOptionsOf(const StudyChoices& choices, const std::string& model) {
  return GroupFitOptions(model, choices.randomEffects, choices.randomDiagonal, choices.quadrature);
}

std::vector<std::string> GroupCommandLineOf(const StudyChoices& choices, const std::string& groupSummaryPath) {
  std::vector<std::string> args{"--quiet"};
  appendReading(args, choices, GroupColumns(choices));
  append(args, {"--group", choices.participantColumn});
  if (!choices.conditionColumn.empty() && choices.conditionColumn != choices.participantColumn)
    append(args, {"--conditions", choices.conditionColumn});
  const std::vector<std::string> models = GroupModelsOf(choices);
  // Only a set other than exactly uv followed by ev is written, so uv alone writes --models uv.
  if (models != std::vector<std::string>{"uv", "ev"}) append(args, {"--models", joined(models)});
  if (!choices.randomEffects.empty()) append(args, {"--random", joined(choices.randomEffects)});
  if (choices.randomDiagonal) append(args, {"--random-covariance", "diagonal"});
  // A quadrature of 1 writes nothing.
  if (choices.quadrature != 1) append(args, {"--quadrature", std::to_string(choices.quadrature)});
  append(args, {"--group-summary", groupSummaryPath});
  return args;
}

namespace {

// Collects each model's parameters by output name, keeping the first appearance in the order of
// AllModels, and rebuilds the list on every call.
std::vector<std::string> parameterNames() {
  std::vector<std::string> names;
  for (const SdtModel* model : AllModels())
    for (const ModelParameter& p : model->parameters())
      if (std::find(names.begin(), names.end(), OutputName(p)) == names.end()) names.push_back(OutputName(p));
  return names;
}

}  // namespace

bool IsParameterName(const std::string& name) {
  const std::vector<std::string> names = parameterNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string ParameterNamesText() {
  std::string text;
  for (const std::string& name : parameterNames()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Splits at every comma, trims spaces and tabs from both ends of each item, and drops items left
// empty. For example, " a, ,b " gives a and b, and an empty text gives no items.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // When no comma follows, the last item runs to the end of the text.
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace marquelin::study
