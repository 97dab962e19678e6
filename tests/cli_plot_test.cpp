// marquelin-fit --plot, run as a user would: the PNG it writes is the image
// the result window draws for the same data, it needs no display, a failed
// run or an unwritable file leaves no plot, and without --plot Qt never starts.
#include <gtest/gtest.h>

#include "run_program.h"


#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"
#include "result/roc_plot.h"

namespace {

namespace fs = std::filesystem;
using namespace marquelin;
using marquelin::testing::RunProgram;
using marquelin::testing::RunResult;
using marquelin::testing::TempDir;
using marquelin::testing::WriteBytes;

class CliPlotTest : public ::testing::Test {
protected:
  std::string file(const std::string& name) const { return dir_.file(name); }

  std::string dataFile(const std::string& bytes) {
    const std::string path = file("data.txt");
    WriteBytes(path, bytes);
    return path;
  }

  // Runs the program with args and exactly the environment env (no display).
  RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("PATH=/usr/bin:/bin");
    return RunProgram(MARQUELIN_FIT, args, file("stdout"), file("stderr"), true, env);
  }

private:
  TempDir dir_{"marquelin-plot"};
};

TEST_F(CliPlotTest, PlotIsTheImageTheResultWindowDrawsAndNeedsNoDisplay) {
  const std::string png = file("roc.png");
  // A platform that does not exist here: the program must pick its own.
  const RunResult r = run({"--plot", png, dataFile("4\r\n40  8\r\n30  17\r\n20  25\r\n10  50\r\n")},
                          {"QT_QPA_PLATFORM=xcb"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("\r\nAIC(NE) = ", 0), 0u);

  QImage written(QString::fromStdString(png));
  ASSERT_FALSE(written.isNull());
  ASSERT_EQ(written.size(), QSize(500, 500));

  Analysis = TAnalysisState{};
  Analysis.CategoryCount = 4;
  const int noise[] = {40, 30, 20, 10}, signal[] = {8, 17, 25, 50};
  for (int i = 1; i <= 4; ++i) {
    Analysis.NFreq[i] = noise[i - 1];
    Analysis.SFreq[i] = signal[i - 1];
  }
  DiscardingReportWriter report;
  RunEstimation(report, {});
  EXPECT_TRUE(written.convertToFormat(QImage::Format_RGB32) == RenderRocPlot(Analysis));
  // Category 4's point: (10/100, 50/100) lies at (85, 235); the frame at column 40.
  EXPECT_EQ(written.pixel(85, 235 - 7), qRgb(255, 0, 0));
  EXPECT_EQ(written.pixel(40, 300), qRgb(0, 0, 0));
}

TEST_F(CliPlotTest, WithoutPlotTheReportRunsWithoutStartingQt) {
  const RunResult r = run({dataFile("2\r\n30  12\r\n10  28\r\n")}, {"QT_QPA_PLATFORM=no-such-platform"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(CliPlotTest, FailuresLeaveNoPlot) {
  const struct {
    std::string data;
    std::string plotName;  // inside the test folder, or as given when it starts with '/'
    int status;
    std::string message;
  } cases[] = {
      {"2\r\n0  12\r\n0  28\r\n", "roc.png", 1,
       "marquelin-fit: The noise frequencies add up to 0, so no proportion of noise trials can be computed: "
       "enter the noise trials of each category\n"},
      {"2\r\n30  12\r\n10  28\r\n", "/nonexistent-folder/roc.png", 1, "marquelin-fit: ファイルが見つかりません\n"},
      {"2\r\n30  12\r\n10  28\r\n", "/", 1, "marquelin-fit: ファイルへのアクセスが拒否されました\n"},
  };
  for (const auto& c : cases) {
    const std::string png = c.plotName[0] == '/' ? c.plotName : file(c.plotName);
    const RunResult r = run({"--plot=" + png, dataFile(c.data)});
    EXPECT_EQ(r.status, c.status) << c.plotName;
    EXPECT_EQ(r.err, c.message);
    if (c.plotName[0] != '/') {
      EXPECT_FALSE(fs::exists(png));
    }
  }
}

// The program alone, without its renderer module beside it: the report is
// written, the PNG is refused with a message that says what is missing, and
// an SVG plot still works.
TEST_F(CliPlotTest, AMissingRendererModuleIsAMessageNotACrash) {
  const std::string program = file("marquelin-fit");
  fs::copy_file(MARQUELIN_FIT, program);
  const std::string data = dataFile("2\r\n30  12\r\n10  28\r\n");
  const std::string png = file("roc.png");
  const RunResult r = RunProgram(program, {"--plot", png, data}, file("stdout"), file("stderr"), true,
                                 std::vector<std::string>{"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("\r\nAIC(NE) = ", 0), 0u);
  const std::string expected = "marquelin-fit: " + png +
                               ": PNG needs the renderer module marquelin-renderer.so, which is not in " +
                               fs::path(program).parent_path().string() + ", ";
  EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(SVG plots need no module)\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(png));

  const RunResult svg = RunProgram(program, {"--plot", file("roc.svg"), data}, file("stdout"), file("stderr"));
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_TRUE(fs::exists(file("roc.svg")));
}

TEST_F(CliPlotTest, PlotOptionNeedsAFileName) {
  const std::string data = dataFile("2\r\n30  12\r\n10  28\r\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{data, "--plot"}, "marquelin-fit: option '--plot' needs a file name\n"},
      {{"--plot=", data}, "marquelin-fit: the plot file name is empty\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + "Try 'marquelin-fit --help' for more information.\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  SetExtendedPrecision();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
