// marquelin-fit's files, run as a user would and then on purpose: no output
// replaces an input, an output is the whole new file or the untouched old one
// (on a full disk, under an ending signal), reads of what is no file end at
// once, a figure folder is never left, and data bytes keep every output well
// formed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run_fixture.h"
#include "small_tmpfs.h"

namespace {

using marquelin::testing::CliRunTest;
using marquelin::testing::ReadBytes;
using marquelin::testing::RunProgram;
using marquelin::testing::SmallTmpfs;
using marquelin::testing::WriteBytes;
namespace fs = std::filesystem;

const std::string kData = "3\r\n12  3\r\n7  9\r\n1  20\r\n";

class CliFiles : public CliRunTest {
protected:
  CliFiles() : CliRunTest("marquelin-files") {}
  std::string write(const std::string& name, const std::string& bytes) {
    WriteBytes(Path(name), bytes);
    return Path(name);
  }
  // The names in the test's folder that are not the given ones (temporary files left behind).
  std::vector<std::string> strays(const std::string& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind(".", 0) == 0) found.push_back(entry.path().string());
    return found;
  }
};

// {d} is the data file a.txt, {e} a second one b.txt, {t} a study table.
struct InputOutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const InputOutputCase& c, std::ostream* os) { *os << c.name; }

class CliInputAsOutput : public CliFiles, public ::testing::WithParamInterface<InputOutputCase> {};

TEST_P(CliInputAsOutput, IsRefusedNamingBothAndNothingIsWritten) {
  const InputOutputCase& c = GetParam();
  const std::string d = write("a.txt", kData), e = write("b.txt", kData);
  const std::string t = write("t.csv", "stimulus,rating\nn,1\ns,2\n");
  fs::create_symlink(d, Path("link.txt"));
  fs::create_hard_link(d, Path("hard.svg"));
  auto expand = [&](std::string text) {
    for (const auto& [key, value] : {std::pair{"{d}", d}, {"{e}", e}, {"{t}", t}, {"{link}", Path("link.txt")},
                                     {"{hard}", Path("hard.svg")}})
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::string(key).size(), value);
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(expand(arg));
  EXPECT_EQ(Run(args), 2);
  EXPECT_EQ(err, "marquelin-fit: " + expand(c.message) + "\n");
  EXPECT_EQ(ReadBytes(d), kData);
  EXPECT_EQ(ReadBytes(t), "stimulus,rating\nn,1\ns,2\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliInputAsOutput,
    ::testing::Values(
        InputOutputCase{"ReportOverItsData", {"-o", "{d}", "{d}"}, "{d}: this output is the input file {d}; choose another name"},
        InputOutputCase{"ReportThroughALink", {"-o", "{link}", "{d}"},
                        "{link}: this output is the input file {d}; choose another name"},
        InputOutputCase{"PlotUnderAnotherNameOfTheSameFile", {"--plot", "{hard}", "{d}"},
                        "{hard}: this output is the input file {d}; choose another name"},
        InputOutputCase{"FigureDataOverItsData", {"--figure-data", "{d}", "{d}"},
                        "{d}: this output is the input file {d}; choose another name"},
        InputOutputCase{"SummaryOverTheTable", {"--table", "{t}", "--summary", "{t}"},
                        "{t}: this output is the input file {t}; choose another name"},
        InputOutputCase{"SummaryNameForgotten", {"--summary", "{d}", "{e}"},
                        "{d}: the summary would replace this frequency data file (give the summary's name after "
                        "--summary, or --force to replace the file)"}),
    [](const ::testing::TestParamInfo<InputOutputCase>& info) { return std::string(info.param.name); });

TEST_F(CliFiles, ForceLetsASummaryReplaceAFileThatReadsAsData) {
  const std::string d = write("a.txt", kData), e = write("b.txt", kData);
  ASSERT_EQ(Run({"--summary", d, "--force", "--quiet", e}), 0) << err;
  EXPECT_EQ(ReadBytes(d).rfind("file,model,status,", 0), 0u);
}

TEST_F(CliFiles, OnAFullDiskTheOldReportAndSummaryStayWhole) {
  SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string d = write("a.txt", kData);
  const std::string report = disk.file("report.txt"), summary = disk.file("summary.csv");
  ASSERT_EQ(Run({"-o", report, d}), 0) << err;
  ASSERT_EQ(Run({"--quiet", "--summary", summary, d}), 0) << err;
  const std::string goodReport = ReadBytes(report), goodSummary = ReadBytes(summary);
  disk.fill();
  // A longer report: ten categories.
  EXPECT_EQ(Run({"-o", report, Example("ten-categories.txt")}), 1);
  EXPECT_EQ(err, "marquelin-fit: " + report + ": disk full\n");
  EXPECT_EQ(Run({"--quiet", "--summary", summary, d, d, d}), 1);
  EXPECT_EQ(err, "marquelin-fit: " + summary + ": disk full\n");
  EXPECT_EQ(ReadBytes(report), goodReport);
  EXPECT_EQ(ReadBytes(summary), goodSummary);
  EXPECT_EQ(Run({"-o", disk.file("new.txt"), Example("ten-categories.txt")}), 1);
  EXPECT_EQ(disk.listing(), "report.txt summary.csv");  // no empty new report, no temporary file
}

// An ending signal while the report is being written: the old report stays
// and no temporary file is left. The program traces into a pipe nobody
// reads, so it is held in the middle of its fits, its report file open.
class CliSignal : public CliFiles, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignal, DuringTheRunLeavesTheOldReportAndNoTemporaryFile) {
  const int signal = GetParam();
  const std::string folder = Path("out-folder");
  fs::create_directory(folder);
  const std::string report = folder + "/report.txt";
  WriteBytes(report, "the good old report\r\n");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The smallest pipe (one page) fills with the first half of the fits' trace.
  ASSERT_GE(::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string program = MARQUELIN_FIT, data = Example("twenty-four-categories.txt");  // 7.9 kB of trace
  std::vector<std::string> argStrings = {program, "--trace", "-o", report, data};
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);

