// RFC 4180 records: quoting, line ends, the byte-order mark, and the line on
// which each record starts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/csv.h"

using namespace marquelin;

namespace {

// One parameterised case: `name` becomes the gtest suffix, `records` holds the expected fields of
// each record in order, and `lines` holds, index for index, the 1-based line on which each record
// starts, so both vectors must have the same length.
struct CsvCase {
  const char* name;
  std::string text;
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
};

class CsvRecordsTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvRecordsTest, ReadsTheFieldsAndStartLines) {
  const CsvCase& c = GetParam();
  const std::vector<CsvRecord> records = ParseCsv(c.text);
  // ASSERT rather than EXPECT, so that the loop below never indexes past the end of `records`,
  // `c.records` or `c.lines` when the counts differ.
  ASSERT_EQ(records.size(), c.records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    EXPECT_EQ(records[r].fields, c.records[r]) << "record " << r;
    EXPECT_EQ(records[r].line, c.lines[r]) << "record " << r;
  }
}

// A file is read in blocks: cut anywhere (inside quotes, between CR and LF,
// between a quote and its double), the records come out the same.
TEST_P(CsvRecordsTest, ReadsTheSameRecordsFromTextCutAnywhere) {
  const CsvCase& c = GetParam();
  std::string_view whole = c.text;
  // The cursor is driven directly here, not through ParseCsv, and every case expects the
  // byte-order mark gone, so it is cut off before any block is shown.
  if (whole.substr(0, 3) == "\xEF\xBB\xBF") whole.remove_prefix(3);
  // `cut` runs from 0, where nothing is shown at first, to the whole size, where the text is final
  // from the first call and NeedMore must never come.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    CsvCursor cursor(',');
    std::vector<CsvRecord> records;
    CsvRecord record;
    size_t pos = 0;
    std::string_view shown = whole.substr(0, cut);
    for (;;) {
      // The same cursor, record and pos carry on when `shown` grows to the whole text, so the
      // records must come out as if the text had arrived at once.
      const CsvCursor::Step step = cursor.next(shown, pos, shown.size() == whole.size(), record);
      if (step == CsvCursor::Step::End) break;
      if (step == CsvCursor::Step::NeedMore) {
        // NeedMore with the whole text shown would ask for bytes that never come; failing here
        // also stops the loop from spinning forever.
        ASSERT_LT(shown.size(), whole.size()) << "cut " << cut;
        shown = whole;  // the rest of the text arrives
        continue;
      }
      // A copy is pushed, because the same `record` object is filled again by the next step.
      records.push_back(record);
    }
    ASSERT_EQ(records.size(), c.records.size()) << "cut " << cut;
    for (size_t r = 0; r < records.size(); ++r) {
      EXPECT_EQ(records[r].fields, c.records[r]) << "cut " << cut << ", record " << r;
      EXPECT_EQ(records[r].line, c.lines[r]) << "cut " << cut << ", record " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Csv, CsvRecordsTest,
    ::testing::Values(
        CsvCase{"PlainLf", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        CsvCase{"CrLfAndNoFinalLineEnd", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        CsvCase{"ByteOrderMarkIsDropped", "\xEF\xBB\xBFstimulus,rating\n", {{"stimulus", "rating"}}, {1}},
        CsvCase{"QuotedCommaAndDoubledQuote", "\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}, {1}},
        CsvCase{"QuotedLineEndsKeepTheLineCount", "h\n\"two\r\nlines\",z\nnext\n",
                {{"h"}, {"two\r\nlines", "z"}, {"next"}}, {1, 2, 4}},
        CsvCase{"EmptyFieldsAndQuotedEmpty", ",\"\",\n", {{"", "", ""}}, {1}},
        CsvCase{"BlankLinesAreSkippedButCounted", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
        CsvCase{"QuoteInsideAnUnquotedFieldIsText", "5\"3,x\n", {{"5\"3", "x"}}, {1}},
        CsvCase{"DoubledQuoteAtTheEnd", "\"a\"\"\"", {{"a\""}}, {1}},
        // CR alone ends lines, inside quotes as between records.
        CsvCase{"CrOnlyLineEndsWithCrsInsideQuotes", "h\r1,\"a\rb\r\rc\",z\r2\r\"\r\n\"\r3\r",
                {{"h"}, {"1", "a\rb\r\rc", "z"}, {"2"}, {"\r\n"}, {"3"}}, {1, 2, 6, 7, 9}}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

TEST(Csv, BrokenQuotingNamesTheLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"a\nb,\"open\nc\n", "line 2: a quoted field is never closed"},
      {"a\n\"x\"y,z\n", "line 2: text follows a quoted field's closing quote"},
  };
  for (const auto& c : cases) {
    try {
      ParseCsv(c.text);
      // ADD_FAILURE rather than FAIL, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const CsvError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
