// marquelin-fit's additions beyond the report, run as a user would: inference
// as JSON, batch summaries with a row per failed file, SVG and z-ROC plots.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run_fixture.h"

namespace {

using marquelin::testing::ReadBytes;
using marquelin::testing::WriteBytes;

// WriteData returns the path it wrote, so a test can pass the file straight to Run.
class CliInference : public marquelin::testing::CliRunTest {
protected:
  CliInference() : CliRunTest("marquelin-inference") {}
  std::string WriteData(const std::string& name, const std::string& bytes) {
    WriteBytes(Path(name), bytes);
    return Path(name);
  }
};

// The search resumes one character after each hit, so overlapping occurrences count: "aa" appears
// twice in "aaa".
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(CliInference, JsonFormatPrintsTheInferenceInsteadOfTheReport) {
  ASSERT_EQ(Run({"--format", "json", Example("five-categories.txt")}), 0) << err;
  // rfind with position 0 can only match at the start, so comparing to 0 tests for a prefix.
  EXPECT_EQ(out.rfind("{\n  \"file\": ", 0), 0u);
  EXPECT_EQ(out.find("AIC(NE)"), std::string::npos);
  EXPECT_NE(out.find("\"likelihood_ratio_test\": {\"g2\": "), std::string::npos);
  EXPECT_EQ(Count(out, "\"model\": "), 2u);
  // Five categories give four criteria; two models give 8 entries.
  EXPECT_EQ(Count(out, "{\"name\": \"c"), 8u);  // four criteria per model
  EXPECT_EQ(out.find("nan"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "}\n");

  // With -o the report still goes to its file, byte for byte as without JSON.
  ASSERT_EQ(Run({"-o", Path("with-json.txt"), "--format=json", Example("five-categories.txt")}), 0);
  ASSERT_EQ(Run({"-o", Path("plain.txt"), Example("five-categories.txt")}), 0);
  EXPECT_EQ(ReadBytes(Path("with-json.txt")), ReadBytes(Path("plain.txt")));
}

TEST_F(CliInference, SummaryHasTwoRowsPerFileAndAnErrorRowForAFileThatFails) {
  // Three categories with CRLF line ends; the 'x' on the third line is what the error row names.
  const std::string bad = WriteData("bad.txt", "3\r\n1  2\r\nx  4\r\n5  6\r\n");
  const int status = Run({"--summary", Path("summary.csv"), Example("three-categories.txt"),
                          Example("five-categories.txt"), Path("missing.txt"), bad});
  // Status 1 means some files failed.
  EXPECT_EQ(status, 1);  // some files failed; the summary is still written
  const std::string csv = ReadBytes(Path("summary.csv"));
  // The count is 7: one header line, two model rows for each of the two good files, and one error
  // row for each of the two failed files.
  EXPECT_EQ(Count(csv, "\n"), 1u + 2 + 2 + 1 + 1);
  EXPECT_EQ(Count(csv, ",unequal-variance,ok,"), 2u);
  EXPECT_EQ(Count(csv, ",equal-variance,ok,"), 2u);
  // A failed file's row leaves the model field empty, hence the two adjacent commas.
  EXPECT_NE(csv.find(Path("missing.txt") + ",,failed,file not found,"), std::string::npos);
  EXPECT_NE(csv.find(bad + ",,failed,line 3: 'x' is not integer text,"), std::string::npos);
  EXPECT_NE(err.find("marquelin-fit: " + bad + ": line 3: 'x' is not integer text\n"), std::string::npos);
  EXPECT_NE(err.find("marquelin-fit: 4/4 tables in "), std::string::npos);  // the closing progress line
  EXPECT_NE(err.find("marquelin-fit: 2 of 4 data files failed"), std::string::npos);
  EXPECT_TRUE(out.empty());

  ASSERT_EQ(Run({"--summary", Path("summary.json"), Example("three-categories.txt")}), 0) << err;
  const std::string json = ReadBytes(Path("summary.json"));
  EXPECT_EQ(json.rfind("[\n  {\n", 0), 0u);
  EXPECT_EQ(json.substr(json.size() - 2), "]\n");
  // The run before this one did have a progress line, so an empty err here shows the single-file
  // run writes none.
  EXPECT_TRUE(err.empty());  // no progress line for a single file
}

TEST_F(CliInference, SummaryRefusesOptionsOfTheSingleFileRun) {
  // Status 2 marks a usage error, unlike the status 1 of files that fail.
  EXPECT_EQ(Run({"--summary", Path("s.csv"), "--plot", Path("p.png"), Example("three-categories.txt")}), 2);
  EXPECT_NE(err.find("--summary takes no other option than the data files"), std::string::npos);
  EXPECT_EQ(Run({"--format", "xml", Example("three-categories.txt")}), 2);
  EXPECT_NE(err.find("unknown format 'xml' (known: report, json)"), std::string::npos);
}

TEST_F(CliInference, PlotsAreWrittenAsSvgOrPngByTheirExtension) {
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--plot", Path("roc.svg"), "--zroc", Path("zroc.SVG"),
                 Example("five-categories.txt")}),
            0)
      << err;
  const std::string roc = ReadBytes(Path("roc.svg"));
  EXPECT_EQ(roc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_EQ(Count(roc, "<circle "), 4u);    // categories 5 .. 2
  EXPECT_EQ(Count(roc, "<polyline "), 2u);  // both fitted curves
  // The upper-case extension still selects SVG, so the extension is matched without regard to
  // case.
  const std::string zroc = ReadBytes(Path("zroc.SVG"));
  EXPECT_NE(zroc.find("z(P(Yes|N))"), std::string::npos);
  EXPECT_NE(zroc.find("z(P(Yes|S))"), std::string::npos);
  EXPECT_EQ(Count(zroc, "<circle "), 4u);
#ifdef MARQUELIN_WITH_PLOT
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--zroc", Path("zroc.png"), Example("five-categories.txt")}), 0) << err;
  EXPECT_EQ(ReadBytes(Path("zroc.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
#endif
}

TEST_F(CliInference, AFailedFileStillGetsItsJsonDocumentWithEachModelOnItsOwn) {
  // Category 3 is empty in both rows: the exact engine's unequal-variance fit
  // runs off, and the run fails as before; each model is still fitted from the data.
  const std::string data = WriteData("empty-top.txt", "3\r\n12  3\r\n7  9\r\n0  0\r\n");
  // The run fails with status 1, yet standard output still carries the JSON document with the
  // error in it.
  EXPECT_EQ(Run({"--format", "json", data}), 1);
  EXPECT_NE(err.find("marquelin-fit: " + data + ": The unequal-variance fit found no finite estimate"), std::string::npos);
  EXPECT_NE(out.find("\"error\": \"The unequal-variance fit found no finite estimate"), std::string::npos);
  EXPECT_EQ(Count(out, "\"start\": \"data\""), 2u);
  EXPECT_EQ(Count(out, "Category 3 holds no trial in either row"), 3u);  // the error and each model's flags
  EXPECT_NE(out.find("\"version\": "), std::string::npos);

  // A missing file gives status 2, yet a JSON document with an empty model list is still printed.
  EXPECT_EQ(Run({"--format", "json", Path("missing.txt")}), 2);
  EXPECT_NE(out.find("\"error\": \"file not found\",\n  \"models\": []\n}\n"), std::string::npos);
}

TEST_F(CliInference, EmptyCategoriesAreMergedByDefaultAndTheRemediesNamedWhereUsed) {
  // Category 2 is empty in both rows; categories 1, 3 and 4 hold trials.
  const std::string data = WriteData("empty-middle.txt", "4\r\n10  5\r\n0  0\r\n10  15\r\n8  9\r\n");
  ASSERT_EQ(Run({"--format", "json", "--keep-empty", data}), 0) << err;
  EXPECT_NE(out.find("\"options\": {\"merge_empty\": false, \"add\": 0}"), std::string::npos);
  EXPECT_NE(out.find("Category 2 holds no trial in either row, so criteria c1 and c2 coincide"), std::string::npos);

  // The default and an explicit --merge-empty must give the same document: 4 categories read, 3
  // fitted, category 2 merged.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--format", "json", data},
                                               std::vector<std::string>{"--format", "json", "--merge-empty", data}}) {
    ASSERT_EQ(Run(args), 0) << err;
    EXPECT_NE(out.find("\"options\": {\"merge_empty\": true, \"add\": 0}"), std::string::npos);
    EXPECT_NE(out.find("\"categories\": 3,\n  \"categories_in_data\": 4,\n  \"merged_categories\": [2],"),
              std::string::npos);
    EXPECT_NE(out.find("\"flags\": [],\n      \"notes\": [\"Category 2 holds no trial in either row: the table is "
                       "fitted with it merged, so c2 equals c1\"]"),
              std::string::npos);
    EXPECT_EQ(Count(out, "\"intervals_withheld\": false"), 2u);
  }

  // The fields 30, 31 and 61 are the trial counts after adding 0.5 to each of the four cells.
  // Noise is 10+0+10+8 = 28, plus 2, which gives 30. Signal is 5+0+15+9 = 29, plus 2, which gives
  // 31. Their sum is 61.
  ASSERT_EQ(Run({"--summary", Path("s.csv"), "--add", "0.5", "--keep-empty", data}), 0) << err;
  EXPECT_NE(ReadBytes(Path("s.csv")).find(",false,0.5,,4,4,30,31,61,"), std::string::npos);

  // Without --format json or --summary these options would have no effect, so they are refused.
  EXPECT_EQ(Run({"--merge-empty", data}), 2);
  EXPECT_NE(err.find("--merge-empty, --keep-empty and --add change only the inference"), std::string::npos);
  EXPECT_EQ(Run({"--format", "json", "--add", "-1", data}), 2);
  EXPECT_NE(err.find("option '--add' needs a positive number up to 1e6, not '-1'"), std::string::npos);
}

namespace {

// The value of `column` in the CSV row whose model is `model`.
std::string CsvCell(const std::string& csv, const std::string& column, const std::string& model, size_t nth = 0) {
  // A quote toggles the quoted state and is dropped, so a comma inside quotes stays in the cell.
  auto split = [](const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) cells.push_back(cell), cell.clear();
      else cell += c;
    }
    cells.push_back(cell);
    return cells;
  };
  std::vector<std::vector<std::string>> rows;
  for (size_t at = 0; at < csv.size();) {
    const size_t end = csv.find('\n', at);
    rows.push_back(split(csv.substr(at, end - at)));
    at = end + 1;
  }
  // A column name that is not in the header leaves its index at the header's size. The size check
  // then skips every row and "(none)" is returned.
  size_t c = 0, m = 0;
  while (c < rows[0].size() && rows[0][c] != column) ++c;
  while (m < rows[0].size() && rows[0][m] != "model") ++m;
  for (size_t r = 1; r < rows.size(); ++r)
    if (rows[r].size() > c && rows[r][m] == model && nth-- == 0) return rows[r][c];
  return "(none)";
}

}  // namespace

