// marquelin-fit's figures for papers, run as a user would: the figure beside
// an unchanged report, its CSV with the data's proportions (five-categories:
// 6, 18, 40 and 67 of 125 noise trials, 50, 81, 100 and 114 of 125 signal
// trials), the PDF's fonts embedded (pdffonts) and its point drawn where the
// proportions say (pdftoppm), one figure per data file, the fit the summary
// reports (a flagged one said to be flagged), the page options, and usage
// errors.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run_fixture.h"

namespace {

using marquelin::testing::ReadBytes;
using marquelin::testing::RunProgram;
using marquelin::testing::WriteBytes;

// Run returns the program's exit status and sets out and err, as every test here uses them.
class CliFigure : public marquelin::testing::CliRunTest {
protected:
  CliFigure() : CliRunTest("marquelin-figure") {}
  // Runs a tool of poppler-utils (installed by scripts/install-deps.sh).
  std::string Tool(const std::vector<std::string>& args) {
    // args[0] is the program and the rest are its arguments. Its output goes through files in the
    // test directory, and a nonzero status fails the test but still returns the output.
    const auto result = RunProgram(args[0], std::vector<std::string>(args.begin() + 1, args.end()), Path("tool-out"),
                                   Path("tool-err"));
    EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
    return result.out;
  }
};

// A final newline adds no empty line, and carriage returns stay inside the lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The first run, without figure options, gives the reference report. The second must print the
// same bytes, so the figure options change only the files written.
TEST_F(CliFigure, FigureDataHoldsThePointsProportionsBesideAnUnchangedReport) {
  ASSERT_EQ(Run({Example("five-categories.txt")}), 0) << err;
  const std::string report = out;
  ASSERT_EQ(Run({"--figure", Path("f.svg"), "--figure-data", Path("f.csv"), Example("five-categories.txt")}), 0)
      << err;
  EXPECT_EQ(out, report);
  const std::vector<std::string> rows = Lines(ReadBytes(Path("f.csv")));
  ASSERT_GT(rows.size(), 9u);
  // The points are cumulative proportions from the top category down: 6/125 = 0.048 false alarms
  // with 50/125 = 0.4 hits, then 18/125 = 0.144 with 81/125 = 0.648, 40/125 = 0.32 with 100/125 =
  // 0.8, and 67/125 = 0.536 with 114/125 = 0.912.
  EXPECT_EQ(rows[0], "panel,kind,x,y,x_lower,x_upper,y_lower,y_upper");
  const char* const points[] = {"roc,point,0.048,0.4,", "roc,point,0.144,0.648,", "roc,point,0.32,0.8,",
                                "roc,point,0.536,0.912,"};
  // rfind(prefix, 0) == 0 checks that the row begins with the point; the bounds columns after it
  // are not compared.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[static_cast<size_t>(i + 1)].rfind(points[i], 0), 0u) << rows[i + 1];
  const std::string svg = ReadBytes(Path("f.svg"));
  // The default page is 17 by 8 cm and holds the ROC and z-ROC panels, each with its axis title.
  EXPECT_NE(svg.find("width=\"17cm\" height=\"8cm\""), std::string::npos);
  EXPECT_NE(svg.find(">False-alarm rate<"), std::string::npos);
  EXPECT_NE(svg.find(">z(H)<"), std::string::npos);
}

#ifdef MARQUELIN_WITH_PLOT
TEST_F(CliFigure, PdfEmbedsItsFontsAndDrawsThePointWhereItsProportionsSay) {
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--figure", Path("f.pdf"), Example("five-categories.txt")}), 0) << err;
  const std::vector<std::string> fonts = Lines(Tool({"/usr/bin/pdffonts", Path("f.pdf")}));
  ASSERT_GE(fonts.size(), 3u);  // two heading lines, then one line per font
  // Counting the words from the end finds the emb column even when the earlier columns hold
  // spaces.
  for (size_t i = 2; i < fonts.size(); ++i) {
    std::istringstream columns(fonts[i]);
    std::vector<std::string> words;
    for (std::string w; columns >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 7u) << fonts[i];
    EXPECT_EQ(words[words.size() - 5], "yes") << "not embedded: " << fonts[i];  // emb, then sub uni object ID
  }
  // At 100 dpi: the point (0.048, 0.4) at 15.5 + 0.048 x 65 = 18.62 mm across
  // and 4 + 0.6 x 65 = 43 mm down, so pixel (73.3, 169.3).
  Tool({"/usr/bin/pdftoppm", "-r", "100", "-gray", "-singlefile", Path("f.pdf"), Path("page")});
  const std::string pgm = ReadBytes(Path("page.pgm"));
  int width = 0, height = 0, maxval = 0, header = 0;
  // The header is P5, the width, the height and the maximum grey; %n records where it ends, and
  // one whitespace byte follows before the pixels.
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &header), 3);
  // Qt's PDF pages measure whole points: 17 x 8 cm becomes 482 x 227 pt, which
  // pdftoppm renders at 100 dpi as 669.4 x 315.3 pixels, rounded up.
  EXPECT_EQ(width, 670);
  EXPECT_EQ(height, 316);
  // One byte per pixel, row after row, starting after the header.
  auto grey = [&](int x, int y) {
    return static_cast<unsigned char>(pgm[static_cast<size_t>(header + 1 + y * width + x)]);
  };
  // The pixel at the computed point must be dark, and a pixel near the page corner must be white.
  EXPECT_LT(grey(73, 169), 64);
  EXPECT_EQ(grey(3, 3), 255);
}
#endif

