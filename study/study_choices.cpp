#include "study/study_choices.h"

#include <algorithm>
#include <cstdio>

#include "model/rating_model.h"

namespace marquelin::study {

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

std::vector<std::string> ModelList(const std::vector<std::string>& checked) {
  std::vector<std::string> names;
  for (const SdtModel* model : AllModels())
    if (std::find(checked.begin(), checked.end(), model->shortName()) != checked.end())
      names.push_back(model->shortName());
  if (names == std::vector<std::string>{"uv", "ev"}) names.clear();
  return names;
}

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
  return run;
}

SummaryRun FigureRunOf(const StudyChoices& choices) {
  SummaryRun run = SummaryRunOf(choices);
  run.inference.models.clear();
  return run;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

}  // namespace

std::vector<std::string> CommandLineOf(const StudyChoices& choices, const std::string& summaryPath) {
  std::vector<std::string> args{"--quiet", "--summary", summaryPath};
  if (choices.tablePath.empty()) {
    args.insert(args.end(), choices.dataPaths.begin(), choices.dataPaths.end());
  } else {
    args.insert(args.end(), {"--table", choices.tablePath});
    const std::vector<std::string> by = GroupingColumns(choices);
    if (!by.empty()) args.insert(args.end(), {"--by", joined(by)});
    if (choices.categories > 0) args.insert(args.end(), {"--categories", std::to_string(choices.categories)});
    if (!choices.stimulusColumn.empty()) args.insert(args.end(), {"--stimulus", choices.stimulusColumn});
    if (!choices.ratingColumn.empty()) args.insert(args.end(), {"--rating", choices.ratingColumn});
    if (!choices.countColumn.empty()) args.insert(args.end(), {"--count", choices.countColumn});
    if (choices.trials) args.push_back("--trials");
    if (!choices.noiseValues.empty()) args.insert(args.end(), {"--noise-values", joined(choices.noiseValues)});
    if (!choices.signalValues.empty()) args.insert(args.end(), {"--signal-values", joined(choices.signalValues)});
    if (choices.reverse) args.push_back("--reverse");
    if (choices.separator == '\t') args.insert(args.end(), {"--separator", "tab"});
    else if (choices.separator) args.insert(args.end(), {"--separator", std::string(1, choices.separator)});
  }
  const std::vector<std::string> models = ModelList(choices.models);
  if (!models.empty()) args.insert(args.end(), {"--models", joined(models)});
  if (!choices.mergeEmpty) args.push_back("--keep-empty");
  if (choices.add > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.21Lg", choices.add);
    args.insert(args.end(), {"--add", text});
  }
  if (choices.exactEngine) args.insert(args.end(), {"--engine", "exact"});
  return args;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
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
