// Runs the marquelin-fit program as a user would and checks its exit status,
// its standard output byte for byte and its messages. Expected numbers come
// from closed forms with an inverse normal of this file's own (bisection on
// erfc), not from the program's core.
#include <gtest/gtest.h>

#include "reference_normal.h"
#include "run_program.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using marquelin::testing::ReadBytes;
using marquelin::testing::RunProgram;
using marquelin::testing::RunResult;
using marquelin::testing::TempDir;
using marquelin::testing::WriteBytes;

class CliTest : public ::testing::Test {
protected:
  std::string file(const std::string& name) const { return dir_.file(name); }

  std::string dataFile(const std::string& bytes) {
    const std::string path = file("data" + std::to_string(++files_) + ".txt");
    WriteBytes(path, bytes);
    return path;
  }

  // Runs the program with args; standard output goes to stdoutPath when given.
  RunResult run(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
    return RunProgram(MARQUELIN_FIT, args, stdoutPath.empty() ? file("stdout") : stdoutPath, file("stderr"),
                      stdoutPath.empty());
  }

private:
  TempDir dir_{"marquelin-cli"};
  int files_ = 0;
};

const std::string kTryHelp = "Try 'marquelin-fit --help' for more information.\n";

// ---- independent arithmetic for the two-category case ----

using marquelin::testing::InversePhi;

// Distance (in units of the last kept place) of value from the nearest
// rounding boundary at `decimals` places: the data must keep clear of ties
// for a rounded text to be a fair check of a value found by a minimizer.
double TieMargin(long double value, int decimals) {
  const long double scaled = std::fabs(value) * std::pow(10.0L, decimals);
  return static_cast<double>(std::fabs(scaled - std::floor(scaled) - 0.5L));
}

// Three decimals in seven characters.
std::string Fixed3(long double value) {
  EXPECT_GT(TieMargin(value, 3), 0.01) << "test data too close to a rounding tie";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%7.3Lf", value);
  return buffer;
}

// Five significant digits in plain notation, trailing zeros and point removed
// (values from 1 to 99999 here).
std::string Significant5(long double value) {
  const int integerDigits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
  const int decimals = 5 - integerDigits;
  EXPECT_GT(TieMargin(value, decimals), 0.01) << "test data too close to a rounding tie";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Lf", decimals, value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Splits on CR LF; fails the test on a bare LF or a missing final CR LF.
std::vector<std::string> ReportLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the report does not end with CR LF";
      break;
    }
    lines.push_back(report.substr(start, end - start));
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "bare LF in line " << lines.size();
    start = end + 2;
  }
  return lines;
}

