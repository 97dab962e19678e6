// Batch summaries, byte for byte, on hand-made inference results.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/csv.h"
#include "formats/summary.h"

using namespace marquelin;

namespace {

// A converged equal-variance fit whose numbers mostly have short exact binary forms (0.125,
// 0.0625, 25.25), so their ten-digit text is predictable; d_prime alone has profile bounds.
ModelInference HandMadeEqualVariance() {
  ModelInference m;
  m.model = RatingModel::EqualVariance;
  m.engine = "newton";
  m.start = "exact engine";
  m.converged = true;
  m.iterations = 2;
  m.evaluations = 3;
  m.gradientNorm = 0.125L;
  m.conditionNumber = 4;
  m.parameters = 2;
  m.nll = 10.5L;
  m.aic = 25;
  m.aicc = 25.25L;
  m.bic = 27.5L;
  m.df = 0;
  m.pWithheld = "df 0";
  // The JSON test below shows the field order: d_prime becomes value 1.25, se 0.5, ci95 [0.25,
  // 2.25] and profile_ci95 [0.3, 2.5].
  m.estimates = {{"d_prime", 1.25L, 0.5L, 0.25L, 2.25L, 0.3L, 2.5L},
                 {"c1", -0.5L, 0.125L, -0.75L, -0.25L, {}, {}},
                 {"Az", 0.75L, 0.0625L, 0.625L, 0.875L, {}, {}},
                 {"d_a", 1.25L, 0.5L, 0.25L, 2.25L, {}, {}}};
  m.parameterNames = {"d_prime", "c1"};
  m.covariance = {{0.25L, 0.125L}, {0.125L, 0.0625L}};
  // The second cell is written in JSON as row noise, category 2, observed 1, expected 1.
  m.cells = {{1, false, 3, 3}, {2, false, 1, 1}};
  m.warnings = {"2 of 4 expected counts are below 5, so the chi-square p-values are only rough"};
  return m;
}

// An unconverged fit with point values only, intervals withheld, no aicc and two flags; its CSV
// row gets status flagged.
ModelInference HandMadeUnequalVariance() {
  ModelInference m;
  m.model = RatingModel::UnequalVariance;
  m.engine = "newton";
  m.start = "exact engine";
  m.iterations = 3;
  m.evaluations = 4;
  m.parameters = 3;
  m.nll = 10.5L;
  m.aic = 27;
  m.bic = 31;
  m.df = 0;
  m.pWithheld = "df 0";
  m.estimates = {{"d_prime", 2, {}, {}, {}, {}, {}},
                 {"R", 4, {}, {}, {}, {}, {}},
                 {"zroc_slope", 0.25L, {}, {}, {}, {}, {}},
                 {"c1", -0.5L, {}, {}, {}, {}, {}}};
  m.intervalsWithheld = true;
  // The flags are joined with " | " into a single flag_text field, and the comma and quotes in the
  // second force CSV quoting with doubled quotes.
  m.flags = {"With two categories, d' and R are not identified", "second, \"quoted\""};
  return m;
}

// Two categories with 4 noise and 4 signal trials, both fits present and the likelihood-ratio test
// withheld with a reason.
SummaryEntry HandMadeEntry() {
  SummaryEntry good;
  good.file = "a.txt";
  good.ok = true;
  good.inferred = true;
  good.inference.categories = 2;
  good.inference.originalCategories = 2;
  good.inference.noiseTrials = 4;
  good.inference.signalTrials = 4;
  good.inference.totalTrials = 8;
  good.inference.empiricalArea = 0.75L;
  good.inference.unequalVariance = HandMadeUnequalVariance();
  good.inference.equalVariance = HandMadeEqualVariance();
  good.inference.lrWithheld = "two categories";
  return good;
}

// Counts the CSV fields in one line by commas outside quotes; a doubled quote inside a quoted
// field toggles twice, so it leaves the count unchanged.
size_t Fields(const std::string& line) {
  size_t count = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++count;
  }
  return count;
}

}  // namespace

