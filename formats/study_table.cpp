#include "formats/study_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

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


std::vector<std::string> keyOf(const CsvRecord& record, const std::vector<size_t>& columns) {
  std::vector<std::string> key;
  for (size_t column : columns) key.push_back(fieldAt(record, column));
  return key;
}

std::string fieldCountProblem(const CsvRecord& record, size_t expected) {
  return "the row has " + std::to_string(record.fields.size()) + " fields where the header has " +
         std::to_string(expected);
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


// The count column by its name: named, found by its usual names, or none (one
// trial a row). When none is named or found and rows are not trials, the
// columns listed in candidates could be the count the reader would otherwise
// ignore: the pass over the rows refuses the table when one of them holds
// whole numbers only, unless the user says each row is a trial.
std::optional<size_t> countColumnOf(const Header& header, const StudyTableOptions& options,
                                    const std::vector<size_t>& taken, std::vector<size_t>& candidates) {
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
  for (size_t c = 0; c < header.names().size(); ++c)
    if (std::find(taken.begin(), taken.end(), c) == taken.end() && !looksLikeParticipant(header.name(c)))
      candidates.push_back(c);
  return std::nullopt;
}

// The long format's stimulus or rating column: named by its option, else by its role.
size_t roleColumn(const Header& header, const std::string& role, const std::string& option, const std::string& name) {
  if (!name.empty()) return header.named(option, name);
  const std::optional<size_t> column = header.unique(role, {role}, true);
  if (!column) throw StudyTableError("the header has no " + role + " column; " + option + " names it");
  return *column;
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

// The header's separator counts up to the first line end outside quotes;
// ended tells whether one was reached.
char separatorOf(std::string_view text, bool& ended) {
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  ended = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

// The input as the pass sees it: text held by the caller, or a file read in
// blocks, of which only the unread part of the last ones is kept.
class Blocks {
public:
  explicit Blocks(std::string_view text) : view_(text), final_(true) {}
  Blocks(int fd, uint64_t cap, std::string what, const std::function<void(uint64_t, uint64_t)>& progress)
      : fd_(fd), cap_(cap), what_(std::move(what)), progress_(progress) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) size_ = static_cast<uint64_t>(info.st_size);
    final_ = false;
  }
  std::string_view view() const { return fd_ < 0 ? view_ : std::string_view(buffer_); }
  uint64_t base() const { return base_; }  // the input offset of view()[0]
  bool final() const { return final_; }
  // Drops the bytes before pos (pos becomes 0) and appends the next block.
  void more(size_t& pos) {
    if (final_) return;
    buffer_.erase(0, pos);
    base_ += pos;
    pos = 0;
    const size_t kept = buffer_.size();
    buffer_.resize(kept + kBlock);
    ssize_t got;
    do got = ::read(fd_, buffer_.data() + kept, kBlock);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw IoErrorFromErrno(errno);
    buffer_.resize(kept + static_cast<size_t>(got));
    read_ += static_cast<uint64_t>(got);
    if (read_ > cap_) throw InputTooLarge(cap_, what_);
    if (got == 0) final_ = true;
    if (progress_) progress_(read_, std::max(read_, size_));
  }

private:
  static constexpr size_t kBlock = size_t{1} << 20;
  int fd_ = -1;
  std::string_view view_;  // the caller's text
  std::string buffer_;     // a file's unread bytes
  bool final_;             // the view ends the input
  uint64_t base_ = 0;
  uint64_t read_ = 0, size_ = 0, cap_ = 0;
  std::string what_;
  std::function<void(uint64_t, uint64_t)> progress_;
};

// A group's rows lie in spans of whole records, each starting on a record
// (or on blank lines before one) and ending after one.
struct Span {
  uint64_t begin, end;  // bytes of the input
  int line;             // the line on which begin lies
  size_t group;
};

// A group's first bad row by line wins, whichever check found it.
struct GroupErrors {
  StudyGroup& group;
  int line = INT_MAX;
  void fail(int at, const std::string& problem) {
    if (at >= line) return;
    line = at;
    group.error = "line " + std::to_string(at) + ": " + problem;
  }
};

// Adds count to a cell, failing the row when the sum leaves int32.
void addCount(GroupErrors& errors, int line, std::vector<int32_t>& row, int32_t category, int64_t count) {
  if (static_cast<int64_t>(row[category - 1]) + count > INT32_MAX) {
    errors.fail(line, "the counts of one cell add up to more than " + std::to_string(INT32_MAX));
    return;
  }
  row[category - 1] += static_cast<int32_t>(count);
}

uint64_t keyHash(const std::vector<std::string>& key) {
  uint64_t hash = 1469598103934665603u;  // FNV-1a over the values and their lengths
  for (const std::string& value : key) {
    for (const char c : value + '\0' + std::to_string(value.size())) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  return hash;
}

std::string overflowProblem() {
  return "the counts of one cell add up to more than " + std::to_string(INT32_MAX);
}

}  // namespace

struct StudyTableIndex::Impl {
  explicit Impl(const StudyTableOptions& o) : options(o), coding(o) {}
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
  void scan(Blocks& in);
  void settle(const Header& header, std::vector<size_t>& candidates);
  // The long format's checks of a row up to its rating: the problem, or
  // nothing when the row reads; signal and rating are set when it does.
  std::optional<std::string> longRowProblem(const CsvRecord& record, bool& signal, int64_t& rating) const;
  bool read(const Span& span, std::string& buffer, std::string_view& bytes) const;
  void readLongRow(const CsvRecord& record, bool peak, GroupErrors& errors, std::vector<int64_t>& cells,
                   int& overflowLine, std::vector<StudyCase>& cases) const;
  void readWideRow(const CsvRecord& record, GroupErrors& errors, StudyGroup& group) const;
  StudyGroup group(size_t k) const;

  StudyTableOptions options;
  StimulusCoding coding;
  char separator = ',';
  size_t fields = 0;               // the header's fields
  std::vector<std::string> headerNames;
  std::vector<size_t> keyColumns;  // the columns whose values name a group
  std::vector<std::string> keyNames, warnings;
  bool wide = false;
  bool rowPerGroup = false;  // wide without --by: each row its own group
  size_t stimulusColumn = 0, ratingColumn = 0;
  std::optional<size_t> countColumn;
  std::optional<size_t> caseColumn;  // with --case: each trial's case is kept
  int32_t largestRating = 0;  // the largest rating a row may have
  WideColumns wideColumns;
  int32_t N = 0;
  size_t peakGroup = SIZE_MAX;   // the group whose ratings alone exceed N (the lone-peak rule)
  size_t groupCount = 0;
  std::vector<Span> spans;       // by group, each group's in input order
  std::vector<size_t> firstSpan; // group k's spans are firstSpan[k] .. firstSpan[k + 1] - 1
  std::vector<uint64_t> keyHashes;  // each group's key, to know it again
  std::string_view text;         // the input, when the caller holds it
  int fd = -1;                   // the input file, read again group by group
};

// The columns and, in the wide format, N: what the header alone settles, in
// the order the refusals are checked.
void StudyTableIndex::Impl::settle(const Header& header, std::vector<size_t>& candidates) {
  fields = header.names().size();
  headerNames = header.names();
  std::vector<size_t> byColumns;
  for (const std::string& name : options.by) {
    const std::optional<size_t> column = header.unique("'" + name + "'", {name}, false);
    if (!column) throw StudyTableError("the header has no column " + quoted(name) + " to group by");
    byColumns.push_back(*column);
  }
  keyNames = options.by;
  keyColumns = byColumns;
  const bool named = !options.stimulusColumn.empty() || !options.ratingColumn.empty();
  if (named || (!header.all("stimulus", true).empty() && !header.all("rating", true).empty())) {
    stimulusColumn = roleColumn(header, "stimulus", "--stimulus", options.stimulusColumn);
    ratingColumn = roleColumn(header, "rating", "--rating", options.ratingColumn);
    std::vector<size_t> taken = byColumns;
    taken.push_back(stimulusColumn);
    taken.push_back(ratingColumn);
    if (!options.caseColumn.empty()) {
      caseColumn = header.named("--case", options.caseColumn);
      taken.push_back(*caseColumn);
    }
    countColumn = countColumnOf(header, options, taken, candidates);
    largestRating = options.categories != 0 ? options.categories : kMaxStudyCategories;
    if (options.by.empty()) {
      for (size_t c = 0; c < header.names().size(); ++c) {
        if (!looksLikeParticipant(header.name(c))) continue;
        warnings.push_back("no --by was given, so the whole table is one group, yet column " +
                           quoted(header.name(c)) + " looks like a participant identifier: --by " +
                           header.name(c) + " fits one table per participant");
        break;
      }
    }
    return;
  }
  if (!options.countColumn.empty() || options.trials)
    throw StudyTableError("the header names no stimulus and rating columns (long format); "
                          "--stimulus and --rating name them");
  if (header.all("n1", true).empty())
    throw StudyTableError("the header names neither stimulus and rating columns (long format) "
                          "nor n1.., s1.. columns (wide format)");
  if (!options.caseColumn.empty())
    throw StudyTableError("--case reads a trial-level table, one row per trial with stimulus and rating "
                          "columns; this table holds counts in n1.., s1.. columns");
  wide = true;
  wideColumns = wideColumnsOf(header);
  const int32_t K = static_cast<int32_t>(wideColumns.noise.size());
  N = options.categories == 0 ? K : options.categories;
  if (N < K)
    throw StudyTableError("the table has " + std::to_string(K) + " categories (n1..n" + std::to_string(K) +
                          ") but --categories is " + std::to_string(N));
  rowPerGroup = options.by.empty();
  if (rowPerGroup) {
    // Each row is one table, named by its other columns.
    for (size_t c = 0; c < header.names().size(); ++c) {
      const bool count = std::find(wideColumns.noise.begin(), wideColumns.noise.end(), c) != wideColumns.noise.end() ||
                         std::find(wideColumns.signal.begin(), wideColumns.signal.end(), c) != wideColumns.signal.end();
      if (!count) {
        keyColumns.push_back(c);
        keyNames.push_back(header.names()[c]);
      }
    }
  }
}

std::optional<std::string> StudyTableIndex::Impl::longRowProblem(const CsvRecord& record, bool& signal,
                                                                 int64_t& rating) const {
  if (record.fields.size() != fields) return fieldCountProblem(record, fields);
  const std::string& stimulusText = fieldAt(record, stimulusColumn);
  const std::optional<bool> isSignal = coding.isSignal(stimulusText);
  if (!isSignal) return "stimulus " + quoted(stimulusText) + " is none of " + coding.known();
  const std::string& ratingText = fieldAt(record, ratingColumn);
  const std::optional<int64_t> value = naturalNumber(ratingText);
  if (!value || *value < 1 || *value > largestRating) {
    const bool beyondFits = value && *value > largestRating && options.categories == 0;
    return "rating " + quoted(ratingText) +
           (beyondFits ? " is above " + std::to_string(kMaxStudyCategories) + ", the most categories that can be fitted"
                       : " is not an integer from 1 to " + std::to_string(largestRating));
  }
  signal = *isSignal;
  rating = *value;
  return std::nullopt;
}

// One pass over the input: the CSV's refusals (anywhere in the file) before
// the header's, the groups in the order of their first row, where their rows
// lie, and N from the ratings.
void StudyTableIndex::Impl::scan(Blocks& in) {
  size_t pos = 0;
  bool ended = false;
  separatorOf(in.view(), ended);
  while (!ended && !in.final()) {
    in.more(pos);
    separatorOf(in.view(), ended);
  }
  separator = options.separator ? options.separator : DetectSeparator(in.view());
  if (in.view().substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  CsvCursor cursor(separator);
  CsvRecord record;
  uint64_t begin = 0;  // where the record read last began, and on which line
  int beginLine = 1;
  auto next = [&] {
    for (;;) {
      begin = in.base() + pos;
      beginLine = cursor.line();
      switch (cursor.next(in.view(), pos, in.final(), record)) {
        case CsvCursor::Step::Record: return true;
        case CsvCursor::Step::End: return false;
        case CsvCursor::Step::NeedMore: in.more(pos); break;
      }
    }
  };
  if (!next()) throw StudyTableError("the file has no header row");

  std::exception_ptr refused;  // the header's refusal, raised once the CSV is known to be sound
  std::vector<size_t> candidates;
  try {
    settle(Header(record.fields), candidates);
  } catch (const StudyTableError&) {
    refused = std::current_exception();
  }
  const Header header(record.fields);
  std::vector<char> whole(candidates.size(), 0), other(candidates.size(), 0);
  std::map<std::vector<std::string>, size_t> index;  // the groups by key
  std::vector<int32_t> largest;                      // each group's largest readable rating
  size_t last = SIZE_MAX;                            // the group of the last row
  while (next()) {
    if (refused) continue;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const std::string& text = fieldAt(record, candidates[i]);
      if (other[i] || trimmed(text).empty()) continue;
      (naturalNumber(text) ? whole[i] : other[i]) = 1;
    }
    if (blankRecord(record)) continue;
    size_t k = groupCount;
    if (rowPerGroup) {
      ++groupCount;  // every row its own group, even where two rows share their other values
    } else {
      auto [it, added] = index.try_emplace(keyOf(record, keyColumns), groupCount);
      if (added) ++groupCount;
      k = it->second;
    }
    if (k == keyHashes.size()) keyHashes.push_back(keyHash(keyOf(record, keyColumns)));
    if (k == last) {
      spans.back().end = in.base() + pos;
    } else {
      spans.push_back(Span{begin, in.base() + pos, beginLine, k});
    }
    last = k;
    if (wide) continue;
    largest.resize(groupCount, 0);
    bool signal = false;
    int64_t rating = 0;
    if (!longRowProblem(record, signal, rating))
      largest[k] = std::max(largest[k], static_cast<int32_t>(rating));  // a rating counts for N even where its count is bad
  }
  if (refused) std::rethrow_exception(refused);
  for (size_t i = 0; i < candidates.size(); ++i)
    if (whole[i] && !other[i])
      throw StudyTableError("no count column was found, yet column " + quoted(header.name(candidates[i])) +
                            " holds whole numbers and could be the count: name it with --count " +
                            header.name(candidates[i]) + ", or give --trials if each row is one trial");
  index.clear();

  // N: the option, else the largest rating of the study, unless a single group
  // alone rates above every other group (a typing slip more likely than a
  // category no one else used): that group fails, and the rest keep their N.
  if (!wide) {
    N = options.categories;
    if (N == 0) {
      largest.resize(groupCount, 0);
      int32_t top = 0, second = 0;  // the largest two of the groups' largest ratings
      for (size_t k = 0; k < largest.size(); ++k) {
        if (largest[k] > top) {
          second = top;
          top = largest[k];
          peakGroup = k;
        } else if (largest[k] > second) {
          second = largest[k];
        }
      }
      const bool lonePeak = largest.size() >= 2 && second > 0 && top > second;
      N = lonePeak ? second : top;
      if (!lonePeak) peakGroup = SIZE_MAX;
    }
  }

  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.group < b.group; });
  firstSpan.assign(groupCount + 1, spans.size());
  for (size_t s = spans.size(); s-- > 0;) firstSpan[spans[s].group] = s;
}