// The number that makes up the rest of line after prefix, in plain notation.
bool NumberAfter(const std::string& line, const std::string& prefix, double& value) {
  if (line.rfind(prefix, 0) != 0) return false;
  const std::string text = line.substr(prefix.size());
  if (text.empty() || text.find_first_not_of("-0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// True when a text holds "nan" or "inf" in any case: no report line, caption
// or message may show a value that is not a finite number.
bool HoldsNanOrInf(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

struct TwoCategoryCase {
  int n1, n2, s1, s2;
};

class TwoCategoryReportTest : public CliTest, public ::testing::WithParamInterface<TwoCategoryCase> {};

// With two categories both models fit the data exactly: c = Phi^-1(n1/TN),
// d'Eq = c - Phi^-1(s1/TS), and the likelihood is the saturated one.
TEST_P(TwoCategoryReportTest, MatchesTheClosedForm) {
  const TwoCategoryCase& d = GetParam();
  const long double TN = d.n1 + d.n2;
  const long double TS = d.s1 + d.s2;
  const long double c = InversePhi(d.n1 / TN);
  const long double zSignal = InversePhi(d.s1 / TS);
  const long double dPrime = c - zSignal;
  const long double negLogLik = -(d.n1 * std::log(d.n1 / TN) + d.n2 * std::log(d.n2 / TN) +
                                  d.s1 * std::log(d.s1 / TS) + d.s2 * std::log(d.s2 / TS));
  const long double aicNE = 2 * negLogLik + 2 * 3;
  const long double aicEq = 2 * negLogLik + 2 * 2;

  const std::string path = dataFile("2\r\n" + std::to_string(d.n1) + "  " + std::to_string(d.s1) + "\r\n" +
                                    std::to_string(d.n2) + "  " + std::to_string(d.s2) + "\r\n");
  const RunResult r = run({"--caption", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "     AIC = " + Significant5(aicNE) + "     AIC(Eq) = " + Significant5(aicEq) + "\n");

  const std::vector<std::string> lines = ReportLines(r.out);
  ASSERT_EQ(lines.size(), 12u) << r.out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "AIC(NE) = " + Significant5(aicNE));
  // d' and R of the unequal-variance model trade off along a ridge when N = 2:
  // only (c - d') / R is fixed by the data.
  double dPrimeNE = 0;
  ASSERT_TRUE(NumberAfter(lines[2], "d' = ", dPrimeNE)) << lines[2];
  double rNE = 0;
  ASSERT_TRUE(NumberAfter(lines[3], "R  = ", rNE)) << lines[3];
  // Five significant digits of d' and R leave a relative error of about 1e-4 in the ratio.
  EXPECT_NEAR((static_cast<double>(c) - dPrimeNE) / rNE, static_cast<double>(zSignal), 2e-3);
  EXPECT_EQ(lines[4], "c[1] =" + Fixed3(c));
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "AIC(Eq) = " + Significant5(aicEq));
  EXPECT_EQ(lines[7], "d'Eq = " + Significant5(dPrime));
  EXPECT_EQ(lines[8], "R(Fixed) = 1.0");
  EXPECT_EQ(lines[9], "cEq[1] =" + Fixed3(c));
  EXPECT_EQ(lines[10], "");
  char proportions[200];
  std::snprintf(proportions, sizeof proportions, "NFreq[2] = %-5d NPrtn[2] = %.6Lf     SFreq[2] = %-5d SPrtn[2] = %.6Lf",
                d.n2, d.n2 / TN, d.s2, d.s2 / TS);
  EXPECT_EQ(lines[11], proportions);

  // The same bytes go to a report file.
  const std::string reportPath = file("report.txt");
  const RunResult toFile = run({"-o", reportPath, path});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  EXPECT_EQ(ReadBytes(reportPath), r.out);
}

INSTANTIATE_TEST_SUITE_P(Data, TwoCategoryReportTest,
                         ::testing::Values(TwoCategoryCase{30, 10, 12, 28},     // d' > 0, c > 0
                                           TwoCategoryCase{5, 15, 9, 11},       // d' < 0, c < 0
                                           TwoCategoryCase{500, 300, 194, 606},  // AIC above 1000
                                           TwoCategoryCase{7, 123456, 3, 11}));  // six-digit frequency, unpadded

TEST_F(CliTest, ThreeCategoriesGiveFifteenLinesWithTheProportionsFromTheTop) {
  const std::string path = dataFile("3\r\n12  3\r\n7  9\r\n1  20\r\n");
  const RunResult r = run({path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = ReportLines(r.out);
  ASSERT_EQ(lines.size(), 15u);
  // 1/20 and 8/20 of the noise trials, 20/32 and 29/32 of the signal trials.
  EXPECT_EQ(lines[13], "NFreq[3] = 1     NPrtn[3] = 0.050000     SFreq[3] = 20    SPrtn[3] = 0.625000");
  EXPECT_EQ(lines[14], "NFreq[2] = 7     NPrtn[2] = 0.400000     SFreq[2] = 9     SPrtn[2] = 0.906250");
}

TEST_F(CliTest, TraceGoesToStandardErrorAndLeavesTheReportAlone) {
  const std::string path = dataFile("3\r\n12  3\r\n7  9\r\n1  20\r\n");
  const RunResult plain = run({path});
  const RunResult traced = run({"--trace", path});
  ASSERT_EQ(traced.status, 0);
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_GT(std::count(traced.err.begin(), traced.err.end(), '\n'), 2);
  EXPECT_EQ(traced.err.back(), '\n');
}

TEST_F(CliTest, ShippedExamplesRun) {
  const struct {
    const char* name;
    size_t lines;
  } examples[] = {{"three-categories.txt", 15}, {"five-categories.txt", 21}, {"ten-categories.txt", 36}};
  for (const auto& example : examples) {
    SCOPED_TRACE(example.name);
    const RunResult r = run({std::string(MARQUELIN_SOURCE_DIR) + "/data/examples/" + example.name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReportLines(r.out).size(), example.lines);
  }
}

struct FailureCase {
  const char* name;
  std::string data;  // contents of the data file; empty: no file is written
  std::vector<std::string> options;
  int status;
  std::string err;  // {data} stands for the data file's name
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CliFailureTest : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailureTest, ExitsWithTheStatusAndMessage) {
  const FailureCase& c = GetParam();
  std::vector<std::string> args = c.options;
  const std::string data = c.data.empty() ? file("missing.txt") : dataFile(c.data);
  args.push_back(data);
  const RunResult r = run(args);
  EXPECT_EQ(r.status, c.status);
  // Every message about a file names it; {data} stands for the data file's name.
  std::string expected = c.err;
  if (const size_t at = expected.find("{data}"); at != std::string::npos) expected.replace(at, 6, data);
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "");
  // The file names are the test's own (a random folder name may hold "nan").
  std::string message = r.err;
  for (const std::string& name : args)
    for (size_t at; (at = message.find(name)) != std::string::npos;) message.erase(at, name.size());
  EXPECT_FALSE(HoldsNanOrInf(message)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailureTest,
    ::testing::Values(
        FailureCase{"MissingFile", "", {}, 2, "marquelin-fit: {data}: file not found\n"},
        FailureCase{"BadToken", "3\r\n12  3\r\n7  nine\r\n1  20\r\n", {}, 2,
                    "marquelin-fit: {data}: line 3: 'nine' is not integer text\n"},
        FailureCase{"BadTokenAfterALineBreak", "3\r\n12\r\n3\r\n7\r\n9x\r\n", {}, 2,
                    "marquelin-fit: {data}: line 5: '9x' is not integer text\n"},
        FailureCase{"ByteOrderMark", "\xEF\xBB\xBF" "2\r\n1  2\r\n3  4\r\n", {}, 2,
                    "marquelin-fit: {data}: line 1: '\\xEF\\xBB\\xBF" "2' is not integer text\n"},
        FailureCase{"CountZero", "0\r\n", {}, 2,
                    "marquelin-fit: {data}: The file gives 0 categories; a frequency data file may give 1 to 24\n"},
        FailureCase{"BlanksOnly", " \r\n\r\n", {}, 2,
                    "marquelin-fit: {data}: The file gives 0 categories; a frequency data file may give 1 to 24\n"},
        FailureCase{"Count25", "25\r\n", {}, 2,
                    "marquelin-fit: {data}: The file gives 25 categories; a frequency data file may give 1 to 24\n"},
        FailureCase{"Count101", "101\r\n", {}, 2,
                    "marquelin-fit: {data}: The file gives 101 categories; a frequency data file may give 1 to 24\n"},
        FailureCase{"CountOne", "1\r\n5  5\r\n", {}, 1,
                    "marquelin-fit: {data}: The analysis needs at least 2 rating categories, but the data have 1: the "
                    "equal-variance model needs at least one criterion\n"},
        FailureCase{"EveryNoiseCountZero", "3\r\n0  3\r\n0  9\r\n0  20\r\n", {}, 1,
                    "marquelin-fit: {data}: The noise frequencies add up to 0, so no proportion of noise trials can be "
                    "computed: enter the noise trials of each category\n"},
        FailureCase{"UnwritableReport", "2\r\n30  12\r\n10  28\r\n", {"-o", "/nonexistent/dir/r.txt"}, 1,
                    "marquelin-fit: /nonexistent/dir/r.txt: invalid path or file name\n"},
        // Bad input as other tools and people produce it.
        FailureCase{"HexWithNineSignificantDigits", "3\r\n$123456789  3\r\n7  9\r\n1  20\r\n", {}, 2,
                    "marquelin-fit: {data}: line 2: '$123456789' is not integer text\n"},
        FailureCase{"AboveThe32BitRange", "3\r\n2147483648  3\r\n7  9\r\n1  20\r\n", {}, 2,
                    "marquelin-fit: {data}: line 2: '2147483648' is not integer text\n"},
        FailureCase{"BelowThe32BitRange", "3\r\n12  3\r\n7  -2147483649\r\n1  20\r\n", {}, 2,
                    "marquelin-fit: {data}: line 3: '-2147483649' is not integer text\n"},
        FailureCase{"CountTrailedByText", "3x\r\n12  3\r\n", {}, 2, "marquelin-fit: {data}: line 1: '3x' is not integer text\n"},
        FailureCase{"Count100000", "100000\r\n1  2\r\n", {}, 2,
                    "marquelin-fit: {data}: The file gives 100000 categories; a frequency data file may give 1 to 24\n"},
        FailureCase{"NegativeCount", "-3\r\n1  2\r\n", {}, 2,
                    "marquelin-fit: {data}: The file gives -3 categories; a frequency data file may give 1 to 24\n"},
        // Nothing after the end mark is read: category 2's signal and all of
        // category 3 read as 0, which leaves every signal trial in category 1.
        FailureCase{"EndMarkInTheMiddle", "3\r\n12  3\r\n7\x1A  9\r\n1  20\r\n", {}, 1,
                    "marquelin-fit: {data}: The unequal-variance fit found no finite estimate: the objective has no finite "
                    "minimum along a search direction: it keeps decreasing as the step grows without bound. "
                    "Category 3 holds no trial in either row, so the criterion next to it has no finite estimate: "
                    "merge category 3 with category 2 or drop it. Every signal trial lies in category 1, so the "
                    "signal distribution's position or spread has no finite estimate: merge sparse categories or "
                    "collect more trials\n"},
        FailureCase{"EveryCountZero", "3\r\n0  0\r\n0  0\r\n0  0\r\n", {}, 1,
                    "marquelin-fit: {data}: The noise frequencies add up to 0, so no proportion of noise trials can be "
                    "computed: enter the noise trials of each category\n"},
        FailureCase{"EverySignalCountZero", "3\r\n12  0\r\n7  0\r\n1  0\r\n", {}, 1,
                    "marquelin-fit: {data}: The signal frequencies add up to 0, so no proportion of signal trials can be "
                    "computed: enter the signal trials of each category\n"},
        FailureCase{"NegativeCountsAddingUpToZero", "3\r\n-5  3\r\n5  9\r\n0  20\r\n", {}, 1,
                    "marquelin-fit: {data}: The noise frequencies add up to 0, so no proportion of noise trials can be "
                    "computed: enter the noise trials of each category\n"},
        // A negative count is no count: refused, naming the line it stands on
        // (the first, in reading order, of a table whose rows add up to more than 0).
        FailureCase{"NegativeFrequencies", "3\r\n12  3\r\n7\r\n-9\r\n-1  20\r\n", {}, 1,
                    "marquelin-fit: {data}: line 4: The signal frequency of category 2 is -9: a frequency counts "
                    "trials and cannot be negative\n"},
        FailureCase{"SingleNonEmptyCategory", "4\r\n0  0\r\n40  30\r\n0  0\r\n0  0\r\n", {}, 1,
                    "marquelin-fit: {data}: The unequal-variance fit found no finite estimate: the objective has no finite "
                    "minimum along a search direction: it keeps decreasing as the step grows without bound. "
                    "Category 1 holds no trial in either row, so the criterion next to it has no finite estimate: "
                    "merge category 1 with category 2 or drop it. Category 4 holds no trial in either row, so the "
                    "criterion next to it has no finite estimate: merge category 4 with category 3 or drop it. "
                    "Every noise trial lies in category 2, so the criteria around it have no finite estimate: merge "
                    "sparse categories or collect more trials. Every signal trial lies in category 2, so the signal "
                    "distribution's position or spread has no finite estimate: merge sparse categories or collect "
                    "more trials\n"},
        FailureCase{"ReportOnAFullDisk", "2\r\n30  12\r\n10  28\r\n", {"-o", "/dev/full"}, 1,
                    "marquelin-fit: /dev/full: disk full\n"},
        FailureCase{"ReportIntoAFolder", "2\r\n30  12\r\n10  28\r\n", {"--report", "/tmp"}, 1,
                    "marquelin-fit: /tmp: access denied\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Odd but readable input that the run must carry to a whole report, with the
// lines that hand calculation fixes.
struct OddReportCase {
  const char* name;
  std::string data;
  size_t lines;
  std::vector<std::pair<size_t, std::string>> expected;  // line index, text
  std::string sameReportAs;  // data whose report must be identical; empty: none
};

void PrintTo(const OddReportCase& c, std::ostream* os) { *os << c.name; }

class CliOddReportTest : public CliTest, public ::testing::WithParamInterface<OddReportCase> {};

TEST_P(CliOddReportTest, EndsInAWholeFiniteReport) {
  const OddReportCase& c = GetParam();
  const RunResult r = run({"--caption", dataFile(c.data)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(HoldsNanOrInf(r.out)) << r.out;
  EXPECT_FALSE(HoldsNanOrInf(r.err)) << r.err;
  const std::vector<std::string> lines = ReportLines(r.out);
  ASSERT_EQ(lines.size(), c.lines) << r.out;
  for (const auto& [index, text] : c.expected) EXPECT_EQ(lines[index], text) << "line " << index;
  if (!c.sameReportAs.empty()) {
    const RunResult plain = run({"--caption", dataFile(c.sameReportAs)});
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
  }
}

const std::string kThreeCategories = "3\r\n12  3\r\n7  9\r\n1  20\r\n";
const std::string kMaxCountLine = "NFreq[%d] = 2147483647 NPrtn[%d] = %s     SFreq[%d] = 2147483647 SPrtn[%d] = %s";

std::string MaxCountLine(int i, const char* proportion) {
  char line[200];
  std::snprintf(line, sizeof line, kMaxCountLine.c_str(), i, i, proportion, i, i, proportion);
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOddReportTest,
    ::testing::Values(
        // Tabs and other control characters separate tokens like blanks.
        OddReportCase{"LeadingTabs", "\t3\t\r\n\t12\t3\r\n 7\v9 \r\n1\t\t20\r\n", 15, {}, kThreeCategories},
        OddReportCase{"EndMarkAfterTheData", kThreeCategories + "\x1A" + std::string("9\0\xFF junk\r\n", 10), 15, {},
                      kThreeCategories},
        OddReportCase{"TextAfterEachLine", "3 categories\r\n12  3 first\r\n7  9 x\r\n1  20 $$\r\n", 15, {},
                      kThreeCategories},
        OddReportCase{"LineFeedsOnly", "3\n12  3\n7  9\n1  20\n", 15, {}, kThreeCategories},
        // Equal thirds: every criterion at Phi^-1(1/3) or Phi^-1(2/3), and
        // -log L = 6 * 2147483647 * ln 3, so AIC = 2.8311E10 for both models.
        OddReportCase{"MaximumCounts",
                      "3\r\n2147483647  2147483647\r\n2147483647  2147483647\r\n2147483647  2147483647\r\n",
                      15,
                      {{1, "AIC(NE) = 2.8311E10"},
                       {4, "c[1] = -0.431"},
                       {5, "c[2] =  0.431"},
                       {7, "AIC(Eq) = 2.8311E10"},
                       {10, "cEq[1] = -0.431"},
                       {11, "cEq[2] =  0.431"},
                       {13, MaxCountLine(3, "0.333333")},
                       {14, MaxCountLine(2, "0.666667")}},
                      ""},
        // Noise only in categories 1-2, signal only in 3-4: no finite d'
        // exists, and the minimizer stops where the objective no longer
        // moves. The first criterion is fixed by the noise row alone:
        // Phi(c1) = 20/30.
        OddReportCase{"PerfectlySeparated",
                      "4\r\n20  0\r\n10  0\r\n0  15\r\n0  25\r\n",
                      18,
                      {{4, "c[1] =  0.431"},
                       {11, "cEq[1] =  0.431"},
                       {15, "NFreq[4] = 0     NPrtn[4] = 0.000000     SFreq[4] = 25    SPrtn[4] = 0.625000"},
                       {16, "NFreq[3] = 0     NPrtn[3] = 0.000000     SFreq[3] = 15    SPrtn[3] = 1.000000"},
                       {17, "NFreq[2] = 10    NPrtn[2] = 0.333333     SFreq[2] = 0     SPrtn[2] = 1.000000"}},
                      ""},
        // An empty category between two others: its proportions repeat those
        // of the category above it.
        OddReportCase{"EmptyMiddleCategory",
                      "4\r\n12  3\r\n0  0\r\n7  9\r\n1  20\r\n",
                      18,
                      {{15, "NFreq[4] = 1     NPrtn[4] = 0.050000     SFreq[4] = 20    SPrtn[4] = 0.625000"},
                       {16, "NFreq[3] = 7     NPrtn[3] = 0.400000     SFreq[3] = 9     SPrtn[3] = 0.906250"},
                       {17, "NFreq[2] = 0     NPrtn[2] = 0.400000     SFreq[2] = 0     SPrtn[2] = 0.906250"}},
                      ""}),
    [](const ::testing::TestParamInfo<OddReportCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, AFolderAsTheDataFileIsRefused) {
  const std::string folder = fs::temp_directory_path().string();
  const RunResult r = run({folder});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "marquelin-fit: " + folder + ": access denied\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, AFullStandardOutputIsAnAnalysisFailure) {
  const RunResult r = run({dataFile("2\r\n30  12\r\n10  28\r\n")}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "marquelin-fit: standard output: disk full\n");
}

// A report, JSON or summary run needs no drawing toolkit: the program names
// no Qt library among its needed libraries, and the dynamic loader opens none.
TEST_F(CliTest, ReportJsonAndSummaryRunsLoadNoQtLibrary) {
  std::FILE* pipe = popen(("readelf -d '" + std::string(MARQUELIN_FIT) + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) dynamic.append(buffer, got);
  ASSERT_EQ(pclose(pipe), 0) << "readelf failed";
  EXPECT_NE(dynamic.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(dynamic.find("Qt"), std::string::npos) << dynamic;

  const std::string data = dataFile("3\r\n30  10\r\n20  20\r\n10  30\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{data}, {"--format", "json", data}, {"--summary", file("s.csv"), data}}) {
    const RunResult r = RunProgram(MARQUELIN_FIT, args, file("stdout"), file("stderr"), false,
                                   std::vector<std::string>{"LD_DEBUG=libs", "PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader traced nothing";
    EXPECT_EQ(r.err.find("libQt"), std::string::npos) << args[0];
  }
}

TEST_F(CliTest, UsageErrorsExitWithStatus2) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "marquelin-fit: no data file given\n"},
      {{"-o"}, "marquelin-fit: option '-o' needs a file name\n"},
      {{"a.txt", "--report"}, "marquelin-fit: option '--report' needs a file name\n"},
      {{"--plto", "a.txt"}, "marquelin-fit: unknown option '--plto'\n"},
      {{"a.txt", "b.txt"}, "marquelin-fit: more than one data file given ('b.txt')\n"},
      {{"--report=", "a.txt"}, "marquelin-fit: the report file name is empty\n"},
      {{"a.txt", "--format", "json", "--models", "uv,mixed"},
       "marquelin-fit: unknown model 'mixed' in '--models' (known: uv, ev, dpsd, dpsd-rn, dpsd-uv, mixture, proper, "
       "meta-d, or all)\n"},
      {{"a.txt", "--format", "json", "--models", "UV"},
       "marquelin-fit: unknown model 'UV' in '--models' (known: uv, ev, dpsd, dpsd-rn, dpsd-uv, mixture, proper, "
       "meta-d, or all)\n"},
      {{"a.txt", "--format", "json", "--models", "uv,,ev"},
       "marquelin-fit: option '--models' has an empty model name in 'uv,,ev'\n"},
      {{"a.txt", "--format", "json", "--models="}, "marquelin-fit: option '--models' has an empty model name in ''\n"},
      {{"a.txt", "--format", "json", "--models"}, "marquelin-fit: option '--models' needs a list of models\n"},
      {{"a.txt", "--models", "all"},
       "marquelin-fit: --models chooses the models of the inference: use it with --format json, --summary, --table "
       "or a figure\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + kTryHelp);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: marquelin-fit [options] DATAFILE\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("marquelin-fit ", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '.'), 2) << version.out;
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
}

}  // namespace
