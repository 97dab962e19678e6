// marquelin-fit --group, run as a user would: the options it refuses, and a
// study whose participants all gave one table in two conditions, where the
// group's values are that table's closed-form fit and the spread is 0.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using marquelin::testing::ReadBytes;
using marquelin::testing::RunProgram;
using marquelin::testing::RunResult;
using marquelin::testing::TempDir;
using marquelin::testing::WriteBytes;

// Each test gets a fresh folder, so the fixed names "out", "err", "s.csv" and "g.csv" cannot
// collide between tests.
class CliGroup : public ::testing::Test {
protected:
  // Every run writes standard output and error to the same two files in the folder, so a later run
  // in a test overwrites what an earlier one captured.
  RunResult run(const std::vector<std::string>& args) { return RunProgram(MARQUELIN_FIT, args, path("out"), path("err")); }
  std::string path(const std::string& name) const { return dir_.file(name); }

private:
  TempDir dir_{"marquelin-group"};
};

// The fields of the row whose quantity and name are given ("" when there is none).
std::vector<std::string> rowOf(const std::string& csv, const std::string& quantity, const std::string& name) {
  // Lines are split on every comma without regard to quotes, so a quoted name holding a comma
  // would never match.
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
    // Needing more than two fields keeps fields[1] and fields[2] in range for short lines such as
    // a blank one.
    if (fields.size() > 2 && fields[1] == quantity && fields[2] == name) return fields;
    start = end + 1;
  }
  return {};
}

// Each refusal must exit with status 2, and only its first line of error output is compared, so
// any lines after it do not affect the result.
TEST_F(CliGroup, OptionsThatCannotWorkAreRefused) {
  // The table only has to exist so that --table names a real file; each case is expected to stop
  // at its option check.
  WriteBytes(path("s.csv"), "participant,stimulus,rating,count\nP1,noise,1,3\n");
  const std::string s = path("s.csv");
  struct Case { std::vector<std::string> args; std::string message; };
  const std::vector<Case> cases{
      {{"--table", s, "--random", "criteria"},
       "marquelin-fit: --random, --random-covariance, --quadrature and --group-summary need --group\n"},
      {{"--table", s, "--group", "participant"}, "marquelin-fit: --group needs --group-summary OUT.json or OUT.csv\n"},
      {{"--table", s, "--group", "participant", "--group-summary", "g.csv", "--random", "bias"},
       "marquelin-fit: unknown random effect 'bias' in '--random' (known: d_prime, d_prime_by_condition, R, "
       "criteria)\n"},
      {{"--table", s, "--group", "participant", "--group-summary", "g.csv", "--random", "d_prime,d_prime_by_condition"},
       "marquelin-fit: '--random' takes d_prime or d_prime_by_condition, not both\n"},
      {{"--table", s, "--group", "participant", "--group-summary", "g.csv", "--models", "dpsd"},
       "marquelin-fit: a group fit takes the models uv and ev, not 'dpsd'\n"},
      {{"--group", "participant", "--group-summary", "g.csv", "data.txt"}, "marquelin-fit: --group needs --table\n"},
      {{"--table", s, "--group", "participant", "--group-summary", "g.csv", "--figure-dir", "figures"},
       "marquelin-fit: --figure-dir draws no group fit: it takes no --group, --random, --random-covariance, "
       "--quadrature or --group-summary\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    // If err holds no newline, find gives npos, npos + 1 wraps to 0, and the empty prefix fails
    // the comparison instead of throwing.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
  }
}

TEST_F(CliGroup, CopiesOfOneTableInTwoConditionsGiveItsFitAndNoSpread) {
  // Noise rates category 1 three times in four, signal once in four: in the
  // two-category equal-variance model c1 = z(0.75) and d' = z(0.75) - z(0.25).
  std::string csv = "participant,condition,stimulus,rating,count\n";
  // Three participants times two conditions gives six identical tables, each with noise 30, 10 and
  // signal 10, 30. With no difference between participants, every random-effect SD should come out
  // as 0.
  for (const char* p : {"P1", "P2", "P3"})
    for (const char* c : {"A", "B"})
      csv += std::string(p) + "," + c + ",noise,1,30\n" + p + "," + c + ",noise,2,10\n" + p + "," + c +
             ",signal,1,10\n" + p + "," + c + ",signal,2,30\n";
  WriteBytes(path("s.csv"), csv);
  const RunResult r = run({"--table", path("s.csv"), "--group", "participant", "--conditions", "condition",
                           "--models", "ev", "--group-summary", path("g.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = ReadBytes(path("g.csv"));
  // This is z(0.75), so c1 = 30/40 → z(0.75) ≈ 0.6745 and d' = z(0.75) − z(0.25) = 2 × 0.6745 ≈
  // 1.349, because z(0.25) = −z(0.75).
  const double z75 = 0.674489750196081743;
  for (const char* name : {"d_prime_A", "d_prime_B"}) {
    const auto row = rowOf(out, "estimate", name);
    ASSERT_FALSE(row.empty()) << name;
    // Field 3 holds the value. The 1e-5 tolerance leaves room for the optimizer's convergence
    // around the closed-form value.
    EXPECT_NEAR(std::stod(row[3]), 2 * z75, 1e-5) << name;
  }
  EXPECT_NEAR(std::stod(rowOf(out, "estimate", "c1")[3]), z75, 1e-5);
  for (const char* effect : {"d_prime", "criteria"}) {
    const auto row = rowOf(out, "sd", effect);
    ASSERT_FALSE(row.empty()) << effect;
    // The SD must be written as exactly "0", not a small number, and the row's last field names
    // the boundary.
    EXPECT_EQ(row[3], "0");
    EXPECT_EQ(row.back(), "on its boundary");
    // The SD's profile interval is one-sided: from the boundary to a positive upper end.
    EXPECT_EQ(row[7], "0") << effect;
    ASSERT_FALSE(row[8].empty()) << effect;
    EXPECT_GT(std::stod(row[8]), 0) << effect;
  }
  // A d' of its own in each condition: one SD per condition, both on the boundary.
  const RunResult each = run({"--table", path("s.csv"), "--group", "participant", "--conditions", "condition",
                              "--models", "ev", "--random", "d_prime_by_condition,criteria", "--group-summary",
                              path("each.csv")});
  ASSERT_EQ(each.status, 0) << each.err;
  const std::string byCondition = ReadBytes(path("each.csv"));
  for (const char* effect : {"d_prime_A", "d_prime_B", "criteria"}) {
    const auto row = rowOf(byCondition, "sd", effect);
    ASSERT_FALSE(row.empty()) << effect;
    EXPECT_EQ(row[3], "0") << effect;
    EXPECT_EQ(row[7], "0") << effect;
  }
  EXPECT_NEAR(std::stod(rowOf(byCondition, "estimate", "d_prime_B")[3]), 2 * z75, 1e-5);
  // Only the correlation row's presence is checked; its value is not.
  EXPECT_FALSE(rowOf(byCondition, "correlation", "d_prime_A_d_prime_B").empty());

  // This reads the first run's summary. With identical conditions the statistic is expected to be
  // 0 and field 9 is expected to read "1".
  const auto equal = rowOf(out, "wald_test", "d_prime equal in every condition");
  ASSERT_FALSE(equal.empty());
  EXPECT_NEAR(std::stod(equal[3]), 0, 1e-6);
  EXPECT_EQ(equal[9], "1");
}

}  // namespace
