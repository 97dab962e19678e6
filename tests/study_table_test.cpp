// Study tables: the long, trial-level and wide formats, grouping, the number
// of categories, bad rows that fail only their group, and broken files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/csv.h"
#include "formats/study_table.h"

using namespace marquelin;

namespace {

using Counts = std::vector<int32_t>;

TEST(StudyTable, LongFormatGroupsByColumnsInTheOrderOfTheirFirstRow) {
  const StudyTable t = ReadStudyTable(
      "Subject,cond,stimulus,rating,count\n"
      "2,A,signal,3,4\n"
      "1,A,noise,1,5\n"
      "2,A,Noise,2,6\n"
      "2,A,S,3,1\n"
      "1,A,0,3,2\n"
      "1,A,1,2,7\n",
      {{"Subject", "cond"}, 0});
  EXPECT_FALSE(t.wide);
  EXPECT_EQ(t.keyColumns, (std::vector<std::string>{"Subject", "cond"}));
  EXPECT_EQ(t.categories, 3);  // the largest rating
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_EQ(t.groups[0].key, (std::vector<std::string>{"2", "A"}));
  EXPECT_EQ(t.groups[0].noise, (Counts{0, 6, 0}));
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 0, 5}));  // 4 + 1 in one cell
  EXPECT_EQ(t.groups[1].noise, (Counts{5, 0, 2}));
  EXPECT_EQ(t.groups[1].signal, (Counts{0, 7, 0}));
  EXPECT_EQ(t.groups[1].error, "");
}

TEST(StudyTable, TrialLevelRowsCountOneEachAndWithoutByTheWholeTableIsOneGroup) {
  const StudyTable t =
      ReadStudyTable("rating,stimulus\n1,n\n1,n\n2,s\n4,s\n1,s\n", {{}, 0});
  EXPECT_TRUE(t.keyColumns.empty());
  ASSERT_EQ(t.groups.size(), 1u);
  EXPECT_EQ(t.groups[0].noise, (Counts{2, 0, 0, 0}));
  EXPECT_EQ(t.groups[0].signal, (Counts{1, 1, 0, 1}));
}

TEST(StudyTable, CategoriesOptionKeepsEmptyTopCategories) {
  const StudyTable t = ReadStudyTable("stimulus,rating\nn,1\ns,2\n", {{}, 4});
  EXPECT_EQ(t.categories, 4);
  EXPECT_EQ(t.groups[0].noise, (Counts{1, 0, 0, 0}));
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 1, 0, 0}));
}

TEST(StudyTable, WideFormatRowsAreKeyedByTheirOtherColumnsOrSummedByGroup) {
  const std::string text =
      "id,n1,n2,s1,s2,cond\n"
      "a,1,2,3,4,x\n"
      "b,5,6,7,8,x\n";
  const StudyTable rows = ReadStudyTable(text, {{}, 0});
  EXPECT_TRUE(rows.wide);
  EXPECT_EQ(rows.keyColumns, (std::vector<std::string>{"id", "cond"}));
  ASSERT_EQ(rows.groups.size(), 2u);
  EXPECT_EQ(rows.groups[1].key, (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(rows.groups[1].noise, (Counts{5, 6}));
  EXPECT_EQ(rows.groups[1].signal, (Counts{7, 8}));

  const StudyTable pooled = ReadStudyTable(text, {{"cond"}, 3});
  ASSERT_EQ(pooled.groups.size(), 1u);
  EXPECT_EQ(pooled.groups[0].noise, (Counts{6, 8, 0}));
  EXPECT_EQ(pooled.groups[0].signal, (Counts{10, 12, 0}));
}

struct BadRowCase {
  const char* name;
  std::string row;  // the third line of a long table with a count column
  std::string error;
};

class StudyTableBadRowTest : public ::testing::TestWithParam<BadRowCase> {};

TEST_P(StudyTableBadRowTest, FailsOnlyItsGroupNamingTheLine) {
  const BadRowCase& c = GetParam();
  const StudyTable t = ReadStudyTable("g,stimulus,rating,count\nok,n,1,3\n" + c.row + "\nok,s,2,4\n", {{"g"}, 2});
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_EQ(t.groups[0].error, "");
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 4}));
  EXPECT_EQ(t.groups[1].key, (std::vector<std::string>{"bad"}));
  EXPECT_EQ(t.groups[1].error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StudyTableBadRowTest,
    ::testing::Values(
        BadRowCase{"RatingAboveN", "bad,n,3,1", "line 3: rating '3' is not an integer from 1 to 2"},
        BadRowCase{"RatingZero", "bad,n,0,1", "line 3: rating '0' is not an integer from 1 to 2"},
        BadRowCase{"RatingNotInteger", "bad,s,1.5,1", "line 3: rating '1.5' is not an integer from 1 to 2"},
        BadRowCase{"NegativeCount", "bad,s,1,-2", "line 3: count '-2' is not a non-negative integer"},
        BadRowCase{"FractionalCount", "bad,s,1,0.5", "line 3: count '0.5' is not a non-negative integer"},
        BadRowCase{"UnknownStimulus", "bad,target,1,1",
                   "line 3: stimulus 'target' is none of noise, signal, n, s, 0, 1"},
        BadRowCase{"TooFewFields", "bad,n,1", "line 3: the row has 3 fields where the header has 4"}),
    [](const ::testing::TestParamInfo<BadRowCase>& info) { return std::string(info.param.name); });

TEST(StudyTable, ABadWideCellFailsItsRow) {
  const StudyTable t = ReadStudyTable("n1,n2,s1,s2\n1,2,3,4\n1,x,3,4\n", {{}, 0});
  EXPECT_EQ(t.groups[0].error, "");
  EXPECT_EQ(t.groups[1].error, "line 3: n2 'x' is not a non-negative integer");
}

TEST(StudyTable, BrokenFilesAreRefusedSayingWhatIsMissing) {
  const struct {
    std::string text;
    std::vector<std::string> by;
    int32_t categories;
    std::string message;
  } cases[] = {
      {"", {}, 0, "the file has no header row"},
      {"subject,rating\n1,2\n", {}, 0,
       "the header names neither stimulus and rating columns (long format) nor n1.., s1.. columns (wide format)"},
      {"stimulus,rating\nn,1\n", {"subject"}, 0, "the header has no column 'subject' to group by"},
      {"n1,n2,s1\n1,2,3\n", {}, 0, "column s2 is missing beside n2"},
      {"n1,n2,s1,s2\n1,2,3,4\n", {}, 1, "the table has 2 categories (n1..n2) but --categories is 1"},
      {"stimulus,rating\n\"n,1\n", {}, 0, "line 2: a quoted field is never closed"},
  };
  for (const auto& c : cases) {
    try {
      ReadStudyTable(c.text, {c.by, c.categories});
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const StudyTableError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const CsvError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
