// Output files: the old file stays whole until the new one is complete, on a
// full disk and when the writer is abandoned; links, permissions and streams.
#include "formats/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "formats/io_error.h"
#include "small_tmpfs.h"
#include "test_files.h"

namespace marquelin {
namespace {

using marquelin::testing::ReadBytes;
using marquelin::testing::SmallTmpfs;
using marquelin::testing::TempDir;
using marquelin::testing::WriteBytes;
namespace fs = std::filesystem;

// The names in a folder, sorted and joined by blanks.
std::string Listing(const std::string& folder) {
  // A std::set sorts the names and drops repeats, so the listing does not depend on the order the
  // directory iterator yields them in.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

// Returns the code of an IoError thrown by the action, or 0 when the action returns normally; any
// other exception passes through to the test.
int IoCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoError& e) {
    return e.code();
  }
  return 0;
}

class OutputFileTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string folder() const { return fs::path(dir.file("x")).parent_path().string(); }
};

TEST_F(OutputFileTest, ReplacesTheOldFileWithTheWholeNewOneAndKeepsItsPermissions) {
  const std::string path = dir.file("report.txt");
  WriteBytes(path, "old");
  // Setting 0640 on the old file lets the last checks show that the replacement carries over the
  // old file's permission bits.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  WriteOutputFile(path, std::string(200000, 'n'));  // more than one buffer's worth
  EXPECT_EQ(ReadBytes(path), std::string(200000, 'n'));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Only report.txt remains, so nothing written on the way to the replacement is left in the
  // folder.
  EXPECT_EQ(Listing(folder()), "report.txt");
}

TEST_F(OutputFileTest, ANewFileGetsTheModeTheUmaskLeaves) {
  // Umask 027 removes group write and every bit for others, so a file created with mode 0666 gets
  // 0666 & ~027 = 0640, the mode checked below; the old mask is put back before the checks.
  const mode_t old = ::umask(027);
  WriteOutputFile(dir.file("new.txt"), "x");
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("new.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(OutputFileTest, AnAbandonedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir.file("report.txt");
  WriteBytes(path, "good old report");
  {
    // The file is written to but never committed; leaving the block destroys it, and the checks
    // after the block show the pending bytes are dropped.
    OutputFile file(path);
    file.write(std::string(100000, 'x'));
    EXPECT_EQ(ReadBytes(path), "good old report");  // nothing reaches the name before the commit
  }
  EXPECT_EQ(ReadBytes(path), "good old report");
  EXPECT_EQ(Listing(folder()), "report.txt");
  {
    OutputFile file(dir.file("new.txt"));
    file.write("half");
  }
  EXPECT_EQ(Listing(folder()), "report.txt");  // a failed new file is not left behind, empty or not
}

TEST_F(OutputFileTest, OnAFullDiskTheOldFileStaysWholeAndNoTemporaryFileIsLeft) {
  SmallTmpfs disk;
  // When the small filesystem cannot be mounted, the test is skipped with the reason it reports.
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string path = disk.file("summary.csv");
  WriteOutputFile(path, "a good summary\n");
  disk.fill();
  EXPECT_EQ(IoCodeOf([&] { WriteOutputFile(path, std::string(100000, 'n')); }), kIoDiskFull);
  EXPECT_EQ(ReadBytes(path), "a good summary\n");
  EXPECT_EQ(IoCodeOf([&] { WriteOutputFile(disk.file("new.csv"), std::string(100000, 'n')); }), kIoDiskFull);
  EXPECT_EQ(disk.listing(), "summary.csv");
}

TEST_F(OutputFileTest, ANameTheUserGaveFollowsItsLinkAndTheLinkStays) {
  fs::create_directory(dir.file("real"));
  WriteBytes(dir.file("real/report.txt"), "old");
  fs::create_symlink("real/report.txt", dir.file("report.txt"));
  WriteOutputFile(dir.file("report.txt"), "new");
  // With no links option the write goes through the link: the link stays and its target gets the
  // new bytes.
  EXPECT_TRUE(fs::is_symlink(dir.file("report.txt")));
  EXPECT_EQ(ReadBytes(dir.file("real/report.txt")), "new");
}

TEST_F(OutputFileTest, AFolderOutputReplacesAPlantedLinkNeverItsTarget) {
  WriteBytes(dir.file("victim.txt"), "precious");
  fs::create_directory(dir.file("figs"));
  fs::create_symlink("../victim.txt", dir.file("figs/P01.csv"));
  // With OutputLinks::Replace a regular file replaces the entry at the name itself, so victim.txt,
  // which the link pointed to, keeps its bytes.
  WriteOutputFile(dir.file("figs/P01.csv"), "figure data", OutputLinks::Replace);
  EXPECT_EQ(ReadBytes(dir.file("victim.txt")), "precious");
  EXPECT_FALSE(fs::is_symlink(dir.file("figs/P01.csv")));
  EXPECT_EQ(ReadBytes(dir.file("figs/P01.csv")), "figure data");
}

TEST_F(OutputFileTest, AStreamIsWrittenDirectlyAndAFolderIsRefused) {
  // Device files are written in place: /dev/null accepts and discards, while /dev/full fails every
  // write for lack of space, which must surface as kIoDiskFull.
  EXPECT_NO_THROW(WriteOutputFile("/dev/null", "discarded"));
  EXPECT_EQ(IoCodeOf([] { WriteOutputFile("/dev/full", "x"); }), kIoDiskFull);
  EXPECT_EQ(IoCodeOf([&] { WriteOutputFile(folder(), "x"); }), kIoAccessDenied);
  EXPECT_EQ(IoCodeOf([&] { WriteOutputFile(dir.file("no/such/folder.txt"), "x"); }), kIoBadPath);
}

TEST_F(OutputFileTest, AFileTheUserMayNotWriteIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string path = dir.file("locked.txt");
  WriteBytes(path, "locked");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The refusal must come even though the folder is writable, where a new file could be renamed
  // over the read-only one.
  EXPECT_EQ(IoCodeOf([&] { WriteOutputFile(path, "new"); }), kIoAccessDenied);
  EXPECT_EQ(ReadBytes(path), "locked");
}

}  // namespace
}  // namespace marquelin
