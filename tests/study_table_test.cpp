// Study tables: the long, trial-level and wide formats, grouping, the number
// of categories, bad rows that fail only their group, and broken files.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/csv.h"
#include "formats/study_table.h"

using namespace marquelin;

namespace {

using Counts = std::vector<int32_t>;

// Builds the options a test reads a table with: the key columns to group by and a fixed number of
// categories, where 0 lets the table settle the number. Other fields keep their defaults and are
// set by hand where a test needs them.
StudyTableOptions Options(std::vector<std::string> by = {}, int32_t categories = 0) {
  StudyTableOptions options;
  options.by = std::move(by);
  options.categories = categories;
  return options;
}

// Groups come out in the order their key first appears, so {"2","A"} comes before {"1","A"}.
// Stimulus codes match without regard to case, and "0" and "1" count as noise and signal. Group
// {"1","A"} shows this: noise 5 at rating 1 and 2 at rating 3, and signal 7 at rating 2.
TEST(StudyTable, LongFormatGroupsByColumnsInTheOrderOfTheirFirstRow) {
  const StudyTable t = ReadStudyTable(
      "Subject,cond,stimulus,rating,count\n"
      "2,A,signal,3,4\n"
      "1,A,noise,1,5\n"
      "2,A,Noise,2,6\n"
      "2,A,S,3,1\n"
      "1,A,0,3,2\n"
      "1,A,1,2,7\n",
      Options({"Subject", "cond"}));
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

// With no count column, each row adds one trial. The largest rating, 4, sets four categories, so
// signal ratings 2, 4 and 1 give {1,1,0,1}.
TEST(StudyTable, TrialLevelRowsCountOneEachAndWithoutByTheWholeTableIsOneGroup) {
  const StudyTable t =
      ReadStudyTable("rating,stimulus\n1,n\n1,n\n2,s\n4,s\n1,s\n", Options({}, 0));
  EXPECT_TRUE(t.keyColumns.empty());
  ASSERT_EQ(t.groups.size(), 1u);
  EXPECT_EQ(t.groups[0].noise, (Counts{2, 0, 0, 0}));
  EXPECT_EQ(t.groups[0].signal, (Counts{1, 1, 0, 1}));
}

// Four categories are asked for, so both rows are padded to length 4 even though no rating above 2
// appears.
TEST(StudyTable, CategoriesOptionKeepsEmptyTopCategories) {
  const StudyTable t = ReadStudyTable("stimulus,rating\nn,1\ns,2\n", Options({}, 4));
  EXPECT_EQ(t.categories, 4);
  EXPECT_EQ(t.groups[0].noise, (Counts{1, 0, 0, 0}));
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 1, 0, 0}));
}

// Columns n1.., s1.. make the table wide. Every other column becomes a key column, in header
// order.
TEST(StudyTable, WideFormatRowsAreKeyedByTheirOtherColumnsOrSummedByGroup) {
  const std::string text =
      "id,n1,n2,s1,s2,cond\n"
      "a,1,2,3,4,x\n"
      "b,5,6,7,8,x\n";
  // Without by, each wide row is its own group keyed by its other columns.
  const StudyTable rows = ReadStudyTable(text, Options({}, 0));
  EXPECT_TRUE(rows.wide);
  EXPECT_EQ(rows.keyColumns, (std::vector<std::string>{"id", "cond"}));
  ASSERT_EQ(rows.groups.size(), 2u);
  EXPECT_EQ(rows.groups[1].key, (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(rows.groups[1].noise, (Counts{5, 6}));
  EXPECT_EQ(rows.groups[1].signal, (Counts{7, 8}));

  // Grouping by cond pools both rows, and categories 3 adds an empty third cell. Noise is 1+5,
  // 2+6, 0, giving {6,8,0}.
  const StudyTable pooled = ReadStudyTable(text, Options({"cond"}, 3));
  ASSERT_EQ(pooled.groups.size(), 1u);
  EXPECT_EQ(pooled.groups[0].noise, (Counts{6, 8, 0}));
  EXPECT_EQ(pooled.groups[0].signal, (Counts{10, 12, 0}));
}

// One bad row placed between two good rows of group "ok". It checks the message and that the fault
// stays inside the row's own group.
struct BadRowCase {
  const char* name;
  std::string row;  // the third line of a long table with a count column
  std::string error;
};

class StudyTableBadRowTest : public ::testing::TestWithParam<BadRowCase> {};

TEST_P(StudyTableBadRowTest, FailsOnlyItsGroupNamingTheLine) {
  const BadRowCase& c = GetParam();
  const StudyTable t = ReadStudyTable("g,stimulus,rating,count\nok,n,1,3\n" + c.row + "\nok,s,2,4\n", Options({"g"}, 2));
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_EQ(t.groups[0].error, "");
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 4}));
  EXPECT_EQ(t.groups[1].key, (std::vector<std::string>{"bad"}));
  EXPECT_EQ(t.groups[1].error, c.error);
}