TEST(Summary, CsvHasOneRowPerModelAndOneErrorRowPerFailedFile) {
  const SummaryEntry good = HandMadeEntry();
  SummaryEntry bad;
  // The comma forces this file name to be quoted, while the UTF-8 error text is written without
  // quotes.
  bad.file = "b, c.txt";
  bad.error = "ファイルが見つかりません";

  const std::string csv = SummaryCsv({good, bad});
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on LF: start moves past each newline, so after the loop it equals the size only when
  // the text ends in LF.
  for (size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(csv.substr(start, end - start));
  ASSERT_EQ(start, csv.size());  // every line ends in LF
  ASSERT_EQ(lines.size(), 4u);
  // rfind with position 0 can only match at the start, so comparing it with 0 is a prefix test.
  EXPECT_EQ(lines[0].rfind("file,model,status,error,program_version,engine,merge_empty,add,merged_categories,"
                           "categories,categories_in_data,noise_trials,signal_trials,trials,converged,iterations,"
                           "evaluations,gradient_norm,information_condition_number,parameters,nll,aic,aicc,bic,"
                           "gof_df,g2,g2_p,pearson_chi2,pearson_p,p_withheld,lr_g2,lr_p,lr_withheld,"
                           "empirical_area_trapezoidal,d_prime,d_prime_se,d_prime_lower,d_prime_upper,"
                           "d_prime_profile_lower,d_prime_profile_upper,R,R_se,",
                           0),
            0u);
  // Criterion columns up to the entries' N (2 here), and no further.
  const std::string c1 = ",Az_profile_upper,d_a,d_a_se,d_a_lower,d_a_upper,d_a_profile_lower,d_a_profile_upper,"
                         "c1,c1_se,c1_lower,c1_upper,intervals_withheld,covariance_problem,flag_text,warnings";
  // With two categories the header ends at the c1 group, which has four columns (value, se, two
  // bounds) and no profile bounds.
  EXPECT_EQ(lines[0].substr(lines[0].size() - c1.size()), c1);
  // Names that R's read.csv and pandas keep as written.
  for (char c : lines[0]) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ',') << c;

  const std::string version = ProgramVersion();
  // The engine text joins engine and start; then merge_empty false, add 0, empty
  // merged_categories, 2 categories, 2 in the data, and 4, 4 and 8 trials.
  const std::string common = ",newton (started from the exact engine's fit),false,0,,2,2,4,4,8,";
  // Six empty fields: an estimate group with none of its value, se, two bounds and two profile
  // bounds.
  const std::string absent6 = ",,,,,,";
  // In the unequal-variance row an unset gradient norm is written 0, while the unset condition
  // number, aicc and p-values are empty; the row ends with intervals_withheld true and the joined
  // flags.
  EXPECT_EQ(lines[1], "a.txt,unequal-variance,flagged,," + version + common +
                          "false,3,4,0,,3,10.5,27,,31,0,0,,0,,df 0,,,two categories,0.75"
                          ",2,,,,,,4,,,,,,0.25,,,,," + absent6 + absent6 + absent6 + ",-0.5,,," +
                          ",true,,\"With two categories, d' and R are not identified | second, \"\"quoted\"\"\",");
  // Every value of the equal-variance row is given; the warning contains commas, so it is quoted
  // as the last field.
  EXPECT_EQ(lines[2], "a.txt,equal-variance,ok,," + version + common +
                          "true,2,3,0.125,4,2,10.5,25,25.25,27.5,0,0,,0,,df 0,,,two categories,0.75"
                          ",1.25,0.5,0.25,2.25,0.3,2.5" + absent6 + absent6 + absent6 +
                          ",0.75,0.0625,0.625,0.875,,,1.25,0.5,0.25,2.25,,,-0.5,0.125,-0.75,-0.25" +
                          ",false,,,\"2 of 4 expected counts are below 5, so the chi-square p-values are only rough\"");
  // A failed file has a row with an empty model column, status failed, its error and the version,
  // and then empty fields.
  EXPECT_EQ(lines[3].rfind("\"b, c.txt\",,failed,ファイルが見つかりません," + version + ",,", 0), 0u);
  // Every row, the failed one included, has as many fields as the header.
  for (const std::string& line : lines) EXPECT_EQ(Fields(line), Fields(lines[0])) << line;
}

