// Batch summaries, byte for byte, on hand-made inference results.
#include <string>

#include <gtest/gtest.h>

#include "formats/summary.h"

using namespace marquelin;

namespace {

ModelInference HandMadeEqualVariance() {
  ModelInference m;
  m.model = RatingModel::EqualVariance;
  m.parameters = 2;
  m.nll = 10.5L;
  m.aic = 25;
  m.aicc = 25.25L;
  m.bic = 27.5L;
  m.df = 0;
  m.gSquared = 0;
  m.pearsonChiSquare = 0;
  m.estimates = {{"d'", 1.25L, 0.5L, 0.25L, 2.25L}, {"c1", -0.5L, 0.125L, -0.75L, -0.25L},
                 {"Az", 0.75L, 0.0625L, 0.625L, 0.875L}, {"d_a", 1.25L, 0.5L, 0.25L, 2.25L}};
  m.cells = {{1, false, 3, 3}, {2, false, 1, 1}};
  m.warnings = {"2 of 4 expected counts are below 5, so the chi-square p-values are only rough"};
  return m;
}

ModelInference HandMadeUnequalVariance() {
  ModelInference m;
  m.model = RatingModel::UnequalVariance;
  m.parameters = 3;
  m.nll = 10.5L;
  m.aic = 27;
  m.bic = 31;
  m.df = -1;
  m.estimates = {{"d'", 2, {}, {}, {}}, {"R", 4, {}, {}, {}}, {"slope", 0.25L, {}, {}, {}}, {"c1", -0.5L, {}, {}, {}}};
  m.intervalsWithheld = true;
  m.flags = {"With two categories, d' and R are not identified", "second, \"quoted\""};
  return m;
}

SummaryEntry HandMadeEntry() {
  SummaryEntry good;
  good.file = "a.txt";
  good.ok = true;
  good.inference.categories = 2;
  good.inference.totalTrials = 8;
  good.inference.unequalVariance = HandMadeUnequalVariance();
  good.inference.equalVariance = HandMadeEqualVariance();
  good.inference.lrStatistic = 0;
  good.inference.lrP = 1;
  return good;
}

}  // namespace

TEST(Summary, CsvHasOneRowPerModelAndOneErrorRowPerFailedFile) {
  const SummaryEntry good = HandMadeEntry();
  SummaryEntry bad;
  bad.file = "b, c.txt";
  bad.error = "ファイルが見つかりません";

  const std::string csv = SummaryCsv({good, bad});
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(csv.substr(start, end - start));
  ASSERT_EQ(start, csv.size());  // every line ends in LF
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("file,model,status,error,categories,trials,parameters,nll,aic,aicc,bic,gof_df,g2,g2_p,"
                           "pearson_chi2,pearson_p,lr_g2,lr_p,d',d'_se,d'_lower,d'_upper,R,R_se,R_lower,R_upper,",
                           0),
            0u);
  const std::string c23 = ",c23,c23_se,intervals_withheld,flags,warnings";
  EXPECT_EQ(lines[0].substr(lines[0].size() - c23.size()), c23);

  const std::string empties22(2 * 22, ',');
  EXPECT_EQ(lines[1], "a.txt,unequal-variance,ok,,2,8,3,10.5,27,,31,-1,0,,0,,0,1,2,,,,4,,,,0.25,,,,,,,,,,,,-0.5,"
                      "" + empties22 + ",yes,\"With two categories, d' and R are not identified | second, "
                      "\"\"quoted\"\"\",");
  EXPECT_EQ(lines[2], "a.txt,equal-variance,ok,,2,8,2,10.5,25,25.25,27.5,0,0,,0,,0,1,1.25,0.5,0.25,2.25,,,,,,,,,"
                      "0.75,0.0625,0.625,0.875,1.25,0.5,0.25,2.25,-0.5,0.125" + empties22 +
                      ",no,,\"2 of 4 expected counts are below 5, so the chi-square p-values are only rough\"");
  EXPECT_EQ(lines[3].rfind("\"b, c.txt\",,error,ファイルが見つかりません,", 0), 0u);
  // Every row has as many fields as the header (no comma inside the unquoted fields).
  const auto fields = [](const std::string& line) {
    size_t count = 1;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) ++count;
    }
    return count;
  };
  for (const std::string& line : lines) EXPECT_EQ(fields(line), fields(lines[0])) << line;
}

TEST(Summary, JsonOfAFailedFileNamesItsError) {
  SummaryEntry bad;
  bad.file = "x\"y.txt";
  bad.error = "入力値が数値ではありません";
  EXPECT_EQ(SummaryJson(bad), "{\n  \"file\": \"x\\\"y.txt\",\n  \"error\": \"入力値が数値ではありません\"\n}\n");
}

TEST(Summary, JsonWritesAbsentValuesAsNull) {
  const std::string json = SummaryJson(HandMadeEntry());
  EXPECT_NE(json.find("{\"name\": \"R\", \"value\": 4, \"se\": null, \"ci95\": null}"), std::string::npos);
  EXPECT_NE(json.find("{\"name\": \"d'\", \"value\": 1.25, \"se\": 0.5, \"ci95\": [0.25, 2.25]}"), std::string::npos);
  EXPECT_NE(json.find("\"likelihood_ratio_test\": {\"g2\": 0, \"df\": 1, \"p\": 1}"), std::string::npos);
  EXPECT_NE(json.find("\"aicc\": null"), std::string::npos);
  EXPECT_NE(json.find("{\"row\": \"noise\", \"category\": 2, \"observed\": 1, \"expected\": 1}"), std::string::npos);
}