// The lambda names each instance after the case's name field, so a failure reads as, for example,
// Rows/StudyTableBadRowTest.RatingZero/...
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

// With no key columns, each wide row is its own group. The bad cell fails only the second row, and
// the message names the column n2.
TEST(StudyTable, ABadWideCellFailsItsRow) {
  const StudyTable t = ReadStudyTable("n1,n2,s1,s2\n1,2,3,4\n1,x,3,4\n", Options({}, 0));
  EXPECT_EQ(t.groups[0].error, "");
  EXPECT_EQ(t.groups[1].error, "line 3: n2 'x' is not a non-negative integer");
}

// Each case must throw. The message must equal the expected text word for word, whether it comes
// from the table reader or, for the unclosed quote, from the CSV reader.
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
      {"n1,n2,s1\n1,2,3\n", {}, 0, "column s2 is missing: the columns run to n2 and s2 without a gap"},
      {"n1,n2,n3,n5,s1,s2,s3,s5\n1,2,3,4,5,6,7,8\n", {}, 0,
       "column n4 is missing: the columns run to n5 and s5 without a gap"},
      {"n1,N1,s1\n1,2,3\n", {}, 0, "the header has two columns for n1, 'n1' and 'N1': name the one to use"},
      {"stimulus,rating,count,Freq\nn,1,2,3\n", {}, 0,
       "the header has two count columns, 'count' and 'Freq': name the one to use"},
      {"stimulus,rating,trial\nn,1,1\ns,2,2\n", {}, 0,
       "no count column was found, yet column 'trial' holds whole numbers and could be the count: name it with "
       "--count trial, or give --trials if each row is one trial"},
      {"n1,n2,s1,s2\n1,2,3,4\n", {}, 1, "the table has 2 categories (n1..n2) but --categories is 1"},
      {"stimulus,rating\n\"n,1\n", {}, 0, "line 2: a quoted field is never closed"},
  };
  // A case that throws nothing records a failure and the loop goes on. An exception of any other
  // type escapes the loop.
  for (const auto& c : cases) {
    try {
      ReadStudyTable(c.text, Options(c.by, c.categories));
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const StudyTableError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const CsvError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The count column under the names that R, dplyr and spreadsheets give it.
class StudyTableCountNameTest : public ::testing::TestWithParam<const char*> {};

// Every spelling listed below is taken as the count column without being named, including any case
// of "count". Noise 7 and 3 fill ratings 1 and 2.
TEST_P(StudyTableCountNameTest, IsReadAsTheCount) {
  const StudyTable t =
      ReadStudyTable(std::string("stimulus,rating,") + GetParam() + "\nnoise,1,7\nnoise,2,3\nsignal,2,9\n", Options());
  ASSERT_EQ(t.groups.size(), 1u);
  EXPECT_EQ(t.groups[0].noise, (Counts{7, 3}));
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 9}));
}

// One instance runs for each name. Each name must give the same counts.
INSTANTIATE_TEST_SUITE_P(Names, StudyTableCountNameTest,
                         ::testing::Values("count", "n", "Freq", "freq", "frequency", "counts", "N", "weight", "COUNT"));