// With the entry not ok and its unequal-variance fit failed, that model's row joins the file's
// error and the model's error with ". " and has no engine text, while the equal-variance row keeps
// its engine text and is flagged with the file's error alone.
TEST(Summary, CsvNamesTheRemediesAndAModelThatFailedOnItsOwn) {
  SummaryEntry entry = HandMadeEntry();
  entry.ok = false;
  entry.error = "The unequal-variance fit found no finite estimate";
  entry.inference.options.mergeEmpty = true;
  entry.inference.options.add = 0.5L;
  entry.inference.mergedCategories = {1, 4};
  entry.inference.unequalVariance = ModelInference{};
  entry.inference.unequalVariance.model = RatingModel::UnequalVariance;
  entry.inference.unequalVariance.error = "The unequal-variance inference failed: overflow";
  const std::string csv = SummaryCsv({entry});
  // second and third are the offsets where the second and third lines start; the trailing minus
  // one drops each line's LF.
  const size_t second = csv.find('\n') + 1, third = csv.find('\n', second) + 1;
  const std::string ne = csv.substr(second, third - second - 1), eq = csv.substr(third, csv.size() - third - 1);
  EXPECT_EQ(ne.rfind("a.txt,unequal-variance,failed,The unequal-variance fit found no finite estimate. "
                     "The unequal-variance inference failed: overflow," + std::string(ProgramVersion()) +
                         ",,true,0.5,1 4,2,2,4,4,8,,,,,,0,,,,,,,,,,,,,two categories,0.75,",
                     0),
            0u)
      << ne;
  EXPECT_EQ(eq.rfind("a.txt,equal-variance,flagged,The unequal-variance fit found no finite estimate," +
                         std::string(ProgramVersion()) + ",newton (started from the exact engine's fit),true,0.5,1 4,",
                     0),
            0u)
      << eq;
}

// The quote in the file name is escaped, the UTF-8 error is kept as written, and a failed file
// gets an empty models array and a closing newline.
TEST(Summary, JsonOfAFailedFileNamesItsErrorAndTheProgram) {
  SummaryEntry bad;
  bad.file = "x\"y.txt";
  bad.error = "入力値が数値ではありません";
  EXPECT_EQ(SummaryJson(bad), "{\n  \"file\": \"x\\\"y.txt\",\n  \"program\": {\"name\": \"marquelin-fit\", "
                              "\"version\": \"" + std::string(ProgramVersion()) +
                                  "\"},\n  \"error\": \"入力値が数値ではありません\",\n  \"models\": []\n}\n");
}

TEST(Summary, JsonWritesAbsentValuesAsNullWithTheirReasons) {
  const std::string json = SummaryJson(HandMadeEntry());
  // R has a value only, so its se and both intervals are null rather than left out.
  EXPECT_NE(json.find("{\"name\": \"R\", \"value\": 4, \"se\": null, \"ci95\": null, \"profile_ci95\": null}"),
            std::string::npos);
  EXPECT_NE(json.find("{\"name\": \"d_prime\", \"value\": 1.25, \"se\": 0.5, \"ci95\": [0.25, 2.25], "
                      "\"profile_ci95\": [0.3, 2.5]}"),
            std::string::npos);
  // The likelihood-ratio test keeps a df of 1 when its statistic and p are withheld, with the
  // reason alongside.
  EXPECT_NE(json.find("\"likelihood_ratio_test\": {\"g2\": null, \"df\": 1, \"p\": null, \"withheld\": "
                      "\"two categories\"}"),
            std::string::npos);
  EXPECT_NE(json.find("\"g2_p\": null, \"pearson_chi2\": 0, \"pearson_p\": null, \"p_withheld\": \"df 0\"}"),
            std::string::npos);
  // The unequal-variance model has no aicc, so at least this one is null even though the
  // equal-variance one is 25.25.
  EXPECT_NE(json.find("\"aicc\": null"), std::string::npos);
  EXPECT_NE(json.find("{\"row\": \"noise\", \"category\": 2, \"observed\": 1, \"expected\": 1}"), std::string::npos);
  // The covariance matrix is written as nested arrays, one row per line.
  EXPECT_NE(json.find("\"covariance\": [\n        [0.25, 0.125],\n        [0.125, 0.0625]\n      ],"), std::string::npos);
  EXPECT_NE(json.find("\"options\": {\"merge_empty\": false, \"add\": 0}"), std::string::npos);
  EXPECT_NE(json.find("\"engine\": \"newton\",\n      \"start\": \"exact engine\""), std::string::npos);
  EXPECT_NE(json.find("\"convergence\": {\"converged\": true, \"iterations\": 2, \"evaluations\": 3, "
                      "\"gradient_norm\": 0.125, \"information_condition_number\": 4}"),
            std::string::npos);
  EXPECT_NE(json.find("\"criteria_orientation\": \"c_j lies between categories j and j+1"), std::string::npos);
}

