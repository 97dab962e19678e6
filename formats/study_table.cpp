#include "formats/study_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>

#include "formats/csv.h"
#include "formats/input_file.h"
#include "formats/message_text.h"
#include "formats/io_error.h"

namespace marquelin {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A count or a rating: decimal digits, blanks around them allowed; nothing
// when the text is anything else or exceeds int32.
std::optional<int64_t> naturalNumber(const std::string& text) {
  const std::string digits = trimmed(text);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return std::nullopt;
  return value;
}

std::string quoted(const std::string& text) { return "'" + MessageValue(text) + "'"; }

// The names a count column goes by: ours, dplyr's count() ("n"), R's
// as.data.frame(table()) ("Freq"), and the usual others; compared in any case.
const char* const kCountNames[] = {"count", "counts", "n", "freq", "frequency", "weight"};

// Column names that usually identify a participant, compared in any case.
const char* const kParticipantNames[] = {"participant", "participant_id", "participantid", "subject", "subject_id",
                                         "subjectid", "subj", "sub", "id", "pid", "ppt", "observer", "worker_id"};

bool looksLikeParticipant(const std::string& name) {
  const std::string n = lowered(trimmed(name));
  for (const char* known : kParticipantNames)
    if (n == known) return true;
  return false;
}

// Column positions by header name.
class Header {
public:
  explicit Header(const std::vector<std::string>& names) : names_(names) {}
  // Every column whose trimmed name is `name`, as written (anyCase: in any case).
  std::vector<size_t> all(const std::string& name, bool anyCase) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < names_.size(); ++i) {
      const std::string n = trimmed(names_[i]);
      if (anyCase ? lowered(n) == lowered(name) : n == name) found.push_back(i);
    }
    return found;
  }
  // The one column that plays `role` under any of `names`; nothing when none
  // does; StudyTableError naming both when two do.
  std::optional<size_t> unique(const std::string& role, const std::vector<std::string>& names, bool anyCase) const {
    std::vector<size_t> found;
    for (const std::string& name : names)
      for (size_t column : all(name, anyCase))
        if (std::find(found.begin(), found.end(), column) == found.end()) found.push_back(column);
    if (found.size() > 1) {
      std::sort(found.begin(), found.end());
      throw StudyTableError("the header has two " + role + " columns, " + quoted(trimmed(names_[found[0]])) +
                            " and " + quoted(trimmed(names_[found[1]])) + ": name the one to use");
    }
    if (found.empty()) return std::nullopt;
    return found[0];
  }
  // A column the user named: exactly as written, else in any case; StudyTableError when missing.
  size_t named(const std::string& option, const std::string& name) const {
    std::optional<size_t> column = unique("'" + name + "'", {name}, false);
    if (!column) column = unique("'" + name + "'", {name}, true);
    if (!column) throw StudyTableError("the header has no column " + quoted(name) + " (named by " + option + ")");
    return *column;
  }
  const std::vector<std::string>& names() const { return names_; }
  std::string name(size_t column) const { return trimmed(names_[column]); }

private:
  std::vector<std::string> names_;
};

const std::string& fieldAt(const CsvRecord& record, size_t column) {
  static const std::string empty;
  return column < record.fields.size() ? record.fields[column] : empty;
}

// A row of empty fields (a spreadsheet's trailing row) holds nothing.
bool blankRecord(const CsvRecord& record) {
  for (const std::string& field : record.fields)
    if (!trimmed(field).empty()) return false;
  return true;
}

// Groups in the order of their first row, found by key; each keeps the line
// of its error so that the first bad row by line wins, whichever pass found it.
class Grouper {
public:
  size_t indexOf(std::vector<std::string> key) {
    auto [it, added] = index_.try_emplace(key, groups_.size());
    if (added) {
      StudyGroup group;
      group.key = std::move(key);
      groups_.push_back(std::move(group));
      errorLines_.push_back(INT_MAX);
    }
    return it->second;
  }
  StudyGroup& operator[](size_t k) { return groups_[k]; }
  size_t size() const { return groups_.size(); }
  void fail(size_t k, int line, const std::string& problem) {
    if (line >= errorLines_[k]) return;
    errorLines_[k] = line;
    groups_[k].error = "line " + std::to_string(line) + ": " + problem;
  }
  std::vector<StudyGroup> take() { return std::move(groups_); }

private:
  std::map<std::vector<std::string>, size_t> index_;
  std::vector<StudyGroup> groups_;
  std::vector<int> errorLines_;
};

