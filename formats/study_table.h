// Study tables: the rating data of many tables in one CSV file (separated by
// commas, semicolons or tabs), read into one frequency table per group.
// Long format: a stimulus column, a rating column (1..N) and a count column
// (`count`, `n`, `freq`, ... in any case, or named; without one each row is one
// trial, which must be said when another column could be the count). Wide
// format: columns n1..nK and s1..sK (any case), one table per row. A bad row
// fails only its group (its error names the line); a broken file (no header, a
// required or --by column missing, an ambiguous column, broken quoting) raises
// StudyTableError. StudyTableIndex reads a file without holding it: one pass
// checks it and notes where each group's rows lie, and each group is read
// again when it is wanted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "model/empirical_area.h"

namespace marquelin {

class StudyTableError : public MarquelinError {
public:
  using MarquelinError::MarquelinError;
};

// The most categories a table may have: the fits take at most 24.
constexpr int32_t kMaxStudyCategories = 24;

struct StudyTableOptions {
  std::vector<std::string> by;  // grouping columns as the header writes them
  int32_t categories = 0;       // N; 0: from the ratings (long) or the n columns (wide)
  // Columns named by the user (as the header writes them); empty: found by their usual names.
  std::string stimulusColumn, ratingColumn, countColumn;
  bool trials = false;  // each row is one trial: no count column, and none is looked for
  // The case column of a trial-level table (each row one trial of a case):
  // each group keeps its cases; a count column is refused. Empty: none.
  std::string caseColumn;
  // The stimulus codings (compared trimmed, in any case); empty: noise/n/0 and signal/s/1.
  std::vector<std::string> noiseValues, signalValues;
  bool reverse = false;  // rating 1 is the surest "signal": rating r becomes N + 1 - r
  char separator = 0;    // ',', ';' or '\t'; 0: the one the header line uses
};

// One trial of a trial-level table read with a case column.
struct StudyCase {
  std::string id;        // the case column's value, trimmed
  bool signal = false;
  int32_t rating = 0;    // its category, 1..N (after --reverse)
  int line = 0;
};

struct StudyGroup {
  std::vector<std::string> key;  // the group's values of StudyTable::keyColumns
  std::vector<int32_t> noise;    // categories 1..N at 0..N-1
  std::vector<int32_t> signal;
  std::string error;             // the first bad row, "line L: ..."; empty when the group is sound
  int line = 0;                  // the line of the group's first row
  std::vector<StudyCase> cases;  // with a case column: its trials in the order of their lines
};

struct StudyTable {
  bool wide = false;
  std::vector<std::string> keyColumns;  // --by, or in the wide format without --by every other column
  int32_t categories = 0;
  std::vector<StudyGroup> groups;       // in the order of their first row
  std::vector<std::string> warnings;    // what the reader guessed or noticed, in words
};

// One group's conditions, split off a table read with the condition column
// as its last key column.
struct ConditionGroup {
  std::vector<std::string> key;         // the group's values of the other key columns
  std::vector<std::string> conditions;  // the condition column's values, in the order of their first row
  std::vector<StudyGroup> tables;       // one per condition; with a shared noise row, each holds it
  std::string error;                    // the first bad row of any of its conditions, or what is wrong with them
};

// Splits the groups of a table whose last key column holds the condition.
// With sharedNoise, the rows whose condition is empty or sharedNoiseValue
// hold the noise trials of every condition (and no signal trial), and the
// conditions' rows hold signal trials only.
std::vector<ConditionGroup> SplitConditions(const StudyTable& table, bool sharedNoise,
                                            const std::string& sharedNoiseValue);

// The cases of a group's two conditions (read with a case column) paired by
// their ids and tallied by their pair of ratings. Raises InvalidArgument, in
// words, for a group of other than two conditions, a case rated twice in one
// condition, cases rated in one condition only (how many, the first named),
// or a case that is a signal case in one condition and a noise case in the
// other.
PairedRatingCounts PairConditionCases(const ConditionGroup& group, int32_t N);

// The separator a header line uses: the most frequent of ',', ';' and tab
// outside quotes; ',' when it has none.
char DetectSeparator(std::string_view text);

StudyTable ReadStudyTable(std::string_view text, const StudyTableOptions& options);

// A study table as an index: the checks, refusals, warnings and N of
// ReadStudyTable after one pass over the input, and per group the spans of
// the input its rows lie in (one span when a group's rows are contiguous).
// What it holds is the spans and a hash of each group's key (to know a
// changed file); the keys themselves only during the pass.
class StudyTableIndex {
public:
  // Reads the file as LoadStudyTable does (the same refusals), in blocks;
  // progress(bytesRead, fileSize) is called after each block.
  StudyTableIndex(const std::string& path, const StudyTableOptions& options,
                  const std::function<void(uint64_t, uint64_t)>& progress = {});
  // Indexes text, which must outlive the index.
  StudyTableIndex(std::string_view text, const StudyTableOptions& options);
  ~StudyTableIndex();
  StudyTableIndex(const StudyTableIndex&) = delete;
  StudyTableIndex& operator=(const StudyTableIndex&) = delete;

  bool wide() const;
  const std::vector<std::string>& keyColumns() const;
  int32_t categories() const;
  const std::vector<std::string>& warnings() const;
  size_t groups() const;
  // Group k (in the order of their first row) as ReadStudyTable gives it.
  // Safe to call from several threads at once; raises nothing: a file that
  // can no longer be read, or changed since the pass, fails the group.
  StudyGroup group(size_t k) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads the file; IoError when it cannot be read, InputRefused when it is
// no regular file or exceeds 1 GiB (formats/input_file.h).
StudyTable LoadStudyTable(const std::string& path, const StudyTableOptions& options);

}  // namespace marquelin