bool StudyTableIndex::Impl::read(const Span& span, std::string& buffer, std::string_view& bytes) const {
  if (fd < 0) {
    bytes = text.substr(span.begin, span.end - span.begin);
    return true;
  }
  buffer.resize(span.end - span.begin);
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(span.begin + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  bytes = buffer;
  return true;
}

// A long row into the group's cells (noise 1..N, then signal 1..N), counted
// only while none of its rows has failed: the first bad row, the lone peak's
// ratings above N, or the first count that overflows its cell.
void StudyTableIndex::Impl::readLongRow(const CsvRecord& record, bool peak, GroupErrors& errors,
                                        std::vector<int64_t>& cells, int& overflowLine,
                                        std::vector<StudyCase>& cases) const {
  bool signal = false;
  int64_t rating = 0;
  if (const std::optional<std::string> problem = longRowProblem(record, signal, rating)) {
    errors.fail(record.line, *problem);
    return;
  }
  int64_t count = 1;
  if (countColumn) {
    const std::string& countText = fieldAt(record, *countColumn);
    const std::optional<int64_t> value = naturalNumber(countText);
    if (!value) {
      errors.fail(record.line, "count " + quoted(countText) + " is not a non-negative integer");
      return;
    }
    count = *value;
  }
  std::string caseId;
  if (caseColumn) {
    caseId = trimmed(fieldAt(record, *caseColumn));
    if (caseId.empty()) {
      errors.fail(record.line, "the case (column " + quoted(headerNames[*caseColumn]) + ") is empty");
      return;
    }
  }
  if (peak && rating > N) {
    errors.fail(record.line, "rating '" + std::to_string(rating) + "' is above every other group's largest rating (" +
                                 std::to_string(N) + "); --categories N settles N");
    return;
  }
  if (overflowLine != 0 || rating > N) return;
  const int64_t category = options.reverse ? N + 1 - rating : rating;
  if (caseColumn) cases.push_back(StudyCase{std::move(caseId), signal, static_cast<int32_t>(category), record.line});
  int64_t& cell = cells[(signal ? N : 0) + category - 1];
  if (cell + count > INT32_MAX) {
    overflowLine = record.line;
    return;
  }
  cell += count;
}

void StudyTableIndex::Impl::readWideRow(const CsvRecord& record, GroupErrors& errors, StudyGroup& group) const {
  if (record.fields.size() != fields) {
    errors.fail(record.line, fieldCountProblem(record, fields));
    return;
  }
  const int32_t K = static_cast<int32_t>(wideColumns.noise.size());
  for (int32_t c = 0; c < K; ++c) {
    const int32_t category = options.reverse ? N - c : c + 1;
    for (const bool signal : {false, true}) {
      const size_t column = signal ? wideColumns.signal[c] : wideColumns.noise[c];
      const std::string& text = fieldAt(record, column);
      const std::optional<int64_t> value = naturalNumber(text);
      if (!value) {
        errors.fail(record.line, trimmed(headerNames[column]) + " " + quoted(text) + " is not a non-negative integer");
        continue;
      }
      addCount(errors, record.line, signal ? group.signal : group.noise, category, *value);
    }
  }
}

StudyGroup StudyTableIndex::Impl::group(size_t k) const {
  StudyGroup group;
  GroupErrors errors{group};
  std::vector<int64_t> cells(wide ? 0 : 2 * static_cast<size_t>(N), 0);
  int overflowLine = 0;  // the row whose count first overflowed its cell
  if (wide) group.noise.assign(N, 0), group.signal.assign(N, 0);
  // The spans were found by the pass: rows that no longer read as they did
  // mean the file changed since.
  auto changed = [&] {
    group.error = "the file changed while it was read";
    return group;
  };
  std::string buffer;
  CsvRecord record;
  bool first = true;
  for (size_t s = firstSpan[k]; s < firstSpan[k + 1]; ++s) {
    std::string_view bytes;
    if (!read(spans[s], buffer, bytes)) {
      group.error = "the file could not be read again";
      return group;
    }
    CsvCursor cursor(separator, spans[s].line);
    size_t pos = 0;
    bool any = false;
    try {
      while (cursor.next(bytes, pos, true, record) == CsvCursor::Step::Record) {
        if (blankRecord(record)) continue;
        std::vector<std::string> key = keyOf(record, keyColumns);
        if (first) {
          if (keyHash(key) != keyHashes[k]) return changed();
          group.key = std::move(key);
          group.line = record.line;
          first = false;
        } else if (key != group.key) {
          return changed();
        }
        any = true;
        if (wide) {
          readWideRow(record, errors, group);
        } else {
          readLongRow(record, k == peakGroup, errors, cells, overflowLine, group.cases);
        }
      }
    } catch (const CsvError&) {
      return changed();
    }
    if (!any) return changed();
  }
  if (wide) return group;
  group.noise.assign(N, 0), group.signal.assign(N, 0);
  if (!group.error.empty()) {
    group.cases.clear();
    return group;  // a failed group holds no counts
  }
  for (int32_t c = 0; c < N; ++c) {
    group.noise[c] = static_cast<int32_t>(cells[c]);
    group.signal[c] = static_cast<int32_t>(cells[N + c]);
  }
  if (overflowLine != 0) errors.fail(overflowLine, overflowProblem());
  return group;
}

StudyTableIndex::StudyTableIndex(const std::string& path, const StudyTableOptions& options,
                                 const std::function<void(uint64_t, uint64_t)>& progress)
    : impl_(std::make_unique<Impl>(options)) {
  impl_->fd = OpenInputFile(path, kStudyTableCap, "a study table");
  Blocks in(impl_->fd, kStudyTableCap, "a study table", progress);
  impl_->scan(in);
}

StudyTableIndex::StudyTableIndex(std::string_view text, const StudyTableOptions& options)
    : impl_(std::make_unique<Impl>(options)) {
  impl_->text = text;
  Blocks in(text);
  impl_->scan(in);
}

StudyTableIndex::~StudyTableIndex() = default;

bool StudyTableIndex::wide() const { return impl_->wide; }
const std::vector<std::string>& StudyTableIndex::keyColumns() const { return impl_->keyNames; }
int32_t StudyTableIndex::categories() const { return impl_->N; }
const std::vector<std::string>& StudyTableIndex::warnings() const { return impl_->warnings; }
size_t StudyTableIndex::groups() const { return impl_->groupCount; }
StudyGroup StudyTableIndex::group(size_t k) const { return impl_->group(k); }

char DetectSeparator(std::string_view text) {
  bool ended = false;
  return separatorOf(text, ended);
}

namespace {

StudyTable tableOf(const StudyTableIndex& index) {
  StudyTable table;
  table.wide = index.wide();
  table.keyColumns = index.keyColumns();
  table.categories = index.categories();
  table.warnings = index.warnings();
  table.groups.reserve(index.groups());
  for (size_t k = 0; k < index.groups(); ++k) table.groups.push_back(index.group(k));
  return table;
}

}  // namespace

StudyTable ReadStudyTable(std::string_view text, const StudyTableOptions& options) {
  return tableOf(StudyTableIndex(text, options));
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
  return tableOf(StudyTableIndex(path, options));
}

}  // namespace marquelin