std::vector<std::string> keyOf(const CsvRecord& record, const std::vector<size_t>& columns) {
  std::vector<std::string> key;
  for (size_t column : columns) key.push_back(fieldAt(record, column));
  return key;
}

std::string fieldCountProblem(const CsvRecord& record, size_t expected) {
  return "the row has " + std::to_string(record.fields.size()) + " fields where the header has " +
         std::to_string(expected);
}

// Adds count to a cell, failing the row when the sum leaves int32.
void addCount(Grouper& groups, size_t k, int line, std::vector<int32_t>& row, int32_t category, int64_t count) {
  if (static_cast<int64_t>(row[category - 1]) + count > INT32_MAX) {
    groups.fail(k, line, "the counts of one cell add up to more than " + std::to_string(INT32_MAX));
    return;
  }
  row[category - 1] += static_cast<int32_t>(count);
}

std::string listed(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i];
  return text;
}

// How the stimulus column's values read.
class StimulusCoding {
public:
  explicit StimulusCoding(const StudyTableOptions& options)
      : noise_(options.noiseValues.empty() ? std::vector<std::string>{"noise", "n", "0"} : options.noiseValues),
        signal_(options.signalValues.empty() ? std::vector<std::string>{"signal", "s", "1"} : options.signalValues),
        defaults_(options.noiseValues.empty() && options.signalValues.empty()) {}
  // Whether text is a signal value; nothing when it is neither.
  std::optional<bool> isSignal(const std::string& text) const {
    const std::string value = lowered(trimmed(text));
    for (const std::string& s : signal_)
      if (lowered(trimmed(s)) == value) return true;
    for (const std::string& n : noise_)
      if (lowered(trimmed(n)) == value) return false;
    return std::nullopt;
  }
  std::string known() const {
    if (defaults_) return "noise, signal, n, s, 0, 1";
    return "the noise values " + listed(noise_) + " and the signal values " + listed(signal_);
  }

private:
  std::vector<std::string> noise_, signal_;
  bool defaults_;
};

// The count column: named, found by its usual names, or none (one trial a row).
// Without one, a column of whole numbers could be the count the reader would
// otherwise ignore: that is refused unless the user says each row is a trial.
std::optional<size_t> countColumnOf(const std::vector<CsvRecord>& records, const Header& header,
                                    const StudyTableOptions& options, const std::vector<size_t>& taken) {
  if (!options.countColumn.empty()) return header.named("--count", options.countColumn);
  if (options.trials) return std::nullopt;
  const std::optional<size_t> found =
      header.unique("count", std::vector<std::string>(std::begin(kCountNames), std::end(kCountNames)), true);
  if (!options.caseColumn.empty()) {
    // A case is rated once per condition: a row that counted trials would be
    // several ratings of one case.
    if (found)
      throw StudyTableError("--case reads a trial-level table, one row per trial, yet column " +
                            quoted(header.name(*found)) + " counts trials");
    return std::nullopt;
  }
  if (found) return found;
  for (size_t c = 0; c < header.names().size(); ++c) {
    if (std::find(taken.begin(), taken.end(), c) != taken.end() || looksLikeParticipant(header.name(c))) continue;
    bool whole = false, other = false;
    for (size_t r = 1; r < records.size() && !other; ++r) {
      const std::string& text = fieldAt(records[r], c);
      if (trimmed(text).empty()) continue;
      if (naturalNumber(text)) {
        whole = true;
      } else {
        other = true;
      }
    }
    if (whole && !other)
      throw StudyTableError("no count column was found, yet column " + quoted(header.name(c)) +
                            " holds whole numbers and could be the count: name it with --count " + header.name(c) +
                            ", or give --trials if each row is one trial");
  }
  return std::nullopt;
}

// The long format's stimulus or rating column: named by its option, else by its role.
size_t roleColumn(const Header& header, const std::string& role, const std::string& option, const std::string& name) {
  if (!name.empty()) return header.named(option, name);
  const std::optional<size_t> column = header.unique(role, {role}, true);
  if (!column) throw StudyTableError("the header has no " + role + " column; " + option + " names it");
  return *column;
}