// What the data bring along stays readable: a zero with a sign is 0, a NUL is
// escaped, bytes that are not UTF-8 never make the JSON invalid.
TEST(Summary, DataBytesNeverBreakTheOutputs) {
  SummaryEntry entry = HandMadeEntry();
  entry.inference.equalVariance.nll = -0.0L;
  // The explicit length 3 keeps the embedded NUL, and splitting the literal stops \0 from reading
  // the 1 as a further octal digit.
  entry.key = {std::string("P\0" "1", 3), "caf\xE9"};  // a Latin-1 é
  const std::string csv = SummaryCsv({entry}, {"participant", "cafe"});
  EXPECT_NE(csv.find("\nP\\x001,caf\xE9,a.txt,equal-variance,ok,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find('\0'), std::string::npos);
  EXPECT_EQ(csv.find(",-0,"), std::string::npos);
  // The equal-variance row's -0 nll must appear as 0 between parameters 2 and aic 25.
  EXPECT_NE(csv.find(",2,0,25,25.25,"), std::string::npos);  // parameters, nll 0, aic, aicc

  const std::string json = SummaryJsonArray({entry}, {"participant", "cafe"});
  EXPECT_NE(json.find("\"group\": {\"participant\": \"P\\u00001\", \"cafe\": \"caf\xEF\xBF\xBD\"}"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"nll\": 0,"), std::string::npos);
  EXPECT_EQ(json.find("\"nll\": -0"), std::string::npos);
}

// Numbers are the text of printf's "%.10Lg": at the switch between fixed and
// exponent forms, at rounding carries, for the smallest and largest values.
TEST(Summary, NumbersAreWrittenAsPrintfWritesThemWithTenDigits) {
  // Values straddle rounding carries (9999999999.4 against .5), the switch from fixed to exponent
  // form (0.0001 against 0.00001), and long double's extremes, 1.5e-4940 among its denormals.
  const long double values[] = {0.1L, 1.0L / 3, -2.5L, 123456789.0L, 1234567890.0L, 12345678901.0L, 9999999999.4L,
                                9999999999.5L, 0.0001L, 0.00001L, 0.000099999999995L, 1e-300L, 1e300L,
                                1.5e-4940L, 1.1e4932L, 0.99999999995L, 0.99999999994L, 5e-324L, 42, -1e-5L};
  for (const long double v : values) {
    SummaryEntry entry = HandMadeEntry();
    entry.inference.options.add = v;
    const std::string json = SummaryJson(entry);
    const size_t at = json.find("\"add\": ");
    ASSERT_NE(at, std::string::npos);
    // Seven is the length of "\"add\": ", so from points at the value's first character.
    const size_t from = at + 7;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.10Lg", v);
    // add is the last member of the options object, so its text runs up to the closing brace.
    EXPECT_EQ(json.substr(from, json.find('}', from) - from), expected);
  }
}

namespace {

// One number of a summary row, and its text worked out by hand from the
// value's exact binary expansion: rounded to 10 significant digits, a tie
// to even (printf's rule in the default rounding mode), the exponent form
// where the rounded value's exponent is below -4 or 10 and above, trailing
// zeros dropped.
struct NumberCase {
  // what names the test case; text is the expected field, and an empty text means an empty CSV
  // field and null in JSON.
  const char* what;
  long double value;
  const char* text;
};

const long double kInf = std::numeric_limits<long double>::infinity();
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();

class SummaryNumber : public testing::TestWithParam<NumberCase> {};

// The field named column on the equal-variance row of entry's CSV.
std::string CsvColumn(const SummaryEntry& entry, const std::string& column) {
  const std::vector<CsvRecord> records = ParseCsv(SummaryCsv({entry}));
  const std::vector<std::string>& header = records.at(0).fields;
  const size_t at = static_cast<size_t>(std::find(header.begin(), header.end(), column) - header.begin());
  return records.at(2).fields.at(at);
}

}  // namespace

// The same text in the CSV row (written in place) and the JSON document.
TEST_P(SummaryNumber, IsWrittenAsTheHandWorkedText) {
  const NumberCase& c = GetParam();
  SummaryEntry entry = HandMadeEntry();
  entry.inference.equalVariance.nll = c.value;
  EXPECT_EQ(CsvColumn(entry, "nll"), c.text);
  const std::string json = SummaryJson(entry);
  // *c.text is false only for an empty expected text, which stands for JSON null.
  const std::string expected = std::string("\"nll\": ") + (*c.text ? c.text : "null") + ",\n";
  EXPECT_NE(json.find(expected), std::string::npos) << expected;
}

// The text of each case must match both CSV and JSON, so the two writers cannot round differently.
INSTANTIATE_TEST_SUITE_P(
    HardCases, SummaryNumber,
    testing::Values(
        NumberCase{"third", 1.0L / 3, "0.3333333333"}, NumberCase{"twoThirds", 2.0L / 3, "0.6666666667"},
        // 0.99999999995 lies a hair below its decimal tie in binary (…94999999998), so it rounds down.
        NumberCase{"belowTie", 0.99999999995L, "0.9999999999"},
        // Exact ties: the tenth digit stays even.
        NumberCase{"tieEvenStays", 12345678905.0L, "1.23456789e+10"},
        NumberCase{"tieOddUp", 12345678915.0L, "1.234567892e+10"},
        NumberCase{"tieCarriesToPower", 9999999999.5L, "1e+10"},
        NumberCase{"tieBelowPower", 9999999998.5L, "9999999998"},
        NumberCase{"tenDigitInteger", 1234567890.0L, "1234567890"},
        // Rounds up to 1e-4, whose exponent is fixed notation's.
        NumberCase{"roundsIntoFixed", 9.999999999995e-05L, "0.0001"},
        NumberCase{"smallestFixed", 0.0001L, "0.0001"}, NumberCase{"negativeExponent", -1e-5L, "-1e-05"},
        NumberCase{"negativeZero", -0.0L, "0"}, NumberCase{"zero", 0.0L, "0"},
        NumberCase{"largeExponent", 1e300L, "1e+300"},
        NumberCase{"largest", std::numeric_limits<long double>::max(), "1.189731495e+4932"},
        NumberCase{"smallestNormal", std::numeric_limits<long double>::min(), "3.362103143e-4932"},
        NumberCase{"smallestDenormal", std::numeric_limits<long double>::denorm_min(), "3.645199532e-4951"},
        NumberCase{"doubleDenormal", static_cast<long double>(std::numeric_limits<double>::denorm_min()),
                   "4.940656458e-324"},
        // Never from a sound fit; an empty field (null in JSON), never "nan".
        NumberCase{"nan", kNaN, ""}, NumberCase{"infinity", kInf, ""}, NumberCase{"minusInfinity", -kInf, ""}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.what); });

// A criterion that an empty end category sent to infinity is written as R
// and pandas read it; one that is not a number is an empty field.
TEST(Summary, CriteriaAtInfinityAreWrittenInfAndNaNIsEmpty) {
  // In HandMadeEqualVariance, estimates[1] is c1, so each value lands in the c1 column: infinities
  // become -Inf and Inf, NaN an empty field, -0 plain 0.
  const std::pair<long double, const char*> cases[] = {{-kInf, "-Inf"}, {kInf, "Inf"}, {kNaN, ""}, {-0.0L, "0"}};
  for (const auto& [value, text] : cases) {
    SummaryEntry entry = HandMadeEntry();
    entry.inference.equalVariance.estimates[1].value = value;
    EXPECT_EQ(CsvColumn(entry, "c1"), text);
  }
}

// A field put together from parts in the row (the warnings joined, the
// model's error after the file's) is quoted and escaped as a whole.
TEST(Summary, FieldsBuiltFromPartsAreQuotedAndEscapedWhole) {
  // The warnings are joined with " | ", the NUL is escaped as \x00 and the tab is kept; the file's
  // error is quoted once as a whole despite its comma and quotes.
  SummaryEntry entry = HandMadeEntry();
  entry.ok = false;
  entry.error = "bad, \"file\"";
  entry.inference.equalVariance.warnings = {std::string("a\0b", 3), "c\td"};
  const std::vector<CsvRecord> records = ParseCsv(SummaryCsv({entry}));
  const std::vector<std::string>& header = records.at(0).fields;
  auto column = [&](const std::string& name) {
    return records.at(2).fields.at(static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()));
  };
  EXPECT_EQ(column("warnings"), "a\\x00b | c\td");
  EXPECT_EQ(column("error"), "bad, \"file\"");
  const std::string csv = SummaryCsv({entry});
  // In the raw text the error's quotes are doubled inside one quoted field, which ParseCsv above
  // turned back into the original string.
  EXPECT_NE(csv.find(",\"bad, \"\"file\"\"\","), std::string::npos) << csv;
}
