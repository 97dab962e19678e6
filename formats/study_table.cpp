#include "formats/study_table.h"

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

// Column positions by header name; the names compare as written.
class Header {
public:
  explicit Header(const std::vector<std::string>& names) : names_(names) {}
  std::optional<size_t> find(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
      if (trimmed(names_[i]) == name) return i;
    return std::nullopt;
  }
  // The long format's own columns match in any case.
  std::optional<size_t> findAnyCase(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
      if (lowered(trimmed(names_[i])) == name) return i;
    return std::nullopt;
  }
  const std::vector<std::string>& names() const { return names_; }

private:
  std::vector<std::string> names_;
};

const std::string& fieldAt(const CsvRecord& record, size_t column) {
  static const std::string empty;
  return column < record.fields.size() ? record.fields[column] : empty;
}

// Groups in the order of their first row, found by key.
class Grouper {
public:
  StudyGroup& groupOf(std::vector<std::string> key) {
    auto [it, added] = index_.try_emplace(key, groups_.size());
    if (added) groups_.push_back(StudyGroup{std::move(key), {}, {}, {}});
    return groups_[it->second];
  }
  std::vector<StudyGroup> take() { return std::move(groups_); }

private:
  std::map<std::vector<std::string>, size_t> index_;
  std::vector<StudyGroup> groups_;
};

void failRow(StudyGroup& group, const CsvRecord& record, const std::string& problem) {
  if (group.error.empty()) group.error = "line " + std::to_string(record.line) + ": " + problem;
}

// Adds count to a cell, failing the row when the sum leaves int32.
void addCount(StudyGroup& group, const CsvRecord& record, std::vector<int32_t>& row, int32_t category, int64_t count) {
  if (static_cast<int64_t>(row[category - 1]) + count > INT32_MAX) {
    failRow(group, record, "the counts of one cell add up to more than " + std::to_string(INT32_MAX));
    return;
  }
  row[category - 1] += static_cast<int32_t>(count);
}

std::vector<std::string> keyOf(const CsvRecord& record, const std::vector<size_t>& columns) {
  std::vector<std::string> key;
  for (size_t column : columns) key.push_back(fieldAt(record, column));
  return key;
}

std::string fieldCountProblem(const CsvRecord& record, size_t expected) {
  return "the row has " + std::to_string(record.fields.size()) + " fields where the header has " +
         std::to_string(expected);
}

StudyTable readLong(const std::vector<CsvRecord>& records, const Header& header, const std::vector<size_t>& byColumns,
                    const StudyTableOptions& options) {
  const size_t stimulusColumn = *header.findAnyCase("stimulus");
  const size_t ratingColumn = *header.findAnyCase("rating");
  const std::optional<size_t> countColumn = header.findAnyCase("count");

  // N comes from every rating that reads as a number, so each group gets the same N.
  int32_t N = options.categories;
  if (N == 0) {
    for (size_t r = 1; r < records.size(); ++r) {
      const std::optional<int64_t> rating = naturalNumber(fieldAt(records[r], ratingColumn));
      if (rating && *rating > N) N = static_cast<int32_t>(*rating);
    }
  }

  Grouper grouper;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    StudyGroup& group = grouper.groupOf(keyOf(record, byColumns));
    if (group.line == 0) group.line = record.line;
    if (group.noise.empty()) group.noise.assign(N, 0), group.signal.assign(N, 0);
    if (record.fields.size() != header.names().size()) {
      failRow(group, record, fieldCountProblem(record, header.names().size()));
      continue;
    }
    const std::string stimulusText = fieldAt(record, stimulusColumn);
    const std::string stimulus = lowered(trimmed(stimulusText));
    bool signal = false;
    if (stimulus == "signal" || stimulus == "s" || stimulus == "1") {
      signal = true;
    } else if (stimulus != "noise" && stimulus != "n" && stimulus != "0") {
      failRow(group, record, "stimulus " + quoted(stimulusText) + " is none of noise, signal, n, s, 0, 1");
      continue;
    }
    const std::string ratingText = fieldAt(record, ratingColumn);
    const std::optional<int64_t> rating = naturalNumber(ratingText);
    if (!rating || *rating < 1 || *rating > N) {
      failRow(group, record, "rating " + quoted(ratingText) + " is not an integer from 1 to " + std::to_string(N));
      continue;
    }
    int64_t count = 1;
    if (countColumn) {
      const std::string countText = fieldAt(record, *countColumn);
      const std::optional<int64_t> value = naturalNumber(countText);
      if (!value) {
        failRow(group, record, "count " + quoted(countText) + " is not a non-negative integer");
        continue;
      }
      count = *value;
    }
    addCount(group, record, signal ? group.signal : group.noise, static_cast<int32_t>(*rating), count);
  }
  StudyTable table;
  table.categories = N;
  table.groups = grouper.take();
  return table;
}