// One readable row of a long table.
struct LongRow {
  size_t group;
  int line;
  bool signal;
  int64_t rating;
  int64_t count;
  std::string caseId;  // with a case column
};

StudyTable readLong(const std::vector<CsvRecord>& records, const Header& header, const std::vector<size_t>& byColumns,
                    const StudyTableOptions& options) {
  const size_t stimulusColumn = roleColumn(header, "stimulus", "--stimulus", options.stimulusColumn);
  const size_t ratingColumn = roleColumn(header, "rating", "--rating", options.ratingColumn);
  std::vector<size_t> taken = byColumns;
  taken.push_back(stimulusColumn);
  taken.push_back(ratingColumn);
  std::optional<size_t> caseColumn;
  if (!options.caseColumn.empty()) {
    caseColumn = header.named("--case", options.caseColumn);
    taken.push_back(*caseColumn);
  }
  const std::optional<size_t> countColumn = countColumnOf(records, header, options, taken);
  const StimulusCoding coding(options);
  const int32_t largestRating = options.categories != 0 ? options.categories : kMaxStudyCategories;

  Grouper groups;
  std::vector<LongRow> rows;
  rows.reserve(records.size());
  std::vector<int64_t> largest;  // each group's largest readable rating
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (blankRecord(record)) continue;
    const size_t k = groups.indexOf(keyOf(record, byColumns));
    if (groups[k].line == 0) groups[k].line = record.line;
    if (record.fields.size() != header.names().size()) {
      groups.fail(k, record.line, fieldCountProblem(record, header.names().size()));
      continue;
    }
    const std::string& stimulusText = fieldAt(record, stimulusColumn);
    const std::optional<bool> signal = coding.isSignal(stimulusText);
    if (!signal) {
      groups.fail(k, record.line, "stimulus " + quoted(stimulusText) + " is none of " + coding.known());
      continue;
    }
    const std::string& ratingText = fieldAt(record, ratingColumn);
    const std::optional<int64_t> rating = naturalNumber(ratingText);
    if (!rating || *rating < 1 || *rating > largestRating) {
      const bool beyondFits = rating && *rating > largestRating && options.categories == 0;
      groups.fail(k, record.line,
                  "rating " + quoted(ratingText) +
                      (beyondFits ? " is above " + std::to_string(kMaxStudyCategories) +
                                        ", the most categories that can be fitted"
                                  : " is not an integer from 1 to " + std::to_string(largestRating)));
      continue;
    }
    largest.resize(groups.size(), 0);
    largest[k] = std::max(largest[k], *rating);  // a rating counts for N even where its count is bad
    int64_t count = 1;
    if (countColumn) {
      const std::string& countText = fieldAt(record, *countColumn);
      const std::optional<int64_t> value = naturalNumber(countText);
      if (!value) {
        groups.fail(k, record.line, "count " + quoted(countText) + " is not a non-negative integer");
        continue;
      }
      count = *value;
    }
    std::string caseId;
    if (caseColumn) {
      caseId = trimmed(fieldAt(record, *caseColumn));
      if (caseId.empty()) {
        groups.fail(k, record.line, "the case (column " + quoted(header.name(*caseColumn)) + ") is empty");
        continue;
      }
    }
    rows.push_back(LongRow{k, record.line, *signal, *rating, count, std::move(caseId)});
  }

  // N: the option, else the largest rating of the study, unless a single group
  // alone rates above every other group (a typing slip more likely than a
  // category no one else used): that group fails, and the rest keep their N.
  int32_t N = options.categories;
  if (N == 0) {
    largest.resize(groups.size(), 0);
    std::vector<int64_t> sorted = largest;
    std::sort(sorted.rbegin(), sorted.rend());
    const bool lonePeak = sorted.size() >= 2 && sorted[1] > 0 && sorted[0] > sorted[1];
    N = static_cast<int32_t>(sorted.empty() ? 0 : lonePeak ? sorted[1] : sorted[0]);
    if (lonePeak) {
      for (const LongRow& row : rows) {
        if (row.rating <= N) continue;
        groups.fail(row.group, row.line,
                    "rating '" + std::to_string(row.rating) + "' is above every other group's largest rating (" +
                        std::to_string(N) + "); --categories N settles N");
      }
    }
  }

  for (size_t k = 0; k < groups.size(); ++k) groups[k].noise.assign(N, 0), groups[k].signal.assign(N, 0);
  for (const LongRow& row : rows) {
    StudyGroup& group = groups[row.group];
    if (!group.error.empty() || row.rating > N) continue;
    const int32_t category = static_cast<int32_t>(options.reverse ? N + 1 - row.rating : row.rating);
    addCount(groups, row.group, row.line, row.signal ? group.signal : group.noise, category, row.count);
    if (caseColumn) group.cases.push_back(StudyCase{row.caseId, row.signal, category, row.line});
  }

  StudyTable table;
  table.categories = N;
  table.groups = groups.take();
  if (options.by.empty()) {
    for (size_t c = 0; c < header.names().size(); ++c) {
      if (!looksLikeParticipant(header.name(c))) continue;
      table.warnings.push_back("no --by was given, so the whole table is one group, yet column " +
                               quoted(header.name(c)) + " looks like a participant identifier: --by " +
                               header.name(c) + " fits one table per participant");
      break;
    }
  }
  return table;
}