  // The temporary file appears when the report is begun.
  bool begun = false;
  for (int i = 0; i < 3000 && !begun; ++i) {
    begun = !strays(folder).empty();
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(begun) << "no temporary file beside the report";
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(pipeFds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
  EXPECT_EQ(ReadBytes(report), "the good old report\r\n");
  EXPECT_TRUE(strays(folder).empty()) << strays(folder)[0];
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, CliSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
                         });

// Reads that would never end, or end in running out of memory, are refused
// before a byte is read, naming the file and why.
TEST_F(CliFiles, InputsThatAreNoFileOrTooLargeAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::string huge = write("huge.txt", kData);
  fs::resize_file(huge, (uint64_t{1} << 20) + 1);
  const std::string hugeTable = write("huge.csv", "stimulus,rating\n");
  fs::resize_file(hugeTable, (uint64_t{1} << 30) + 1);
  const std::string device = "not a regular file (a device, a pipe or a socket); only a file can be read as ";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"/dev/zero"}, "/dev/zero: " + device + "a frequency data file"},
      {{Path("fifo")}, Path("fifo") + ": " + device + "a frequency data file"},
      {{huge}, huge + ": the file is larger than 1 MiB, the most a frequency data file may hold"},
      {{"--table", "/dev/zero"}, "/dev/zero: " + device + "a study table"},
      {{"--table", Path("fifo")}, Path("fifo") + ": " + device + "a study table"},
      {{"--table", hugeTable}, hugeTable + ": the file is larger than 1 GiB, the most a study table may hold"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.args.back();
    EXPECT_EQ(err, "marquelin-fit: " + c.message + "\n");
  }
}