StudyTable readWide(const std::vector<CsvRecord>& records, const Header& header, std::vector<size_t> keyColumns,
                    std::vector<std::string>& keyNames, const StudyTableOptions& options) {
  std::vector<size_t> noiseColumns, signalColumns;
  for (int k = 1;; ++k) {
    const std::optional<size_t> n = header.find("n" + std::to_string(k));
    if (!n) break;
    const std::optional<size_t> s = header.find("s" + std::to_string(k));
    if (!s) throw StudyTableError("column s" + std::to_string(k) + " is missing beside n" + std::to_string(k));
    noiseColumns.push_back(*n);
    signalColumns.push_back(*s);
  }
  const int32_t K = static_cast<int32_t>(noiseColumns.size());
  if (header.find("s" + std::to_string(K + 1)))
    throw StudyTableError("column n" + std::to_string(K + 1) + " is missing beside s" + std::to_string(K + 1));
  const int32_t N = options.categories == 0 ? K : options.categories;
  if (N < K)
    throw StudyTableError("the table has " + std::to_string(K) + " categories (n1..n" + std::to_string(K) +
                          ") but --categories is " + std::to_string(N));

  const bool rowPerGroup = options.by.empty();
  if (rowPerGroup) {
    // Each row is one table, named by its other columns.
    for (size_t c = 0; c < header.names().size(); ++c) {
      bool count = false;
      for (int32_t k = 0; k < K; ++k) count = count || c == noiseColumns[k] || c == signalColumns[k];
      if (!count) {
        keyColumns.push_back(c);
        keyNames.push_back(header.names()[c]);
      }
    }
  }
  Grouper grouper;
  std::vector<StudyGroup> rows;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    StudyGroup single{keyOf(record, keyColumns), {}, {}, {}};
    StudyGroup& group = rowPerGroup ? rows.emplace_back(std::move(single)) : grouper.groupOf(single.key);
    if (group.line == 0) group.line = record.line;
    if (group.noise.empty()) group.noise.assign(N, 0), group.signal.assign(N, 0);
    if (record.fields.size() != header.names().size()) {
      failRow(group, record, fieldCountProblem(record, header.names().size()));
      continue;
    }
    for (int32_t k = 0; k < K; ++k) {
      for (const bool signal : {false, true}) {
        const size_t column = signal ? signalColumns[k] : noiseColumns[k];
        const std::string& text = fieldAt(record, column);
        const std::optional<int64_t> value = naturalNumber(text);
        if (!value) {
          failRow(group, record, trimmed(header.names()[column]) + " " + quoted(text) + " is not a non-negative integer");
          continue;
        }
        addCount(group, record, signal ? group.signal : group.noise, k + 1, *value);
      }
    }
  }
  StudyTable table;
  table.wide = true;
  table.categories = N;
  table.groups = rowPerGroup ? std::move(rows) : grouper.take();
  return table;
}

}  // namespace

StudyTable ReadStudyTable(std::string_view text, const StudyTableOptions& options) {
  const std::vector<CsvRecord> records = ParseCsv(text);
  if (records.empty()) throw StudyTableError("the file has no header row");
  const Header header(records[0].fields);

  std::vector<size_t> byColumns;
  for (const std::string& name : options.by) {
    const std::optional<size_t> column = header.find(name);
    if (!column) throw StudyTableError("the header has no column " + quoted(name) + " to group by");
    byColumns.push_back(*column);
  }
  std::vector<std::string> keyNames = options.by;
  StudyTable table;
  if (header.findAnyCase("stimulus") && header.findAnyCase("rating")) {
    table = readLong(records, header, byColumns, options);
  } else if (header.find("n1")) {
    table = readWide(records, header, byColumns, keyNames, options);
  } else {
    throw StudyTableError("the header names neither stimulus and rating columns (long format) "
                          "nor n1.., s1.. columns (wide format)");
  }
  table.keyColumns = keyNames;
  return table;
}

StudyTable LoadStudyTable(const std::string& path, const StudyTableOptions& options) {
  return ReadStudyTable(ReadInputFile(path, kStudyTableCap, "a study table"), options);
}

}  // namespace marquelin