// A control byte in a name becomes _ in the figure name. A second file in another folder maps to
// the same name a_b and is refused, so one of the three files fails and the status is 1.
TEST_F(CliFigure, FigureDirWritesOneFigurePerFileUnderASafeName) {
  const std::string odd = Path("a\x01" "b.txt");
  WriteBytes(odd, ReadBytes(Example("three-categories.txt")));
  std::filesystem::create_directory(Path("other"));
  WriteBytes(Path("other/a\x01" "b.txt"), ReadBytes(Example("three-categories.txt")));
  ASSERT_EQ(Run({"--figure-dir", Path("figs"), "--figure-format", "svg", Example("five-categories.txt"), odd,
                 Path("other/a\x01" "b.txt")}),
            1);
  EXPECT_NE(ReadBytes(Path("figs/five-categories.svg")).find("<svg "), std::string::npos);
  EXPECT_EQ(Lines(ReadBytes(Path("figs/five-categories.csv")))[0], "panel,kind,x,y,x_lower,x_upper,y_lower,y_upper");
  EXPECT_NE(ReadBytes(Path("figs/a_b.svg")).find("<svg "), std::string::npos);
  // Messages show the control byte escaped.
  EXPECT_NE(err.find(Path("other/a\\x01b.txt") + ": the figure name 'a_b' is taken by " + Path("a\\x01b.txt")),
            std::string::npos)
      << err;
  // The raw byte must appear in no message, only its escaped form.
  EXPECT_EQ(err.find('\x01'), std::string::npos) << err;
  EXPECT_NE(err.find("marquelin-fit: 1 of 3 data files failed"), std::string::npos) << err;
}

// A folder that does not exist makes the figure unwritable: the status is 1 and the error stream
// holds exactly this one line.
TEST_F(CliFigure, AFigureThatCannotBeWrittenIsNamedAndFailsTheRun) {
  const std::string target = Path("missing-folder/f.svg");
  EXPECT_EQ(Run({"-o", Path("r.txt"), "--figure", target, Example("five-categories.txt")}), 1);
  EXPECT_EQ(err, "marquelin-fit: " + target + ": invalid path or file name\n");
}

TEST_F(CliFigure, FigureDirWritesOneFigurePerStudyGroupNamedSafelyAfterItsValues) {
  WriteBytes(Path("study.csv"),
             "who,stimulus,rating,count\n"
             "a/b,noise,1,30\na/b,noise,2,20\na/b,signal,1,15\na/b,signal,2,35\n"
             "c,noise,1,30\nc,noise,2,x\n");
  ASSERT_EQ(Run({"--figure-dir", Path("figs"), "--figure-format", "svg", "--table", Path("study.csv"), "--by", "who"}),
            1);
  EXPECT_NE(ReadBytes(Path("figs/a_b.svg")).find("<svg "), std::string::npos);
  EXPECT_EQ(Lines(ReadBytes(Path("figs/a_b.csv")))[1].rfind("roc,point,0.4,0.7,", 0), 0u);  // 20 of 50, 35 of 50
  EXPECT_NE(err.find(Path("study.csv") + ": who=c: line 7"), std::string::npos) << err;
  EXPECT_NE(err.find("marquelin-fit: 1 of 2 groups failed"), std::string::npos) << err;
}