// Naming the columns and the stimulus codes lets an unusual header be read. With k as the count,
// rows old/1/2 and old/2/1 give signal {2,1}.
TEST(StudyTable, NamedColumnsAndTrialsTakeTheTableAsTheUserSays) {
  const std::string text = "resp,cls,trial,k\n1,old,1,2\n2,new,2,5\n2,old,3,1\n";
  StudyTableOptions named = Options();
  named.stimulusColumn = "cls";
  named.ratingColumn = "resp";
  named.countColumn = "k";
  named.signalValues = {"old"};
  named.noiseValues = {"new"};
  const StudyTable counted = ReadStudyTable(text, named);
  EXPECT_EQ(counted.groups[0].noise, (Counts{0, 5}));
  EXPECT_EQ(counted.groups[0].signal, (Counts{2, 1}));

  // With trials, each row counts once and k is ignored. With two categories, reverse maps rating 1
  // to 2 and 2 to 1, so the new row at rating 2 lands in noise {1,0}.
  named.countColumn.clear();
  named.trials = true;
  named.reverse = true;  // rating 1 is the surest "signal"
  const StudyTable trials = ReadStudyTable(text, named);
  EXPECT_EQ(trials.groups[0].noise, (Counts{1, 0}));
  EXPECT_EQ(trials.groups[0].signal, (Counts{1, 1}));

  // With neither a count column nor trials, two whole-number columns leave the count unclear. The
  // reader throws rather than choosing one.
  named.trials = false;  // 'trial' and 'k' hold whole numbers: either could be the count
  EXPECT_THROW(ReadStudyTable(text, named), StudyTableError);

  const StudyTable coded = ReadStudyTable("stimulus,rating\nlure,1\ntarget,2\nnoise,1\n", [] {
    StudyTableOptions o = Options();
    o.noiseValues = {"lure", "New"};
    o.signalValues = {"target"};
    return o;
  }());
  EXPECT_EQ(coded.groups[0].error, "line 4: stimulus 'noise' is none of the noise values lure, New and the signal "
                                   "values target");
}

// One slip of the keyboard in one participant's ratings must not set N for the
// whole study: that participant fails at the line, everyone else keeps N = 3.
TEST(StudyTable, ARatingAboveEveryOtherGroupsLargestFailsItsOwnGroupOnly) {
  const StudyTable t = ReadStudyTable(
      "p,stimulus,rating,count\n"
      "A,n,1,5\nA,s,3,5\n"
      "B,n,1,4\nB,s,7,2\nB,s,3,1\n"
      "C,n,2,4\nC,s,3,6\nC,s,400000000,1\n",
      Options({"p"}));
  EXPECT_EQ(t.categories, 3);
  ASSERT_EQ(t.groups.size(), 3u);
  EXPECT_EQ(t.groups[0].error, "");
  EXPECT_EQ(t.groups[0].signal, (Counts{0, 0, 5}));
  EXPECT_EQ(t.groups[1].error,
            "line 5: rating '7' is above every other group's largest rating (3); --categories N settles N");
  // The limit of 24 categories is checked before the comparison with other groups. That is why
  // this message differs from B's.
  EXPECT_EQ(t.groups[2].error, "line 9: rating '400000000' is above 24, the most categories that can be fitted");

  // Two groups that both use 6 make 6 the study's N.
  const StudyTable six = ReadStudyTable("p,stimulus,rating\nA,n,1\nA,s,6\nB,n,6\nB,s,2\nC,n,1\nC,s,5\n",
                                        Options({"p"}));
  // A rating above the others is accepted once two groups share it. Here A and B both use 6, so
  // C's 5 fits within N = 6.
  EXPECT_EQ(six.categories, 6);
  for (const StudyGroup& g : six.groups) EXPECT_EQ(g.error, "");
}

