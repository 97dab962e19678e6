// Study tables: the rating data of many tables in one CSV file, read into one
// frequency table per group. Long format: a stimulus column (noise/signal,
// n/s or 0/1, any case), a rating column (1..N) and an optional count column
// (without it each row is one trial). Wide format: columns n1..nK and s1..sK,
// one table per row. A bad row fails only its group (its error names the
// line); a broken file (no header, a required or --by column missing, broken
// quoting) raises StudyTableError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace marquelin {

class StudyTableError : public MarquelinError {
public:
  using MarquelinError::MarquelinError;
};

struct StudyTableOptions {
  std::vector<std::string> by;  // grouping columns as the header writes them
  int32_t categories = 0;       // N; 0: the largest rating (long) or the n columns (wide)
};

struct StudyGroup {
  std::vector<std::string> key;  // the group's values of StudyTable::keyColumns
  std::vector<int32_t> noise;    // categories 1..N at 0..N-1
  std::vector<int32_t> signal;
  std::string error;             // the first bad row, "line L: ..."; empty when the group is sound
  int line = 0;                  // the line of the group's first row
};

struct StudyTable {
  bool wide = false;
  std::vector<std::string> keyColumns;  // --by, or in the wide format without --by every other column
  int32_t categories = 0;
  std::vector<StudyGroup> groups;       // in the order of their first row
};

StudyTable ReadStudyTable(std::string_view text, const StudyTableOptions& options);

// Reads the file; IoError when it cannot be read, InputRefused when it is
// no regular file or exceeds 1 GiB (formats/input_file.h).
StudyTable LoadStudyTable(const std::string& path, const StudyTableOptions& options);

}  // namespace marquelin