// The wide format's count columns n<k> and s<k> (any case): category k's
// noise and signal columns, numbered 1..K without a gap.
struct WideColumns {
  std::vector<size_t> noise, signal;
};

std::optional<std::pair<char, int>> wideColumnName(const std::string& name) {
  const std::string n = lowered(trimmed(name));
  if (n.size() < 2 || n.size() > 4 || (n[0] != 'n' && n[0] != 's')) return std::nullopt;
  const std::optional<int64_t> k = naturalNumber(n.substr(1));
  if (!k || n[1] == ' ') return std::nullopt;
  return std::make_pair(n[0], static_cast<int>(*k));
}

WideColumns wideColumnsOf(const Header& header) {
  std::map<std::pair<char, int>, size_t> columns;
  int K = 0;
  for (size_t c = 0; c < header.names().size(); ++c) {
    const auto name = wideColumnName(header.names()[c]);
    if (!name) continue;
    auto [it, added] = columns.try_emplace(*name, c);
    if (!added)
      throw StudyTableError("the header has two columns for " + std::string(1, name->first) +
                            std::to_string(name->second) + ", " + quoted(header.name(it->second)) + " and " +
                            quoted(header.name(c)) + ": name the one to use");
    K = std::max(K, name->second);
  }
  if (K > kMaxStudyCategories)
    throw StudyTableError("the table has columns up to n" + std::to_string(K) + ", more than the " +
                          std::to_string(kMaxStudyCategories) + " categories that can be fitted");
  WideColumns wide;
  for (int k = 0; k <= K; ++k) {
    for (const char row : {'n', 's'}) {
      const auto it = columns.find({row, k});
      if (k == 0) {
        if (it != columns.end())
          throw StudyTableError("column " + quoted(header.name(it->second)) + ": categories are numbered from 1");
        continue;
      }
      if (it == columns.end())
        throw StudyTableError("column " + std::string(1, row) + std::to_string(k) + " is missing: the columns run " +
                              "to n" + std::to_string(K) + " and s" + std::to_string(K) + " without a gap");
      (row == 'n' ? wide.noise : wide.signal).push_back(it->second);
    }
  }
  return wide;
}