// The tables are fitted on the worker pool and drawn in input order: the
// same files and the same messages (a failed file among them) for every --jobs.
TEST_F(CliFigure, FigureDirWritesTheSameFilesForEveryJobsSetting) {
  // The missing file is third of five. Its [3/5] progress line and message, and every figure
  // written, must be the same with one job and with three.
  const std::vector<std::string> inputs = {Example("five-categories.txt"), Example("ten-categories.txt"),
                                           Path("missing.txt"), Example("three-categories.txt"),
                                           Example("twenty-four-categories.txt")};
  std::string firstErr;
  // jobs is copied from each literal into a std::string, so it can be appended to the folder name.
  for (const std::string jobs : {"1", "3"}) {
    std::vector<std::string> args = {"--figure-dir", Path("figs" + jobs), "--figure-format", "svg", "--jobs", jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(Run(args), 1) << err;
    if (firstErr.empty()) firstErr = err;
    EXPECT_EQ(err, firstErr) << "--jobs " << jobs;
  }
  EXPECT_NE(firstErr.find("[3/5] " + Path("missing.txt") + "\nmarquelin-fit: " + Path("missing.txt") + ": file not found"),
            std::string::npos)
      << firstErr;
  for (const char* name : {"five-categories", "ten-categories", "three-categories", "twenty-four-categories"})
    for (const char* ext : {".svg", ".csv"}) {
      const std::string one = ReadBytes(Path(std::string("figs1/") + name + ext));
      // Content is required, so the comparison is never between two empty readings.
      EXPECT_NE(one, "");
      EXPECT_EQ(ReadBytes(Path(std::string("figs3/") + name + ext)), one) << name << ext;
    }
}

namespace {

// The legend's line of d' and R as the figure writes it from a summary row's numbers.
std::string LegendOf(const std::string& dPrime, const std::string& r) {
  char line[96];
  std::snprintf(line, sizeof line, "d\u2032 = %.3f, R = %.3f", std::stod(dPrime), std::stod(r));
  return line;
}

// The unequal-variance row of a summary CSV: its cells by column name (no
// quoted commas in the columns asked for before the first quoted one).
std::map<std::string, std::string> UnequalVarianceRow(const std::string& csv) {
  const std::vector<std::string> lines = Lines(csv);
  // Splits on commas outside double quotes and drops the quote characters themselves.
  auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) out.push_back(cell), cell.clear();
      else cell += c;
    }
    out.push_back(cell);
    return out;
  };
  const std::vector<std::string> header = cells(lines.at(0));
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> row = cells(lines[i]);
    std::map<std::string, std::string> named;
    for (size_t k = 0; k < header.size() && k < row.size(); ++k) named[header[k]] = row[k];
    // Returns the first row whose model is unequal-variance, or an empty map when there is none.
    if (named["model"] == "unequal-variance") return named;
  }
  return {};
}

}  // namespace

// Noise and signal ratings overlap in category 2 only: neither model has a
// finite d', both fits are flagged, and the figure shows the summary's point.
TEST_F(CliFigure, AFlaggedFitsFigureShowsTheSummarysNumbersAndSaysItIsFlagged) {
  WriteBytes(Path("flagged.txt"), "3\n10 0\n5 5\n0 10\n");
  // The legend must carry the numbers the summary reports, so both outputs show the same flagged
  // fit.
  ASSERT_EQ(Run({"--summary", Path("s.csv"), Path("flagged.txt")}), 0) << err;
  const std::map<std::string, std::string> row = UnequalVarianceRow(ReadBytes(Path("s.csv")));
  ASSERT_FALSE(row.empty());
  const std::string legend = LegendOf(row.at("d_prime"), row.at("R"));
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--figure", Path("f.svg"), Path("flagged.txt")}), 0) << err;
  const std::string svg = ReadBytes(Path("f.svg"));
  EXPECT_NE(svg.find(">" + legend + "<"), std::string::npos) << legend;
  EXPECT_NE(svg.find(">Flagged: both fits<"), std::string::npos);

  // The same group in a study table, drawn by the figure mode.
  WriteBytes(Path("study.csv"), "who,stimulus,rating,count\nx,noise,1,10\nx,noise,2,5\nx,signal,2,5\nx,signal,3,10\n");
  // The group holds the same counts as flagged.txt, with the zero cells left out as rows.
  ASSERT_EQ(Run({"--table", Path("study.csv"), "--by", "who", "--categories", "3", "--summary", Path("t.csv")}), 0) << err;
  const std::map<std::string, std::string> group = UnequalVarianceRow(ReadBytes(Path("t.csv")));
  ASSERT_FALSE(group.empty());
  ASSERT_EQ(Run({"--figure-dir", Path("figs"), "--figure-format", "svg", "--table", Path("study.csv"), "--by", "who",
                 "--categories", "3"}),
            0)
      << err;
  const std::string groupSvg = ReadBytes(Path("figs/x.svg"));
  EXPECT_NE(groupSvg.find(">" + LegendOf(group.at("d_prime"), group.at("R")) + "<"), std::string::npos);
  EXPECT_NE(groupSvg.find(">Flagged: both fits<"), std::string::npos);
}

