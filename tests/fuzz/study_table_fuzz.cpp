// Fuzz target for the study-table reader. An input whose first byte is even
// is the table's text itself: the reader must either refuse it with its own
// errors or give groups whose rows have N cells and whose errors name a line.
// Otherwise the bytes describe a long table (groups, stimuli, ratings,
// counts, the separator and the quoting of each field); the table is written
// out as CSV and the reader's groups and counts must equal those tallied here
// by the rules as the README states them: counts add up per group and cell,
// a rating above 24 or a bad count fails its group at its line, and without
// --categories N is the largest rating unless one group alone rates above
// every other group's largest, which then fails at its first such line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"
#include "formats/study_table.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "study table: %s\n", what);
  std::abort();
}

// Reads the input's bytes one at a time; zero once they run out.
class Bytes {
public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned next() { return at_ < size_ ? data_[at_++] : 0u; }
  bool more() const { return at_ < size_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void checkRawTable(std::string_view text) {
  marquelin::StudyTableOptions options;
  try {
    const marquelin::StudyTable table = marquelin::ReadStudyTable(text, options);
    for (const marquelin::StudyGroup& group : table.groups) {
      if (group.noise.size() != static_cast<size_t>(table.categories) ||
          group.signal.size() != static_cast<size_t>(table.categories))
        fail("a group's rows do not have N cells");
      if (!group.error.empty() && group.error.rfind("line ", 0) != 0) fail("a group's error names no line");
      for (size_t i = 0; i < group.noise.size(); ++i)
        if (group.noise[i] < 0 || group.signal[i] < 0) fail("a negative cell");
    }
  } catch (const marquelin::StudyTableError&) {
  } catch (const marquelin::CsvError&) {
  }
}

struct Row {
  int group;
  bool signal;
  int64_t rating;
  std::string countText;
  int line = 0;
};

// A field as written: bare, or quoted (doubling quotes) when asked or needed.
std::string field(const std::string& text, char separator, bool quote) {
  const bool needed = text.find_first_of(std::string("\"\r\n") + separator) != std::string::npos;
  if (!quote && !needed) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void checkDescribedTable(Bytes& in) {
  const char separators[] = {',', ';', '\t'};
  const char separator = separators[in.next() % 3];
  const int groups = 1 + static_cast<int>(in.next() % 4);
  const char* stimulusNames[] = {"noise", "signal", "n", "s", "0", "1", "Noise", "S"};
  const char* countTexts[] = {"0", "1", "2", "7", "15", "x", "-1", " 3 "};
  const char* groupNames[] = {"A", "b,c", "d\"e", "f\ng"};

  std::vector<Row> rows;
  std::string text = std::string("who") + separator + "stimulus" + separator + "rating" + separator + "Freq\r\n";
  int line = 2;
  while (in.more() && rows.size() < 64) {
    Row row;
    row.group = static_cast<int>(in.next() % static_cast<unsigned>(groups));
    const unsigned stimulus = in.next() % 8;
    row.signal = stimulus % 2 == 1;
    const unsigned r = in.next();
    row.rating = r < 240 ? 1 + r % 8 : (r < 250 ? 25 + r : 400000000);
    row.countText = countTexts[in.next() % 8];
    const unsigned quoting = in.next();
    row.line = line;
    const std::string name = groupNames[row.group];
    text += field(name, separator, quoting & 1) + separator + field(stimulusNames[stimulus], separator, quoting & 2) +
            separator + field(std::to_string(row.rating), separator, quoting & 4) + separator +
            field(row.countText, separator, quoting & 8) + ((quoting & 16) ? "\n" : "\r\n");
    line += 1 + static_cast<int>(name.find('\n') != std::string::npos);
    rows.push_back(row);
  }
  if (rows.empty()) return;

  // The rules, tallied here.
  std::vector<int> order;                 // groups in the order of their first row
  std::map<int, int> errorLine;           // each group's first bad line
  std::map<int, std::string> errorText;
  std::map<int, int64_t> largest;         // each group's largest rating of 1..24
  auto failAt = [&](int g, int at, const std::string& why) {
    if (errorLine.count(g) && errorLine[g] <= at) return;
    errorLine[g] = at;
    errorText[g] = "line " + std::to_string(at) + ": " + why;
  };
  std::vector<const Row*> counted;
  for (const Row& row : rows) {
    bool seen = false;
    for (int g : order) seen = seen || g == row.group;
    if (!seen) order.push_back(row.group);
    if (row.rating > 24) {
      failAt(row.group, row.line,
             "rating '" + std::to_string(row.rating) + "' is above 24, the most categories that can be fitted");
      continue;
    }
    largest[row.group] = std::max(largest[row.group], row.rating);
    std::string digits = row.countText;
    while (!digits.empty() && digits.front() == ' ') digits.erase(digits.begin());
    while (!digits.empty() && digits.back() == ' ') digits.pop_back();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      failAt(row.group, row.line, "count '" + row.countText + "' is not a non-negative integer");
      continue;
    }
    counted.push_back(&row);
  }
  std::vector<int64_t> maxima;
  for (int g : order) maxima.push_back(largest[g]);
  std::sort(maxima.rbegin(), maxima.rend());
  const bool lonePeak = maxima.size() >= 2 && maxima[1] > 0 && maxima[0] > maxima[1];
  const int64_t N = maxima.empty() ? 0 : lonePeak ? maxima[1] : maxima[0];
  if (lonePeak) {
    for (const Row& row : rows)
      if (row.rating <= 24 && row.rating > N)
        failAt(row.group, row.line,
               "rating '" + std::to_string(row.rating) + "' is above every other group's largest rating (" +
                   std::to_string(N) + "); --categories N settles N");
  }
  std::map<int, std::vector<int64_t>> noise, signal;
  for (int g : order) noise[g].assign(static_cast<size_t>(N), 0), signal[g].assign(static_cast<size_t>(N), 0);
  for (const Row* row : counted) {
    if (row->rating > N) continue;
    (row->signal ? signal : noise)[row->group][static_cast<size_t>(row->rating - 1)] += std::stoll(row->countText);
  }

  marquelin::StudyTableOptions options;
  options.by = {"who"};
  const marquelin::StudyTable table = marquelin::ReadStudyTable(text, options);
  if (table.categories != N) fail("N differs from the rules'");
  if (table.groups.size() != order.size()) fail("the number of groups differs");
  for (size_t k = 0; k < order.size(); ++k) {
    const marquelin::StudyGroup& group = table.groups[k];
    const int g = order[k];
    if (group.key != std::vector<std::string>{groupNames[g]}) fail("a group's key or order differs");
    if (group.error != errorText[g]) {
      std::fprintf(stderr, "reader: %s\nrules: %s\n", group.error.c_str(), errorText[g].c_str());
      fail("a group's error differs");
    }
    if (!group.error.empty()) continue;
    for (size_t i = 0; i < static_cast<size_t>(N); ++i)
      if (group.noise[i] != noise[g][i] || group.signal[i] != signal[g][i]) fail("a cell's count differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    checkRawTable(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
  Bytes in(data + 1, size - 1);
  checkDescribedTable(in);
  return 0;
}