// The separator is detected from the text, here ';' and then a tab. The last line holds only
// separators and makes no extra group.
TEST(StudyTable, SemicolonAndTabTablesAreReadAndATrailingEmptyRowIsNoGroup) {
  for (const char* text : {"p;stimulus;rating;count\nA;n;1;4\nA;s;2;3\n;;;\n",
                           "p\tstimulus\trating\tcount\nA\tn\t1\t4\nA\ts\t2\t3\n\t\t\t\n"}) {
    const StudyTable t = ReadStudyTable(text, Options({"p"}));
    ASSERT_EQ(t.groups.size(), 1u) << text;
    EXPECT_EQ(t.groups[0].noise, (Counts{4, 0}));
    EXPECT_EQ(t.groups[0].signal, (Counts{0, 3}));
  }
  // The ';' inside quotes is ignored, so the two bare commas decide the separator.
  EXPECT_EQ(DetectSeparator("\"a;b\",c,d\n"), ',');  // a quoted separator does not count
}

// Only the n/s columns match without regard to case. The id column stays a key.
TEST(StudyTable, WideColumnsMatchInAnyCase) {
  const StudyTable t = ReadStudyTable("id,N1,n2,S1,s2\nx,1,2,3,4\n", Options());
  EXPECT_EQ(t.keyColumns, (std::vector<std::string>{"id"}));
  EXPECT_EQ(t.groups[0].noise, (Counts{1, 2}));
  EXPECT_EQ(t.groups[0].signal, (Counts{3, 4}));
}

// A column named participant, with no by given, earns exactly one warning. Grouping by that column
// leaves none.
TEST(StudyTable, WarnsWhenAParticipantColumnIsNotGroupedBy) {
  const StudyTable t = ReadStudyTable("participant,stimulus,rating\nP1,n,1\nP2,s,2\n", Options());
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_EQ(t.warnings[0], "no --by was given, so the whole table is one group, yet column 'participant' looks like "
                           "a participant identifier: --by participant fits one table per participant");
  EXPECT_TRUE(ReadStudyTable("participant,stimulus,rating\nP1,n,1\n", Options({"participant"})).warnings.empty());
}

// A case column keeps each trial's case beside the counts, its rating as the
// counts have it (reversed with --reverse); a column of whole numbers (the
// trial's number) is then no candidate for a count.
TEST(StudyTable, ACaseColumnKeepsEachTrialsCaseAndRatingAsCounted) {
  // Item ids are trimmed, so " i1 " is stored as "i1". Each case keeps the line of its row.
  StudyTableOptions options = Options({"cond"}, 3);
  options.caseColumn = "item";
  options.reverse = true;
  const StudyTable t = ReadStudyTable(
      "trial,cond,item,stimulus,rating\n"
      "1,A, i1 ,signal,3\n"
      "2,A,i2,noise,1\n"
      "3,B,i1,signal,2\n"
      "4,B,i2,noise,1\n",
      options);
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_EQ(t.groups[0].signal, (Counts{1, 0, 0}));
  ASSERT_EQ(t.groups[0].cases.size(), 2u);
  EXPECT_EQ(t.groups[0].cases[0].id, "i1");
  EXPECT_TRUE(t.groups[0].cases[0].signal);
  // Group B's cases reverse in the same way: i1 at 2 stays 2 (4 − 2), and i2 at 1 becomes 3.
  EXPECT_EQ(t.groups[0].cases[0].rating, 1);  // 3 of 3, reversed
  EXPECT_EQ(t.groups[0].cases[0].line, 2);
  EXPECT_EQ(t.groups[1].cases[0].rating, 2);
  EXPECT_EQ(t.groups[1].cases[1].rating, 3);
}

}  // namespace

namespace {

// Writes the bytes in binary mode under the test temp folder. It overwrites any earlier file of
// that name, which lets a test rewrite a file under an index already built.
std::string writeTempFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

}  // namespace