// --add 0.5 changes the fit, so the legend is compared with a summary made under the same option,
// and the figure states that 0.5 was added.
TEST_F(CliFigure, TheRemediesForEmptyCellsReachTheFigureAndItsLegend) {
  ASSERT_EQ(Run({"--summary", Path("s.csv"), "--add", "0.5", Example("five-categories.txt")}), 0) << err;
  const std::map<std::string, std::string> row = UnequalVarianceRow(ReadBytes(Path("s.csv")));
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--add", "0.5", "--figure", Path("f.svg"), Example("five-categories.txt")}), 0)
      << err;
  const std::string svg = ReadBytes(Path("f.svg"));
  EXPECT_NE(svg.find(">0.5 added to every cell<"), std::string::npos);
  EXPECT_NE(svg.find(">" + LegendOf(row.at("d_prime"), row.at("R")) + "<"), std::string::npos);
  // The figure-dir path, with --merge-empty and the exact engine, carries the same note.
  ASSERT_EQ(Run({"--figure-dir", Path("figs"), "--figure-format", "svg", "--add", "0.5", "--merge-empty", "--engine",
                 "exact", Example("five-categories.txt")}),
            0)
      << err;
  EXPECT_NE(ReadBytes(Path("figs/five-categories.svg")).find(">0.5 added to every cell<"), std::string::npos);
}

// A column page is 8.5 by 16 cm with the panels stacked and lettered A and B. The z-ROC panel
// alone gives 8.5 by 8 cm and no ROC axis title.
TEST_F(CliFigure, OneColumnPagesStackThePanelsOrDrawOneWithLetters) {
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--figure", Path("c.svg"), "--figure-size", "column", "--figure-letters",
                 Example("five-categories.txt")}),
            0)
      << err;
  const std::string column = ReadBytes(Path("c.svg"));
  EXPECT_NE(column.find("width=\"8.5cm\" height=\"16cm\""), std::string::npos);
  EXPECT_NE(column.find("font-weight=\"bold\">A<"), std::string::npos);
  EXPECT_NE(column.find("font-weight=\"bold\">B<"), std::string::npos);
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--figure", Path("z.svg"), "--figure-panels", "zroc", Example("five-categories.txt")}),
            0)
      << err;
  const std::string alone = ReadBytes(Path("z.svg"));
  EXPECT_NE(alone.find("width=\"8.5cm\" height=\"8cm\""), std::string::npos);
  EXPECT_EQ(alone.find(">False-alarm rate<"), std::string::npos);
  EXPECT_NE(alone.find(">z(FA)<"), std::string::npos);
}

#ifdef MARQUELIN_WITH_PLOT
TEST_F(CliFigure, PngTakesTheResolutionAskedFor) {
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--figure", Path("f.png"), "--figure-size", "column", "--figure-dpi", "150",
                 Example("five-categories.txt")}),
            0)
      << err;
  const std::string png = ReadBytes(Path("f.png"));
  ASSERT_GT(png.size(), 24u);
  // Reads a big-endian 32-bit word. Bytes 16 and 20 hold the IHDR width and height, after the
  // 8-byte signature and the chunk's length and type.
  auto word = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(word(16), 502u);  // 8.5 cm at 150 dpi: 502.0 pixels
  EXPECT_EQ(word(20), 945u);  // 16 cm: 944.9 pixels
}
#endif

