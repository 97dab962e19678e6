// marquelin-fit --table and the parallel summaries, run as a user would: the
// shipped study tables in each format, the same bytes for every --jobs and
// engine setting, Newton fits that agree with the exact engine, bad rows that
// fail their group only, and broken tables.
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using marquelin::testing::RunProgram;
using marquelin::testing::RunResult;
using marquelin::testing::TempDir;
using marquelin::testing::WriteBytes;

class CliTable : public ::testing::Test {
protected:
  RunResult run(const std::vector<std::string>& args) {
    return RunProgram(MARQUELIN_FIT, args, path("out"), path("err"));
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string write(const std::string& name, const std::string& bytes) {
    WriteBytes(path(name), bytes);
    return path(name);
  }
  static std::string example(const std::string& name) {
    return std::string(MARQUELIN_SOURCE_DIR) + "/data/examples/" + name;
  }

private:
  TempDir dir_{"marquelin-table"};
};

// The lines of a summary, split into fields (no field of these holds a comma).
std::vector<std::vector<std::string>> rows(const std::string& csv) {
  std::vector<std::vector<std::string>> result;
  size_t start = 0;
  while (start < csv.size()) {
    const size_t end = csv.find('\n', start);
    const std::string line = csv.substr(start, end - start);
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    result.push_back(fields);
    start = end + 1;
  }
  return result;
}

size_t column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

struct ExampleCase {
  const char* name;
  std::vector<std::string> args;  // after --table FILE
  std::string headerStart;
  size_t groups;
};

class CliTableExampleTest : public CliTable, public ::testing::WithParamInterface<ExampleCase> {};

// Every group's fits, in input order, the same bytes whatever the number of
// threads; the exact engine is run in parallel too, on each thread's own state.
TEST_P(CliTableExampleTest, GivesTheSameSummaryForEveryJobsAndEngineSetting) {
  const ExampleCase& c = GetParam();
  for (const std::string engine : {"newton", "exact"}) {
    std::string first;
    for (const std::string jobs : {"1", "2", "4"}) {
      std::vector<std::string> args = {"--table", example(c.name), "--quiet", "--jobs", jobs, "--engine", engine};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (first.empty()) {
        first = r.out;
        EXPECT_EQ(first.rfind(c.headerStart, 0), 0u) << first.substr(0, 80);
        EXPECT_EQ(rows(first).size(), 1 + 2 * c.groups);
      } else {
        EXPECT_EQ(r.out, first) << engine << " with --jobs " << jobs;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, CliTableExampleTest,
    ::testing::Values(ExampleCase{"study-long.csv", {"--by", "participant,condition"},
                                  "participant,condition,file,model,status,", 8},
                      ExampleCase{"study-trials.csv", {"--by=participant"}, "participant,file,model,", 3},
                      ExampleCase{"study-wide.csv", {}, "participant,condition,file,model,", 12}),
    [](const ::testing::TestParamInfo<ExampleCase>& info) {
      std::string name = info.param.name;
      return name.substr(6, name.find('.') - 6);
    });

// The Newton engine reaches the maximum that the exact engine's minimizer
// finds, to the minimizer's own tolerance.
TEST_F(CliTable, NewtonEstimatesAgreeWithTheExactEngine) {
  const std::vector<std::string> args = {"--table", example("study-long.csv"), "--by", "participant,condition", "-q"};
  const RunResult newton = run(args);
  std::vector<std::string> exactArgs = args;
  exactArgs.insert(exactArgs.end(), {"--engine", "exact"});
  const RunResult exact = run(exactArgs);
  ASSERT_EQ(newton.status, 0);
  ASSERT_EQ(exact.status, 0);
  const auto a = rows(newton.out), b = rows(exact.out);
  ASSERT_EQ(a.size(), b.size());
  const size_t status = column(a[0], "status");
  size_t compared = 0;
  for (size_t r = 1; r < a.size(); ++r) compared += a[r][status] == "ok" && b[r][status] == "ok";
  EXPECT_GE(compared, a.size() / 2);
  for (const std::string name : {"nll", "d_prime", "R", "c1", "c5", "d_prime_se", "Az"}) {
    const size_t k = column(a[0], name);
    for (size_t r = 1; r < a.size(); ++r) {
      if (a[r][status] != "ok" || b[r][status] != "ok") continue;  // a fit that failed has no numbers to compare
      if (a[r][k].empty() && b[r][k].empty()) continue;  // R of the equal-variance model
      const double x = std::strtod(a[r][k].c_str(), nullptr), y = std::strtod(b[r][k].c_str(), nullptr);
      EXPECT_NEAR(x, y, 1e-6 * std::fabs(y) + 1e-8) << name << " in row " << r;
    }
  }
}

TEST_F(CliTable, ABadRowFailsItsGroupOnlyAndTheRunExitsWith1) {
  const std::string table = write("t.csv",
                                  "g,stimulus,rating,count\r\n"
                                  "a,n,1,30\r\na,n,2,20\r\na,n,3,10\r\na,s,1,10\r\na,s,2,20\r\na,s,3,30\r\n"
                                  "b,n,1,30\r\nb,n,7,20\r\nb,s,3,30\r\nb,s,1,5\r\n");
  const RunResult r = run({"--table", table, "--by", "g", "--categories", "3", "--summary", path("s.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("marquelin-fit: " + table + ": g=b: line 9: rating '7' is not an integer from 1 to 3\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("marquelin-fit: " + table + ": 1 of 2 groups failed\n"), std::string::npos);
  const auto summary = rows(marquelin::testing::ReadBytes(path("s.csv")));
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[1][0] + "," + summary[1][3], "a,ok");
  EXPECT_EQ(summary[3][0] + "," + summary[3][3] + "," + summary[3][4],
            "b,failed,line 9: rating '7' is not an integer from 1 to 3");
}

// The records of a CSV text whose quoted fields may hold commas (no line ends).
std::vector<std::vector<std::string>> quotedRows(const std::string& csv) {
  std::vector<std::vector<std::string>> result(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c != '"') field += c;
      else if (i + 1 < csv.size() && csv[i + 1] == '"') field += '"', ++i;
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == '\n') {
      result.back().push_back(field);
      field.clear();
      if (c == '\n' && i + 1 < csv.size()) result.emplace_back();
    } else {
      field += c;
    }
  }
  return result;
}

// Without profile intervals every other number of the summary is the same,
// the profile columns are empty and each row's flag text says why.
TEST_F(CliTable, NoProfileLeavesOnlyTheProfileColumnsEmpty) {
  const std::vector<std::string> common = {"--table", example("study-long.csv"), "--by", "participant,condition",
                                           "--quiet"};
  std::vector<std::string> with = common, without = common;
  with.insert(with.end(), {"--summary", path("with.csv")});
  without.insert(without.end(), {"--summary", path("without.csv"), "--no-profile"});
  ASSERT_EQ(run(with).status, 0);
  ASSERT_EQ(run(without).status, 0);
  const auto a = quotedRows(marquelin::testing::ReadBytes(path("with.csv")));
  const auto b = quotedRows(marquelin::testing::ReadBytes(path("without.csv")));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 2u);
  ASSERT_EQ(a[0], b[0]);
  const size_t flags = column(a[0], "flag_text");
  size_t profileBounds = 0;
  for (size_t r = 1; r < a.size(); ++r) {
    ASSERT_EQ(a[r].size(), a[0].size());
    ASSERT_EQ(b[r].size(), a[0].size());
    for (size_t c = 0; c < a[r].size(); ++c) {
      const std::string& name = a[0][c];
      if (name.find("_profile_") != std::string::npos) {
        profileBounds += !a[r][c].empty();
        EXPECT_EQ(b[r][c], "") << name << " of row " << r;
      } else if (c == flags) {
        EXPECT_EQ(b[r][c], a[r][c] + (a[r][c].empty() ? "" : " | ") +
                               "Profile-likelihood intervals were not computed: none were asked for");
      } else {
        EXPECT_EQ(b[r][c], a[r][c]) << name << " of row " << r;
      }
    }
  }
  EXPECT_GT(profileBounds, 0u);  // the default run has them
}

TEST_F(CliTable, JsonSummaryNamesEachGroup) {
  const std::string table = write("w.csv", "\xEF\xBB\xBF\"sub ject\",n1,n2,n3,s1,s2,s3\n\"x, y\",30,20,10,10,20,30\n");
  const RunResult r = run({"--table", table, "--summary", path("s.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = marquelin::testing::ReadBytes(path("s.json"));
  EXPECT_EQ(json.rfind("[\n  {\n    \"group\": {\"sub ject\": \"x, y\"},\n    \"file\": ", 0), 0u) << json.substr(0, 80);
}

TEST_F(CliTable, BrokenTablesStopWithStatus2NamingTheFile) {
  const struct {
    std::string text;  // empty: no such file
    std::vector<std::string> extra;
    std::string problem;
  } cases[] = {
      {"", {}, "file not found"},
      {"stimulus,count\nn,1\n", {},
       "the header names neither stimulus and rating columns (long format) nor n1.., s1.. columns (wide format)"},
      {"stimulus,rating\nn,1\n", {"--by", "subject"}, "the header has no column 'subject' to group by"},
  };
  for (const auto& c : cases) {
    const std::string table = c.text.empty() ? path("missing.csv") : write("broken.csv", c.text);
    std::vector<std::string> args = {"--table", table};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "marquelin-fit: " + table + ": " + c.problem + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// A table or summary in a folder that does not exist is a bad path, not a
// missing file, and the message names the file it is about.
TEST_F(CliTable, AFileInAMissingFolderIsNamedAsABadPath) {
  const std::string missingTable = path("no-folder/t.csv");
  const RunResult in = run({"--table", missingTable, "--summary", path("s.csv")});
  EXPECT_EQ(in.status, 2);
  EXPECT_EQ(in.err, "marquelin-fit: " + missingTable + ": invalid path or file name\n");

  const std::string table = write("w.csv", "n1,n2,n3,s1,s2,s3\n30,20,10,10,20,30\n");
  const std::string summary = path("no-folder/s.csv");
  const RunResult out = run({"--table", table, "--summary", summary, "--quiet"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "marquelin-fit: " + summary + ": invalid path or file name\n");
}

TEST_F(CliTable, DataFileSummariesAreTheSameForEveryJobsSetting) {
  std::vector<std::string> files;
  for (const char* name : {"three-categories.txt", "five-categories.txt", "ten-categories.txt",
                           "twenty-four-categories.txt"})
    files.push_back(example(name));
  std::string first;
  for (const std::string jobs : {"1", "2", "4"}) {
    std::vector<std::string> args = {"--summary", path("s" + jobs + ".csv"), "--jobs", jobs, "--quiet"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string summary = marquelin::testing::ReadBytes(path("s" + jobs + ".csv"));
    if (first.empty()) first = summary;
    EXPECT_EQ(summary, first) << "--jobs " << jobs;
  }
  EXPECT_EQ(rows(first).size(), 1u + 2 * files.size());
}

// Rows are written as the fits finish, yet the header is the whole summary's:
// a failed file first and the widest table last still give every row the
// header's columns, up to c23 and the meta-d' columns of 24 categories.
TEST_F(CliTable, TheSummaryHeaderFitsTheWidestTableWhereverItComes) {
  for (const std::string jobs : {"1", "3"}) {
    const RunResult r = run({"--summary", path("s.csv"), "--jobs", jobs, "--quiet", "--models", "uv,ev,meta-d",
                             path("missing.txt"), example("three-categories.txt"),
                             example("twenty-four-categories.txt")});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto summary = quotedRows(marquelin::testing::ReadBytes(path("s.csv")));
    ASSERT_EQ(summary.size(), 1u + 1 + 3 + 3);  // the failed file's row, three models a table
    const std::vector<std::string>& header = summary[0];
    EXPECT_EQ(column(header, "c23_upper") + 1, column(header, "intervals_withheld"));
    EXPECT_EQ(header.back(), "type2_c23");
    for (size_t r = 1; r < summary.size(); ++r) EXPECT_EQ(summary[r].size(), header.size()) << "row " << r;
    EXPECT_EQ(summary[1][column(header, "status")], "failed");
  }
}

TEST_F(CliTable, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--by", "g", "a.txt"}, "--by, --categories and the options that read a table's columns need --table"},
      {{"--reverse", "a.txt"}, "--by, --categories and the options that read a table's columns need --table"},
      {{"--table", "t.csv", "--trials", "--count", "k"}, "--trials and --count contradict each other: with --trials no column counts trials"},
      {{"--table", "t.csv", "--noise-values", "a,B", "--signal-values", "b"}, "the stimulus value 'B' is given for both noise and signal"},
      {{"--table", "t.csv", "--separator", "|"}, "unknown separator '|' (known: , ; tab)"},
      {{"--table", "t.csv", "--jobs", "0"}, "option '--jobs' needs a whole number from 1 to 1024, not '0'"},
      {{"--table", "t.csv", "--engine", "fast"}, "unknown engine 'fast' (known: newton, exact)"},
      {{"--table", "t.csv", "--by", "a,,b"}, "option '--by' has an empty column name in 'a,,b'"},
      {{"--table", "t.csv", "extra.txt"}, "--table reads no data file ('extra.txt')"},
      {{"--jobs", "2", "a.txt"}, "--jobs, --engine and --quiet need --summary or --table"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "marquelin-fit: " + c.message + "\nTry 'marquelin-fit --help' for more information.\n");
  }
}

// A summary's records by their quoted fields (flag texts hold commas), each
// as a map from column name to field.
std::vector<std::map<std::string, std::string>> records(const std::string& csv) {
  std::vector<std::vector<std::string>> lines(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == '\n') {
      lines.back().push_back(field);
      field.clear();
      if (c == '\n' && i + 1 < csv.size()) lines.emplace_back();
    } else {
      field += c;
    }
  }
  std::vector<std::map<std::string, std::string>> result;
  for (size_t r = 1; r < lines.size(); ++r) {
    EXPECT_EQ(lines[r].size(), lines[0].size());
    std::map<std::string, std::string> record;
    for (size_t c = 0; c < lines[0].size() && c < lines[r].size(); ++c) record[lines[0][c]] = lines[r][c];
    result.push_back(record);
  }
  return result;
}

// A study as researchers have it (tests/data/study-7x2.csv): 7 participants x 2
// conditions, counts in dplyr's column "n", the five-category example table as
// the easy condition, with an empty top category (P03 hard), an empty middle
// one (P05 hard), eight trials that never overlap (P04 easy), a reversed scale
// (P06 easy) and one rating typed as 6 on the five-point scale (P02 hard).
TEST_F(CliTable, AStudyAsResearchersHaveItGivesHonestRowsForEveryGroup) {
  const std::string study = std::string(MARQUELIN_SOURCE_DIR) + "/tests/data/study-7x2.csv";
  const RunResult r = run({"--table", study, "--by", "participant,condition", "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "marquelin-fit: " + study + ": participant=P02, condition=hard: line 132: rating '6' is above "
                   "every other group's largest rating (5); --categories N settles N\n"
                   "marquelin-fit: " + study + ": 1 of 14 groups failed\n");
  // The criterion columns run to c4: five categories, whatever a slip typed.
  const std::string header = r.out.substr(0, r.out.find('\n'));
  const std::string tail = ",c4_upper,intervals_withheld,covariance_problem,flag_text,warnings";
  EXPECT_EQ(header.substr(header.size() - tail.size()), tail);

  std::map<std::string, std::map<std::string, std::string>> rowOf;  // "P01 easy unequal-variance"
  for (const auto& record : records(r.out))
    rowOf[record.at("participant") + " " + record.at("condition") + " " + record.at("model")] = record;
  ASSERT_EQ(rowOf.size(), 27u);  // 13 groups x 2 models, 1 failed group
  for (const auto& [name, row] : rowOf) {
    if (row.at("status") != "failed") {
      EXPECT_EQ(row.at("categories_in_data"), "5") << name;
    }
  }

  // The five-category example, counted by "n": R's clm gives d' an SE of 0.188685971123.
  const auto& p01 = rowOf["P01 easy unequal-variance"];
  EXPECT_EQ(p01.at("status"), "ok");
  EXPECT_NEAR(std::stod(p01.at("d_prime_se")), 0.188685971123, 1e-9);

  const auto& failed = rowOf["P02 hard "];
  EXPECT_EQ(failed.at("status"), "failed");

  for (const char* model : {"unequal-variance", "equal-variance"}) {
    const auto& top = rowOf[std::string("P03 hard ") + model];  // category 5 empty: c4 at +inf
    EXPECT_EQ(top.at("status"), "ok");
    EXPECT_EQ(top.at("merged_categories"), "5");
    EXPECT_EQ(top.at("c4"), "Inf");
    EXPECT_EQ(top.at("c4_se"), "");
    EXPECT_NE(top.at("c3_se"), "");
    EXPECT_NE(top.at("d_prime_se"), "");
    EXPECT_NE(top.at("d_prime_profile_lower"), "");
    EXPECT_NE(top.at("flag_text").find("Category 5 holds no trial in either row"), std::string::npos);

    const auto& middle = rowOf[std::string("P05 hard ") + model];  // category 3 empty: c3 = c2
    EXPECT_EQ(middle.at("status"), "ok");
    EXPECT_EQ(middle.at("c3"), middle.at("c2"));
    EXPECT_EQ(middle.at("c3_se"), "");
    EXPECT_NE(middle.at("c2_se"), "");
    EXPECT_NE(middle.at("c4_se"), "");

    const auto& apart = rowOf[std::string("P04 easy ") + model];  // no finite d': never ok
    EXPECT_EQ(apart.at("status"), "flagged");
    EXPECT_EQ(apart.at("intervals_withheld"), "true");
    EXPECT_NE(apart.at("flag_text").find("do not overlap"), std::string::npos);

    const auto& reversed = rowOf[std::string("P06 easy ") + model];
    EXPECT_LT(std::stod(reversed.at("d_prime")), 0);
    EXPECT_NE(reversed.at("warnings").find("reversed scale"), std::string::npos);
  }

  // --categories 6 settles N: the slip's group is fitted, every group with six categories.
  const RunResult six = run({"--table", study, "--by", "participant,condition", "--categories", "6", "--quiet"});
  EXPECT_EQ(six.status, 0) << six.err;
  for (const auto& record : records(six.out)) EXPECT_EQ(record.at("categories_in_data"), "6");
}

// A count column under another name, a semicolon table, and a column of whole
// numbers that is refused as a possible count unless --trials says otherwise.
TEST_F(CliTable, CountColumnsSeparatorsAndTrialsAreReadAsTheUserMeans) {
  const std::string freq = write("freq.csv", "Stimulus;Rating;Freq\nnoise;1;30\nnoise;2;20\nnoise;3;10\n"
                                             "signal;1;10\nsignal;2;20\nsignal;3;30\n");
  const RunResult counted = run({"--table", freq, "--quiet"});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(records(counted.out).at(0).at("noise_trials"), "60");

  const std::string trials = write("trials.csv", "block,stimulus,rating\n1,n,1\n1,s,2\n2,n,2\n2,s,3\n");
  const RunResult refused = run({"--table", trials, "--quiet"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "marquelin-fit: " + trials + ": no count column was found, yet column 'block' holds whole "
                         "numbers and could be the count: name it with --count block, or give --trials if each row "
                         "is one trial\n");
  const RunResult oneEach = run({"--table", trials, "--trials", "--quiet"});
  EXPECT_EQ(records(oneEach.out).at(0).at("trials"), "4");
}

// A grouping column whose name the summary uses is written with a prefix.
TEST_F(CliTable, AGroupingColumnNamedLikeASummaryColumnGetsAPrefix) {
  const std::string table = write("m.csv", "model,file,n1,n2,s1,s2\nA,x,5,5,2,8\n");
  const RunResult r = run({"--table", table, "--by", "model,file", "--quiet"});
  EXPECT_EQ(r.out.rfind("group_model,group_file,file,model,status,", 0), 0u) << r.out.substr(0, 80);
  EXPECT_NE(r.err.find("warning: the grouping column 'model' is written as 'group_model'"), std::string::npos);
}

}  // namespace

namespace {

// Two participants, two conditions; the second participant's conditions
// are copies of one table, so every test there finds them equal.
const char* const kConditionsStudy =
    "participant,condition,stimulus,rating,count\n"
    "p1,focused,noise,1,40\np1,focused,noise,2,28\np1,focused,noise,3,17\np1,focused,noise,4,10\np1,focused,noise,5,5\n"
    "p1,focused,signal,1,8\np1,focused,signal,2,14\np1,focused,signal,3,20\np1,focused,signal,4,31\np1,focused,signal,5,27\n"
    "p1,divided,noise,1,35\np1,divided,noise,2,30\np1,divided,noise,3,15\np1,divided,noise,4,12\np1,divided,noise,5,8\n"
    "p1,divided,signal,1,12\np1,divided,signal,2,18\np1,divided,signal,3,22\np1,divided,signal,4,25\np1,divided,signal,5,23\n"
    "p2,focused,noise,1,40\np2,focused,noise,2,28\np2,focused,noise,3,17\np2,focused,noise,4,10\np2,focused,noise,5,5\n"
    "p2,focused,signal,1,8\np2,focused,signal,2,14\np2,focused,signal,3,20\np2,focused,signal,4,31\np2,focused,signal,5,27\n"
    "p2,divided,noise,1,40\np2,divided,noise,2,28\np2,divided,noise,3,17\np2,divided,noise,4,10\np2,divided,noise,5,5\n"
    "p2,divided,signal,1,8\np2,divided,signal,2,14\np2,divided,signal,3,20\np2,divided,signal,4,31\np2,divided,signal,5,27\n";

TEST_F(CliTable, ConditionsGiveARowPerConditionAndModelAndTheTestsTheirFile) {
  const std::string study = write("study.csv", kConditionsStudy);
  const RunResult r = run({"--table", study, "--by", "participant", "--conditions", "condition", "--models", "ev",
                           "--summary", path("s.csv"), "--comparisons", path("c.csv"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto summary = rows(marquelin::testing::ReadBytes(path("s.csv")));
  ASSERT_GE(summary.size(), 5u);
  EXPECT_EQ(summary[0][0], "participant");
  EXPECT_EQ(summary[0][1], "condition");
  EXPECT_EQ(summary[1][1], "focused");
  EXPECT_EQ(summary[2][1], "divided");
  const auto c = rows(marquelin::testing::ReadBytes(path("c.csv")));
  const std::string comparisons = marquelin::testing::ReadBytes(path("c.csv"));
  EXPECT_EQ(comparisons.substr(0, comparisons.find('\n') + 1),
            "participant,model,test,conditions,statistic,df,p,null_distribution,difference,difference_se,"
            "difference_lower,difference_upper,difference_profile_lower,difference_profile_upper,withheld,error\n");
  ASSERT_EQ(c.size(), 7u);  // the header, three tests a participant
  EXPECT_EQ(c[6][1], "empirical (DeLong)");
  EXPECT_EQ(c[6][4], "0");
  EXPECT_EQ(c[4][0], "p2");
  EXPECT_EQ(c[4][1], "equal-variance");
  EXPECT_EQ(c[4][2], "d_prime");
  EXPECT_EQ(c[4][3], "focused|divided");
  EXPECT_EQ(c[4][4], "0");  // copies: the statistic is 0 and p is 1
  EXPECT_EQ(c[4][6], "1");
  EXPECT_EQ(c[4][8], "0");
}

// The rows are written as the groups finish, in input order whatever the
// number of threads: a failed group in the middle keeps its place in both files.
TEST_F(CliTable, ConditionsFilesAreTheSameBytesForEveryJobsSetting) {
  std::string text = kConditionsStudy;
  text.insert(text.find("p2,"), "p3,focused,noise,1,x\np3,divided,noise,1,3\n");
  const std::string study = write("study.csv", text);
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "3"}) {
    for (const char* ext : {"csv", "json"}) {
      const std::string s = path(std::string("s.") + ext), c = path(std::string("c.") + ext);
      const RunResult r = run({"--table", study, "--by", "participant", "--conditions", "condition", "--models",
                               "ev,uv", "--jobs", jobs, "--summary", s, "--comparisons", c, "--quiet"});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("participant=p3: focused: line 22: count 'x' is not a non-negative integer"),
                std::string::npos) << r.err;
      for (const std::string& file : {s, c}) {
        const std::string bytes = marquelin::testing::ReadBytes(file);
        auto [it, added] = first.try_emplace(file, bytes);
        if (!added) {
          EXPECT_EQ(bytes, it->second) << file << " with --jobs " << jobs;
        }
      }
    }
  }
  const auto c = rows(first[path("c.csv")]);
  ASSERT_EQ(c.size(), 1u + 5 + 1 + 5);  // p1's five tests, p3's error, p2's five tests
  EXPECT_EQ(c[6][0], "p3");
  EXPECT_EQ(c[7][0], "p2");
}

TEST_F(CliTable, ConditionOptionsNeedTheConditions) {
  const std::string study = write("study.csv", kConditionsStudy);
  const RunResult r = run({"--table", study, "--share", "noise"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--share, --shared-noise, --test and --comparisons need --conditions"), std::string::npos) << r.err;
}

// One participant's five cases, rated in conditions A and B: signal cases
// (3, 3), (2, 1), (3, 2) and noise cases (1, 1), (2, 2). Placement values
// by hand: A's signal 1, 3/4, 1 and noise 1, 5/6 (area 11/12); B's signal 1,
// 1/4, 3/4 and noise 5/6, 1/2 (area 2/3). The difference's variance is
// 1/48 + 1/144 = 1/36, so SE 1/6, z = -1.5, z^2 = 2.25, p = erfc(1.5 / sqrt 2).
const char* const kPairedCases =
    "participant,condition,item,stimulus,rating\n"
    "p1,A,i1,signal,3\np1,A,i2,signal,2\np1,A,i3,signal,3\np1,A,i4,noise,1\np1,A,i5,noise,2\n"
    "p1,B,i3,signal,2\np1,B,i2,signal,1\np1,B,i1,signal,3\np1,B,i5,noise,2\np1,B,i4,noise,1\n";

TEST_F(CliTable, CasesRatedInBothConditionsGetDeLongsPairedTest) {
  const std::string study = write("cases.csv", kPairedCases);
  const RunResult r = run({"--table", study, "--by", "participant", "--conditions", "condition", "--case", "item",
                           "--models", "ev", "--summary", path("s.csv"), "--comparisons", path("c.csv"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto c = rows(marquelin::testing::ReadBytes(path("c.csv")));
  ASSERT_EQ(c.size(), 4u);
  // The model's name holds a comma, so it is quoted and splits in two here.
  EXPECT_EQ(c[3][1] + "," + c[3][2], "\"empirical (DeLong, paired)\"");
  EXPECT_EQ(c[3][5], "2.25");
  EXPECT_EQ(c[3][7], "0.1336144025");     // erfc(1.5 / sqrt 2) = 0.13361440253771617
  EXPECT_EQ(c[3][9], "-0.25");
  EXPECT_EQ(c[3][10], "0.1666666667");
  EXPECT_EQ(c[3][11], "-0.5766606641");   // -1/4 - 1.959963984540054 / 6
}

struct CaseRefusal {
  const char* name;
  std::string table;
  std::vector<std::string> args;  // after --table FILE --conditions condition
  int status;
  std::string message;
};

void PrintTo(const CaseRefusal& c, std::ostream* os) { *os << c.name; }

class CliCaseRefusalTest : public CliTable, public ::testing::WithParamInterface<CaseRefusal> {};

TEST_P(CliCaseRefusalTest, IsRefusedInPlainWords) {
  const CaseRefusal& c = GetParam();
  std::vector<std::string> args = {"--table", write("t.csv", c.table), "--conditions", "condition"};
  if (c.name == std::string("WithoutConditions")) args.resize(2);
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"--models", "ev", "--summary", path("s.csv"), "--quiet"});
  const RunResult r = run(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

std::string casesWith(const std::string& extra) { return std::string(kPairedCases) + extra; }

INSTANTIATE_TEST_SUITE_P(
    CliTable, CliCaseRefusalTest,
    ::testing::Values(
        CaseRefusal{"WithoutConditions", kPairedCases, {"--case", "item"}, 2,
                    "--case pairs the cases of two conditions: it needs --table and --conditions"},
        CaseRefusal{"WithACountColumnNamed", kPairedCases, {"--case", "item", "--count", "rating"}, 2,
                    "--case reads a trial-level table, one row per trial: it takes no --count"},
        CaseRefusal{"WithASharedNoiseRow", kPairedCases, {"--case", "item", "--shared-noise", "lures"}, 2,
                    "a shared noise row (--share noise, --shared-noise) holds lures rated once"},
        CaseRefusal{"OnACountedTable", "condition,item,stimulus,rating,n\nA,i1,signal,1,4\n", {"--case", "item"}, 2,
                    "--case reads a trial-level table, one row per trial, yet column 'n' counts trials"},
        CaseRefusal{"OnAWideTable", "condition,item,n1,n2,s1,s2\nA,i1,1,2,3,4\n", {"--case", "item"}, 2,
                    "this table holds counts in n1.., s1.. columns"},
        CaseRefusal{"WithAMissingColumn", kPairedCases, {"--case", "case"}, 2,
                    "the header has no column 'case' (named by --case)"},
        CaseRefusal{"RatedInOneConditionOnly", casesWith("p1,B,i6,signal,3\np1,B,i7,noise,1\np1,A,i8,noise,2\n"),
                    {"--by", "participant", "--case", "item"}, 1,
                    "participant=p1: 1 case is rated in condition 'A' only and 2 cases are rated in condition 'B' "
                    "only (the first: 'i6' in 'B', line 12); the paired test needs every case rated in both "
                    "conditions"},
        CaseRefusal{"RatedTwiceInOneCondition", casesWith("p1,A,i2,signal,1\n"), {"--by", "participant", "--case", "item"},
                    1, "case 'i2' is rated twice in condition 'A' (lines 3 and 12)"},
        CaseRefusal{"SignalInOneConditionNoiseInTheOther",
                    "participant,condition,item,stimulus,rating\np1,A,i1,signal,2\np1,A,i2,noise,1\n"
                    "p1,B,i1,noise,2\np1,B,i2,signal,1\n",
                    {"--by", "participant", "--case", "item"}, 1,
                    "case 'i1' is a signal case in condition 'A' (line 2) and a noise case in condition 'B' (line 4)"},
        CaseRefusal{"OfThreeConditions", casesWith("p1,C,i1,signal,3\n"), {"--by", "participant", "--case", "item"}, 1,
                    "--case pairs the cases of two conditions, and the group has 3 (A, B, C)"},
        CaseRefusal{"WithAnEmptyCase", casesWith("p1,A, ,signal,3\n"), {"--by", "participant", "--case", "item"}, 1,
                    "line 12: the case (column 'item') is empty"}),
    [](const ::testing::TestParamInfo<CaseRefusal>& info) { return std::string(info.param.name); });

}  // namespace