// A file of several blocks whose groups come back in two stretches each
// (every group's noise rows, then every group's signal rows), with quoted
// keys that hold line ends: each group read again from its spans has the
// counts it was written with, its first line, and the bad row's line.
TEST(StudyTableIndex, ReadsEachGroupAgainFromAFileOfManyBlocks) {
  // Each of the 9000 groups has 8 rows, and each row takes two lines because of the quoted line
  // end in its key.
  constexpr int kGroups = 9000;  // some 1.1 MB: the pass reads two blocks
  // Gives counts from 0 to 22. For example, group 1's signal row at rating 2 holds (7 + 6 + 5) %
  // 23 = 18.
  auto count = [](int g, bool signal, int r) { return (g * 7 + r * 3 + (signal ? 5 : 0)) % 23; };
  // A quoted key holds "\r\n". Reading it back must keep the line end in the key and still count
  // the physical lines.
  auto key = [](int g) { return "\"P" + std::to_string(g) + "\r\nx\""; };
  std::string text = "participant,stimulus,rating,count\n";
  int line = 2;
  std::vector<int> firstLine(kGroups), badLine(kGroups, 0);
  for (const bool signal : {false, true})
    for (int g = 0; g < kGroups; ++g)
      for (int r = 1; r <= 4; ++r) {
        // All noise rows come first, so group g's first line is 2 + 8g. Line numbers start at 2,
        // so 0 still means "not set".
        if (!signal) firstLine[g] = firstLine[g] ? firstLine[g] : line;
        const bool bad = g % 1000 == 999 && signal && r == 2;
        if (bad) badLine[g] = line;
        text += key(g) + (signal ? ",s," : ",n,") + std::to_string(r) + "," +
                (bad ? std::string("x") : std::to_string(count(g, signal, r))) + "\n";
        line += 2;  // the key's line end
      }
  // Checks that the file really is over 1 MiB, so the index pass has to cross a block boundary.
  ASSERT_GT(text.size(), size_t{1} << 20);
  const StudyTableIndex index(writeTempFile("index_blocks.csv", text), Options({"participant"}));
  ASSERT_EQ(index.groups(), size_t{kGroups});
  EXPECT_EQ(index.categories(), 4);
  for (int g = 0; g < kGroups; ++g) {
    // The key comes back without quotes, with its "\r\n" kept.
    const StudyGroup group = index.group(g);
    ASSERT_EQ(group.key, std::vector<std::string>{"P" + std::to_string(g) + "\r\nx"});
    EXPECT_EQ(group.line, firstLine[g]);
    if (badLine[g]) {
      EXPECT_EQ(group.error, "line " + std::to_string(badLine[g]) + ": count 'x' is not a non-negative integer");
      continue;
    }
    ASSERT_EQ(group.error, "") << g;
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(group.noise[r - 1], count(g, false, r)) << g;
      EXPECT_EQ(group.signal[r - 1], count(g, true, r)) << g;
    }
  }
}

// The index holds where the rows were, not the rows: a file rewritten after
// the pass fails the groups whose rows no longer read as they did, and
// raises nothing.
TEST(StudyTableIndex, AFileChangedAfterThePassFailsItsGroups) {
  // The file is rewritten with the same length. Only B's key changes to C, so A's rows read as
  // before and B's do not.
  const std::string path = writeTempFile("index_changed.csv", "p,stimulus,rating,count\nA,n,1,3\nA,s,2,4\nB,n,1,1\nB,s,2,2\n");
  const StudyTableIndex index(path, Options({"p"}));
  ASSERT_EQ(index.groups(), 2u);
  writeTempFile("index_changed.csv", "p,stimulus,rating,count\nA,n,1,3\nA,s,2,4\nC,n,1,1\nC,s,2,2\n");
  EXPECT_EQ(index.group(0).error, "");
  EXPECT_EQ(index.group(0).signal, (Counts{0, 4}));
  EXPECT_EQ(index.group(1).error, "the file changed while it was read");
  // Cutting the file down to a header leaves nothing at B's rows, which gives a different message
  // from a changed row.
  writeTempFile("index_changed.csv", "p,stimulus\n");
  EXPECT_EQ(index.group(1).error, "the file could not be read again");
}