// The shipped two-condition study: six participants, conditions full and
// divided, each condition of a participant 100 noise and 100 signal trials.
TEST_F(CliFigure, ConditionsOfOneGroupShareOneFigureWithTheSummarysFit) {
  // One participant's rows, with the header.
  std::istringstream study(ReadBytes(Example("two-conditions.csv")));
  std::string text, line;
  // Keeps the first line, which is the header, and the lines that start with P02.
  while (std::getline(study, line))
    if (text.empty() || line.rfind("P02,", 0) == 0) text += line + "\n";
  WriteBytes(Path("p02.csv"), text);
  const std::vector<std::string> common = {"--table", Path("p02.csv"), "--conditions", "condition", "--models", "ev",
                                           "--quiet"};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--summary", Path("alone.csv")});
  ASSERT_EQ(Run(args), 0) << err;
  args = common;
  args.insert(args.end(), {"--summary", Path("s.csv"), "--figure", Path("f.svg"), "--figure-data", Path("f.csv")});
  ASSERT_EQ(Run(args), 0) << err;
  // Adding the figure options must leave the summary byte-identical.
  EXPECT_EQ(ReadBytes(Path("s.csv")), ReadBytes(Path("alone.csv")));
  const std::vector<std::string> rows = Lines(ReadBytes(Path("f.csv")));
  ASSERT_GT(rows.size(), 20u);
  // With --conditions, each figure-data row begins with its condition.
  EXPECT_EQ(rows[0], "condition,panel,kind,x,y,x_lower,x_upper,y_lower,y_upper");
  // Six categories: five points a condition.
  size_t full = 0, divided = 0;
  // Counts the ROC point rows of each condition by prefix.
  for (const std::string& row : rows) {
    full += row.rfind("full,roc,point,", 0) == 0;
    divided += row.rfind("divided,roc,point,", 0) == 0;
  }
  EXPECT_EQ(full, 5u);
  EXPECT_EQ(divided, 5u);
  // The key names each condition with the area and SE of its summary row, to three decimals.
  const std::vector<std::string> summary = Lines(ReadBytes(Path("s.csv")));
  ASSERT_EQ(summary.size(), 3u);
  auto fields = [](const std::string& row) {
    std::vector<std::string> f;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, ',');) f.push_back(field);
    return f;
  };
  const std::vector<std::string> header = fields(summary[0]);
  // Splits on plain commas; the standard error of Az is read from the column right after Az.
  const size_t az = static_cast<size_t>(std::find(header.begin(), header.end(), "Az") - header.begin());
  ASSERT_LT(az, header.size());
  const std::string svg = ReadBytes(Path("f.svg"));
  for (size_t r = 1; r <= 2; ++r) {
    const std::vector<std::string> row = fields(summary[r]);
    char key[96];
    std::snprintf(key, sizeof key, ">%s: Az = %.3f \u00b1 %.3f<", row[0].c_str(), std::stod(row[az]),
                  std::stod(row[az + 1]));
    EXPECT_NE(svg.find(key), std::string::npos) << key;
  }
  EXPECT_NE(svg.find(">Equal-variance model, fitted jointly<"), std::string::npos);
}

// Figure-dir writes both files for every participant. --figure with six groups is a usage error,
// status 2, that writes nothing.
TEST_F(CliFigure, ConditionsFigureDirDrawsOneFigurePerGroupAndFigureOneGroupOnly) {
  ASSERT_EQ(Run({"--table", Example("two-conditions.csv"), "--by", "participant", "--conditions", "condition",
                 "--figure-dir", Path("d"), "--figure-format", "svg", "--quiet"}),
            0)
      << err;
  for (const char* p : {"P01", "P02", "P03", "P04", "P05", "P06"}) {
    EXPECT_TRUE(std::filesystem::exists(Path(std::string("d/") + p + ".svg"))) << p;
    EXPECT_EQ(ReadBytes(Path(std::string("d/") + p + ".csv")).rfind("condition,panel,", 0), 0u) << p;
  }
  EXPECT_EQ(Run({"--table", Example("two-conditions.csv"), "--by", "participant", "--conditions", "condition",
                 "--figure", Path("f.svg")}),
            2);
  EXPECT_NE(err.find("--figure draws the conditions of one group, and the table has 6 groups; --figure-dir draws a "
                     "figure per group"),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(Path("f.svg")));
}