TEST_F(CliFiles, AFigureFolderIsNeverLeftAndGroupsThatNameNoFileAreRefused) {
  const std::string victim = write("victim.txt", "precious");
  const std::string figs = Path("figs");
  fs::create_directory(figs);
  fs::create_symlink("../victim.txt", figs + "/P01.csv");
  const std::string table = write("study.csv",
                                  "participant,stimulus,rating\n"
                                  "P01,n,1\nP01,n,2\nP01,s,2\nP01,s,3\nP01,n,3\nP01,s,3\nP01,n,1\nP01,s,2\n"
                                  ".,n,1\n.,s,2\n"
                                  "..,n,1\n..,s,2\n"
                                  ",n,1\n,s,2\n");
  EXPECT_EQ(Run({"--figure-dir", figs, "--figure-format", "svg", "--table", table, "--by", "participant",
                 "--categories", "3"}),
            1);
  EXPECT_EQ(ReadBytes(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(figs + "/P01.csv"));
  EXPECT_EQ(ReadBytes(figs + "/P01.csv").rfind("panel,kind,x,y,", 0), 0u);
  EXPECT_EQ(err, "marquelin-fit: " + table + ": participant=.: line 10: the group's values make the figure name '.', "
                 "which names no file\n"
                 "marquelin-fit: " + table + ": participant=..: line 12: the group's values make the figure name '..', "
                 "which names no file\n"
                 "marquelin-fit: " + table + ": participant=: line 14: the group's values make the figure name '', "
                 "which names no file\n"
                 "marquelin-fit: 3 of 4 groups failed\n");
}

// Bytes of the data in the outputs: a NUL in a group value is escaped in the
// CSV and the message, a value that is not UTF-8 is replaced in the JSON with
// a warning, a huge bad value is cut in the message and the error column.
TEST_F(CliFiles, DataBytesKeepTheSummariesAndMessagesWellFormed) {
  const std::string nul("a\0b", 3), latin1 = "caf\xE9";
  std::string rows = "group,stimulus,rating\n";
  for (const char* row : {",n,1\n", ",s,2\n", ",n,2\n", ",s,1\n", ",s,2\n"}) rows += latin1 + row;
  for (const char* row : {",n,1\n", ",s,2\n", ",x,2\n"}) rows += nul + row;  // a bad stimulus on line 9
  rows += "long,n," + std::string(200, 'z') + "\n";
  const std::string table = write("nul.csv", rows);
  EXPECT_EQ(Run({"--quiet", "--table", table, "--by", "group", "--summary", Path("s.csv")}), 1);
  const std::string csv = ReadBytes(Path("s.csv"));
  EXPECT_EQ(csv.find('\0'), std::string::npos);
  EXPECT_NE(csv.find("\na\\x00b,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("rating '" + std::string(80, 'z') + "…' is not an integer"), std::string::npos);
  EXPECT_EQ(csv.find(std::string(81, 'z')), std::string::npos);
  EXPECT_NE(err.find(table + ": group=a\\x00b: line 9: stimulus 'x' is none of"), std::string::npos) << err;

  EXPECT_EQ(Run({"--quiet", "--table", table, "--by", "group", "--summary", Path("s.json")}), 1);
  EXPECT_NE(err.find(Path("s.json") + ": warning: 1 value is not UTF-8 (the first: 'caf\xEF\xBF\xBD'); the JSON summary "
                                      "writes U+FFFD for each byte that is not\n"),
            std::string::npos)
      << err;
  const std::string json = ReadBytes(Path("s.json"));
  EXPECT_NE(json.find("\"group\": \"caf\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_EQ(json.find("caf\xE9"), std::string::npos);
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's own memory map needs far more address space
#else
constexpr bool kSanitized = false;
#endif

// A study of 400,000 tables run with 200 MB of address space: the run ends
// with a message naming the table, exit status 1, and the old summary stays.
TEST_F(CliFiles, WhenMemoryRunsOutTheRunEndsNamingItsInput) {
  if (kSanitized) GTEST_SKIP() << "address space cannot be limited under the address sanitizer";
  // The table is not held, only its index: a million groups' spans (some 40
  // bytes each) do not fit in 40 MB of address space, which the program
  // itself starts in with room to spare.
  std::string rows = "id,n1,n2,n3,s1,s2,s3\n";
  for (int i = 0; i < 1000000; ++i) rows += "P" + std::to_string(i) + ",3,4,5,5,4,3\n";
  const std::string table = write("study.csv", rows);
  const std::string summary = write("summary.csv", "the old summary\n");
  const auto result = RunProgram("/bin/sh",
                                 {"-c", "ulimit -v 40000 && exec \"$0\" \"$@\"", MARQUELIN_FIT, "--quiet", "--table",
                                  table, "--summary", summary},
                                 Path("out"), Path("err"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marquelin-fit: " + table + ": memory ran out; no output was replaced\n");
  EXPECT_EQ(ReadBytes(summary), "the old summary\n");
}

}  // namespace