StudyTable readWide(const std::vector<CsvRecord>& records, const Header& header, std::vector<size_t> keyColumns,
                    std::vector<std::string>& keyNames, const StudyTableOptions& options) {
  const WideColumns wide = wideColumnsOf(header);
  const int32_t K = static_cast<int32_t>(wide.noise.size());
  const int32_t N = options.categories == 0 ? K : options.categories;
  if (N < K)
    throw StudyTableError("the table has " + std::to_string(K) + " categories (n1..n" + std::to_string(K) +
                          ") but --categories is " + std::to_string(N));

  const bool rowPerGroup = options.by.empty();
  if (rowPerGroup) {
    // Each row is one table, named by its other columns.
    for (size_t c = 0; c < header.names().size(); ++c) {
      const bool count = std::find(wide.noise.begin(), wide.noise.end(), c) != wide.noise.end() ||
                         std::find(wide.signal.begin(), wide.signal.end(), c) != wide.signal.end();
      if (!count) {
        keyColumns.push_back(c);
        keyNames.push_back(header.names()[c]);
      }
    }
  }
  Grouper groups;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (blankRecord(record)) continue;
    // Without --by every row is its own group, even where two rows share their other values.
    const size_t k = groups.indexOf(rowPerGroup ? std::vector<std::string>{std::to_string(r)} : keyOf(record, keyColumns));
    StudyGroup& group = groups[k];
    if (rowPerGroup) group.key = keyOf(record, keyColumns);
    if (group.line == 0) group.line = record.line;
    if (group.noise.empty()) group.noise.assign(N, 0), group.signal.assign(N, 0);
    if (record.fields.size() != header.names().size()) {
      groups.fail(k, record.line, fieldCountProblem(record, header.names().size()));
      continue;
    }
    for (int32_t c = 0; c < K; ++c) {
      const int32_t category = options.reverse ? N - c : c + 1;
      for (const bool signal : {false, true}) {
        const size_t column = signal ? wide.signal[c] : wide.noise[c];
        const std::string& text = fieldAt(record, column);
        const std::optional<int64_t> value = naturalNumber(text);
        if (!value) {
          groups.fail(k, record.line, header.name(column) + " " + quoted(text) + " is not a non-negative integer");
          continue;
        }
        addCount(groups, k, record.line, signal ? group.signal : group.noise, category, *value);
      }
    }
  }
  StudyTable table;
  table.wide = true;
  table.categories = N;
  table.groups = groups.take();
  return table;
}

}  // namespace