#ifdef MARQUELIN_WITH_PLOT
TEST_F(CliFigure, TheRendererModuleDrawsTheConditionsFigureAsPngAndPdf) {
  ASSERT_EQ(Run({"--table", Example("two-conditions.csv"), "--by", "participant", "--conditions", "condition",
                 "--figure-dir", Path("d"), "--figure-format", "png", "--figure-dpi", "150", "--quiet"}),
            0)
      << err;
  // Bytes 1 to 3 of the signature spell PNG. The size 17 by 8 cm is the conditions figure's
  // default page.
  const std::string png = ReadBytes(Path("d/P01.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto word = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(word(16), 1004u);  // 17 cm at 150 dpi: 1003.9 pixels
  EXPECT_EQ(word(20), 472u);   // 8 cm: 472.4 pixels
  ASSERT_EQ(Run({"--table", Example("two-conditions.csv"), "--by", "participant", "--conditions", "condition",
                 "--figure-dir", Path("p"), "--quiet"}),
            0)
      << err;
  // Without --figure-format the folder gets PDFs, whose text pdftotext extracts to stdout.
  const std::string text = Tool({"/usr/bin/pdftotext", Path("p/P01.pdf"), "-"});
  EXPECT_NE(text.find("full: Az = "), std::string::npos) << text;
  EXPECT_NE(text.find("divided: Az = "), std::string::npos) << text;
}
#endif

// The name becomes the test's suffix, args come before the data file, and message is the first
// line of the error after the program prefix.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class CliFigureUsage : public CliFigure, public ::testing::WithParamInterface<UsageCase> {};

// Only the first line of the error is compared; status 2 marks a usage error.
TEST_P(CliFigureUsage, IsRefusedWithExitStatus2) {
  std::vector<std::string> args = GetParam().args;
  args.push_back(Example("five-categories.txt"));
  EXPECT_EQ(Run(args), 2);
  EXPECT_EQ(err.substr(0, err.find('\n')), std::string("marquelin-fit: ") + GetParam().message);
}

// A size must leave each panel at least 4 cm square, and the smallest page named in the message
// differs with one panel and with two.
INSTANTIATE_TEST_SUITE_P(
    Options, CliFigureUsage,
    ::testing::Values(
        UsageCase{"TooSmall", {"--figure", "f.svg", "--figure-size", "10x8"},
                  "the figure size 10x8 cm leaves the panels less than 4 cm square: make it at least 11.4x5.5 cm"},
        UsageCase{"NotASize", {"--figure", "f.svg", "--figure-size", "17by8"},
                  "the figure size '17by8' is not WxH in centimetres (for example 17x8)"},
        UsageCase{"Huge", {"--figure", "f.svg", "--figure-size", "170x80"},
                  "the figure size '170x80' lies outside 0..50 cm"},
        UsageCase{"UnknownExtension", {"--figure", "f.eps"}, "the figure file name must end in .pdf, .svg or .png"},
        UsageCase{"SizeAlone", {"--figure-size", "17x8"},
                  "--figure-size needs --figure, --figure-data or --figure-dir"},
        UsageCase{"FormatWithoutDir", {"--figure", "f.svg", "--figure-format", "png"},
                  "--figure-format needs --figure-dir"},
        UsageCase{"UnknownFormat", {"--figure-dir", "d", "--figure-format", "eps"},
                  "unknown figure format 'eps' (known: pdf, svg, png)"},
        UsageCase{"DirWithPlot", {"--figure-dir", "d", "--plot", "p.svg"},
                  "--figure-dir takes only the --figure- options, --merge-empty, --keep-empty, --add, --engine, "
                  "--models, --jobs, --quiet, --table, --by, --categories, the options that read a table's "
                  "columns and data files"},
        UsageCase{"MetaDWithOtherModels", {"--figure", "f.svg", "--models", "uv,meta-d"},
                  "meta-d has a figure of its own (the type-2 ROC of each response side): give --models meta-d "
                  "alone for a figure"},
        UsageCase{"MetaDOnePanel",
                  {"--figure-dir", "d", "--figure-format", "svg", "--models", "meta-d", "--figure-panels", "roc"},
                  "--figure-panels chooses between ROC and z-ROC: the meta-d figure draws both response sides"},
        UsageCase{"DpiOfAnSvg", {"--figure", "f.svg", "--figure-dpi", "600"},
                  "--figure-dpi needs a PNG figure (--figure FILE.png, or --figure-dir with --figure-format png)"},
        UsageCase{"DpiTooLow", {"--figure", "f.png", "--figure-dpi", "30"},
                  "option '--figure-dpi' needs a resolution from 72 to 1200, not '30'"},
        UsageCase{"DpiTooHigh", {"--figure", "f.png", "--figure-dpi", "2400"},
                  "option '--figure-dpi' needs a whole number from 1 to 1200, not '2400'"},
        UsageCase{"UnknownPanels", {"--figure", "f.svg", "--figure-panels", "left"},
                  "unknown figure panels 'left' (known: roc, zroc, both)"},
        UsageCase{"LettersWithoutFigure", {"--figure-data", "f.csv", "--figure-letters"},
                  "--figure-panels and --figure-letters need --figure or --figure-dir"},
        UsageCase{"OnePanelTooSmall", {"--figure", "f.svg", "--figure-panels", "roc", "--figure-size", "5x8"},
                  "the figure size 5x8 cm leaves the panels less than 4 cm square: make it at least 5.7x5.5 cm"},
        UsageCase{"SummaryWithFigure", {"--summary", "s.csv", "--figure", "f.svg"},
                  "--summary takes no other option than the data files"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// uv,ev writes the same files as no --models, byte for byte. dpsd and mixture draw their own
// curves with AIC in the legend, the band follows the first model chosen, and no uv curve appears.
TEST_F(CliFigure, ChosenModelsDrawTheirCurvesAndTheDefaultModelsTheFigureAsAlways) {
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--figure", Path("plain.svg"), "--figure-data", Path("plain.csv"),
                 Example("five-categories.txt")}),
            0)
      << err;
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--models", "uv,ev", "--figure", Path("default.svg"), "--figure-data",
                 Path("default.csv"), Example("five-categories.txt")}),
            0)
      << err;
  EXPECT_EQ(ReadBytes(Path("default.svg")), ReadBytes(Path("plain.svg")));
  EXPECT_EQ(ReadBytes(Path("default.csv")), ReadBytes(Path("plain.csv")));
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--models", "dpsd,mixture", "--figure", Path("m.svg"), "--figure-data",
                 Path("m.csv"), Example("five-categories.txt")}),
            0)
      << err;
  const std::string svg = ReadBytes(Path("m.svg"));
  EXPECT_NE(svg.find(">dpsd fit, AIC = "), std::string::npos);
  EXPECT_NE(svg.find(">mixture fit, AIC = "), std::string::npos);
  EXPECT_EQ(svg.find(">uv fit"), std::string::npos);
  const std::string csv = ReadBytes(Path("m.csv"));
  EXPECT_NE(csv.find("\nroc,dpsd_curve,"), std::string::npos);
  EXPECT_NE(csv.find("\nzroc,mixture_curve,"), std::string::npos);
  EXPECT_NE(csv.find("\nroc,band,"), std::string::npos);  // on dpsd, the first chosen
  EXPECT_EQ(csv.find("uv_curve"), std::string::npos);
  // meta-d draws a type-2 figure: ten categories succeed, and five, an odd count, fail with status
  // 1.
  ASSERT_EQ(Run({"-o", Path("r.txt"), "--models", "meta-d", "--figure", Path("t.svg"), Example("ten-categories.txt")}),
            0)
      << err;
  EXPECT_NE(ReadBytes(Path("t.svg")).find(">Type-2 false-alarm rate<"), std::string::npos);
  // A table with an odd number of categories has no type-2 figure.
  EXPECT_EQ(Run({"-o", Path("r.txt"), "--models", "meta-d", "--figure", Path("odd.svg"), Example("five-categories.txt")}),
            1);
  EXPECT_NE(err.find("meta-d' needs an even number of categories"), std::string::npos) << err;
}

#ifdef MARQUELIN_WITH_PLOT
TEST_F(CliFigure, TheRendererModuleDrawsChosenModelsAndMetaD) {
  // Both a set of chosen models and meta-d go to PNG through the renderer, and only the signature
  // is checked.
  for (const char* models : {"uv,proper,dpsd-uv", "meta-d"}) {
    ASSERT_EQ(Run({"-o", Path("r.txt"), "--models", models, "--figure", Path("f.png"), "--figure-dpi", "100",
                   Example("ten-categories.txt")}),
              0)
        << models << ": " << err;
    EXPECT_EQ(ReadBytes(Path("f.png")).substr(1, 3), "PNG") << models;
  }
}
#endif