// The published example of meta-d' (every cell padded by 1/8, as the
// method's tools do): d'1 1.535, meta-d' 1.634, M-diff 0.099, M-ratio 1.064.
TEST_F(CliInference, MetaDReproducesThePublishedExampleBesideTheRatingModels) {
  const std::string table = WriteData("metad.txt", "8\r\n52  2\r\n32  5\r\n35  15\r\n37  22\r\n26  33\r\n12  38\r\n4  40\r\n2  45\r\n");
  // Two files, so each model has a row per file, in file order; --add 0.125 pads every cell by
  // 1/8.
  ASSERT_EQ(Run({"--summary", Path("m.csv"), "--models", "ev,meta-d", "--add", "0.125", table,
                 Example("five-categories.txt")}),
            0)
      << err;
  const std::string csv = ReadBytes(Path("m.csv"));
  EXPECT_EQ(csv.find("nan"), std::string::npos);
  EXPECT_NEAR(std::stod(CsvCell(csv, "d1", "meta-d'")), 1.535, 5e-4);
  EXPECT_NEAR(std::stod(CsvCell(csv, "meta_d", "meta-d'")), 1.634, 5e-4);
  EXPECT_NEAR(std::stod(CsvCell(csv, "m_diff", "meta-d'")), 0.099, 5e-4);
  EXPECT_NEAR(std::stod(CsvCell(csv, "m_ratio", "meta-d'")), 1.064, 5e-4);
  EXPECT_LT(std::stod(CsvCell(csv, "meta_d_profile_lower", "meta-d'")), 1.634);
  EXPECT_GT(std::stod(CsvCell(csv, "meta_d_profile_upper", "meta-d'")), 1.634);
  // Only equal-variance is fitted among the rating models, so its delta_aic is 0 as the best model
  // of its file.
  EXPECT_EQ(CsvCell(csv, "aic", "meta-d'"), "");        // no information criterion beside the rating models'
  EXPECT_EQ(CsvCell(csv, "delta_aic", "equal-variance"), "0");
  // Five categories: an error row for meta-d' alone.
  EXPECT_EQ(CsvCell(csv, "status", "equal-variance", 1), "ok");
  EXPECT_EQ(CsvCell(csv, "status", "meta-d'", 1), "failed");
  EXPECT_NE(CsvCell(csv, "error", "meta-d'", 1).find("meta-d' needs an even number of categories"), std::string::npos);

  // This JSON run fits meta-d' alone on the eight-category table.
  ASSERT_EQ(Run({"--format", "json", "--models", "meta-d", "--add", "0.125", table}), 0) << err;
  EXPECT_NE(out.find("\"meta_d\": {\n"), std::string::npos);
  EXPECT_NE(out.find("\"type2_rates\": [\n"), std::string::npos);
  EXPECT_EQ(out.find("nan"), std::string::npos);
}

TEST_F(CliInference, MetaDOfADegenerateTableNamesTheRemedy) {
  // Every signal trial among the "signal" responses: H = 1.
  const std::string table = WriteData("sparse.txt", "4\r\n20  0\r\n10  0\r\n5  10\r\n5  30\r\n");
  // The run still exits 0: the failure is recorded in the model's row, not in the exit status.
  ASSERT_EQ(Run({"--summary", Path("s.csv"), "--models", "meta-d", table}), 0) << err;
  const std::string csv = ReadBytes(Path("s.csv"));
  EXPECT_EQ(CsvCell(csv, "status", "meta-d'"), "failed");
  // The suggested padding is 1/N for N = 4 categories, so 0.25.
  EXPECT_EQ(CsvCell(csv, "error", "meta-d'"),
            "degenerate table for meta-d': the type-1 hit rate is 1 (every signal trial in categories 3..4), so d'1 is "
            "infinite; --add K adds K to every cell before fitting (the field's tools add 1/N, here --add 0.2500)");
  EXPECT_EQ(csv.find("nan"), std::string::npos);
}