char DetectSeparator(std::string_view text) {
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

StudyTable ReadStudyTable(std::string_view text, const StudyTableOptions& options) {
  const std::vector<CsvRecord> records = ParseCsv(text, options.separator ? options.separator : DetectSeparator(text));
  if (records.empty()) throw StudyTableError("the file has no header row");
  const Header header(records[0].fields);

  std::vector<size_t> byColumns;
  for (const std::string& name : options.by) {
    const std::optional<size_t> column = header.unique("'" + name + "'", {name}, false);
    if (!column) throw StudyTableError("the header has no column " + quoted(name) + " to group by");
    byColumns.push_back(*column);
  }
  std::vector<std::string> keyNames = options.by;
  StudyTable table;
  const bool named = !options.stimulusColumn.empty() || !options.ratingColumn.empty();
  if (named || (!header.all("stimulus", true).empty() && !header.all("rating", true).empty())) {
    table = readLong(records, header, byColumns, options);
  } else if (!options.countColumn.empty() || options.trials) {
    throw StudyTableError("the header names no stimulus and rating columns (long format); "
                          "--stimulus and --rating name them");
  } else if (!header.all("n1", true).empty()) {
    if (!options.caseColumn.empty())
      throw StudyTableError("--case reads a trial-level table, one row per trial with stimulus and rating "
                            "columns; this table holds counts in n1.., s1.. columns");
    table = readWide(records, header, byColumns, keyNames, options);
  } else {
    throw StudyTableError("the header names neither stimulus and rating columns (long format) "
                          "nor n1.., s1.. columns (wide format)");
  }
  table.keyColumns = keyNames;
  return table;
}

std::vector<ConditionGroup> SplitConditions(const StudyTable& table, bool sharedNoise,
                                            const std::string& sharedNoiseValue) {
  std::vector<ConditionGroup> out;
  std::map<std::vector<std::string>, size_t> index;
  std::vector<std::optional<StudyGroup>> noiseRows;
  for (const StudyGroup& group : table.groups) {
    std::vector<std::string> key(group.key.begin(), group.key.end() - (group.key.empty() ? 0 : 1));
    const std::string condition = group.key.empty() ? "" : trimmed(group.key.back());
    auto [it, added] = index.try_emplace(key, out.size());
    if (added) {
      out.push_back(ConditionGroup{key, {}, {}, {}});
      noiseRows.emplace_back();
    }
    ConditionGroup& g = out[it->second];
    if (g.error.empty() && !group.error.empty()) g.error = (condition.empty() ? "" : condition + ": ") + group.error;
    const bool lures = condition.empty() || (sharedNoise && condition == sharedNoiseValue);
    if (lures && !sharedNoise) {
      if (g.error.empty()) g.error = "rows without a condition, where the conditions share no noise row";
      continue;
    }
    if (lures) {
      noiseRows[it->second] = group;
      continue;
    }
    g.conditions.push_back(condition);
    g.tables.push_back(group);
  }
  for (size_t k = 0; k < out.size(); ++k) {
    ConditionGroup& g = out[k];
    if (!sharedNoise || !g.error.empty()) continue;
    const std::optional<StudyGroup>& lures = noiseRows[k];
    const std::string named = sharedNoiseValue.empty() ? "an empty condition" : "condition '" + sharedNoiseValue + "'";
    if (!lures) {
      g.error = "no rows of " + named + " hold the shared noise trials";
      continue;
    }
    for (int32_t n : lures->signal)
      if (n != 0) g.error = "the shared noise rows (" + named + ") hold signal trials";
    for (size_t c = 0; c < g.tables.size(); ++c) {
      for (int32_t n : g.tables[c].noise)
        if (n != 0 && g.error.empty())
          g.error = "condition '" + g.conditions[c] + "' has noise trials of its own, where the noise row is shared";
      g.tables[c].noise = lures->noise;
    }
  }
  return out;
}

PairedRatingCounts PairConditionCases(const ConditionGroup& group, int32_t N) {
  if (group.tables.size() != 2)
    throw InvalidArgument("--case pairs the cases of two conditions, and the group has " +
                          std::to_string(group.tables.size()) + " (" + listed(group.conditions) + ")");
  const std::string names[2] = {quoted(group.conditions[0]), quoted(group.conditions[1])};
  // Each condition's cases by id; a second rating of one case is refused.
  std::map<std::string, const StudyCase*> rated[2];
  for (int c = 0; c < 2; ++c) {
    for (const StudyCase& one : group.tables[static_cast<size_t>(c)].cases) {
      auto [it, added] = rated[c].try_emplace(one.id, &one);
      if (!added)
        throw InvalidArgument("case " + quoted(one.id) + " is rated twice in condition " + names[c] + " (lines " +
                              std::to_string(it->second->line) + " and " + std::to_string(one.line) + ")");
    }
  }
  // Cases rated in one condition only, counted on each side.
  size_t alone[2] = {0, 0};
  const StudyCase* first = nullptr;
  int firstCondition = 0;
  for (int c = 0; c < 2; ++c) {
    for (const StudyCase& one : group.tables[static_cast<size_t>(c)].cases) {
      if (rated[1 - c].count(one.id)) continue;
      ++alone[c];
      if (!first || one.line < first->line) first = &one, firstCondition = c;
    }
  }
  if (first) {
    auto side = [&](int c) {
      return std::to_string(alone[c]) + (alone[c] == 1 ? " case is" : " cases are") + " rated in condition " +
             names[c] + " only";
    };
    const std::string counted = alone[0] && alone[1] ? side(0) + " and " + side(1) : side(alone[0] ? 0 : 1);
    throw InvalidArgument(counted + " (the first: " + quoted(first->id) + " in " + names[firstCondition] +
                          ", line " + std::to_string(first->line) +
                          "); the paired test needs every case rated in both conditions");
  }
  std::vector<PairedCase> pairs;
  pairs.reserve(rated[0].size());
  for (const StudyCase& one : group.tables[0].cases) {
    const StudyCase& other = *rated[1].at(one.id);
    if (one.signal != other.signal)
      throw InvalidArgument("case " + quoted(one.id) + " is a " + (one.signal ? "signal" : "noise") +
                            " case in condition " + names[0] + " (line " + std::to_string(one.line) + ") and a " +
                            (other.signal ? "signal" : "noise") + " case in condition " + names[1] + " (line " +
                            std::to_string(other.line) + ")");
    pairs.push_back(PairedCase{one.signal, one.rating, other.rating});
  }
  return TallyPairedCases(pairs, N);
}

StudyTable LoadStudyTable(const std::string& path, const StudyTableOptions& options) {
  return ReadStudyTable(ReadInputFile(path, kStudyTableCap, "a study table"), options);
}

}  // namespace marquelin
