#include "formats/freq_file.h"

#include <gtest/gtest.h>

#include "test_files.h"

#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/errors.h"
#include "formats/io_error.h"
#include "model/analysis_state.h"

namespace marquelin {
namespace {

using marquelin::testing::ReadBytes;
using marquelin::testing::TempDir;
using marquelin::testing::WriteBytes;

// The error code of what `action` throws; 0 when it throws nothing.
template <typename F>
int IoCodeOf(F action, std::string* message = nullptr) {
  try {
    action();
  } catch (const IoError& e) {
    if (message) *message = e.what();
    return e.code();
  }
  return 0;
}

class FrequencyFileTest : public ::testing::Test {
protected:
  TempDir dir;
};

TEST_F(FrequencyFileTest, WritesTheThreeCategoryExampleByteForByte) {
  const std::string path = dir.file("example.txt");
  WriteFrequencyFile(path, 3, {{"12", "3"}, {"7", "9"}, {"1", "20"}});
  EXPECT_EQ(ReadBytes(path), "3\r\n12  3\r\n7  9\r\n1  20\r\n");
}

TEST_F(FrequencyFileTest, WritesCellsTrimmedButOtherwiseUnchecked) {
  const std::string path = dir.file("cells.txt");
  WriteFrequencyFile(path, 4, {{" \t12\r ", std::string("3\x01", 2)}, {"", "5"}, {"abc", "-0"}, {"１２", "$1F"}});
  // Full-width digits one and two are 0x8250 and 0x8251 in code page 932.
  EXPECT_EQ(ReadBytes(path), "4\r\n12  3\r\n  5\r\nabc  -0\r\n\x82\x50\x82\x51  $1F\r\n");
}

TEST_F(FrequencyFileTest, WritesANegativeOrZeroCountWithoutCategoryLines) {
  const std::string path = dir.file("count.txt");
  WriteFrequencyFile(path, -7, {});
  EXPECT_EQ(ReadBytes(path), "-7\r\n");
  WriteFrequencyFile(path, 0, {});
  EXPECT_EQ(ReadBytes(path), "0\r\n");
}

TEST_F(FrequencyFileTest, ReplacesAnExistingFile) {
  const std::string path = dir.file("old.txt");
  WriteBytes(path, std::string(1000, 'x'));
  WriteFrequencyFile(path, 1, {{"1", "2"}});
  EXPECT_EQ(ReadBytes(path), "1\r\n1  2\r\n");
}

TEST_F(FrequencyFileTest, RefusesACellOutsideCodePage932AndLeavesTheFileAlone) {
  const std::string path = dir.file("kept.txt");
  WriteBytes(path, "2\r\n1  2\r\n3  4\r\n");
  try {
    WriteFrequencyFile(path, 2, {{"1", "2"}, {"3", "4\xF0\x9F\x98\x80"}});
    FAIL() << "no error";
  } catch (const DataRefused& e) {
    EXPECT_STREQ(e.what(),
                 "The signal cell of category 2 ('4\xF0\x9F\x98\x80') holds a character that a frequency data file "
                 "(code page 932) cannot store");
  }
  EXPECT_EQ(ReadBytes(path), "2\r\n1  2\r\n3  4\r\n");
}

TEST_F(FrequencyFileTest, SaveThenLoadGivesBackTheValues) {
  const std::vector<FrequencyCells> cells = {{"120", "0"}, {"-3", "2147483647"}, {"$1F", " 7"}, {"0x0a", "-2147483648"}};
  const std::string path = dir.file("roundtrip.txt");
  WriteFrequencyFile(path, 4, cells);
  FrequencyFileReader reader(path);
  EXPECT_EQ(reader.readCount(), 4);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{120, 0}, {-3, 2147483647}, {31, 7}, {10, INT32_MIN}};
  for (const auto& pair : expected) EXPECT_EQ(reader.readCategory(), pair);
}

struct ReaderCase {
  const char* name;
  std::string content;
  std::optional<int32_t> count;  // nullopt: the count token is refused (106)
  std::vector<std::optional<std::pair<int32_t, int32_t>>> categories;  // nullopt: refused (106)
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class FrequencyFileReaderTest : public ::testing::TestWithParam<ReaderCase> {
protected:
  TempDir dir;
};

TEST_P(FrequencyFileReaderTest, ReadsTheTokensAsTheRulesSay) {
  const ReaderCase& c = GetParam();
  const std::string path = dir.file("in.txt");
  WriteBytes(path, c.content);
  FrequencyFileReader reader(path);
  if (!c.count) {
    std::string message;
    EXPECT_EQ(IoCodeOf([&] { reader.readCount(); }, &message), kIoNotANumber);
    EXPECT_EQ(message, "入力値が数値ではありません");
    return;
  }
  EXPECT_EQ(reader.readCount(), *c.count);
  for (size_t i = 0; i < c.categories.size(); ++i) {
    SCOPED_TRACE("category " + std::to_string(i + 1));
    if (c.categories[i]) {
      EXPECT_EQ(reader.readCategory(), *c.categories[i]);
    } else {
      EXPECT_EQ(IoCodeOf([&] { reader.readCategory(); }), kIoNotANumber);
    }
  }
}

using P = std::pair<int32_t, int32_t>;
using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Files, FrequencyFileReaderTest,
    ::testing::Values(
        ReaderCase{"Example", "3\r\n12  3\r\n7  9\r\n1  20\r\n", 3, {P{12, 3}, P{7, 9}, P{1, 20}}},
        ReaderCase{"LfOnly", "2\n4 5\n6 7\n", 2, {P{4, 5}, P{6, 7}}},
        // The line "  9" lost its noise value: 9 moves to noise, the next line's first number to signal.
        ReaderCase{"EmptyNoiseCellShiftsCategories",
                   "3\r\n12  3\r\n  9\r\n1  20\r\n5  6\r\n",
                   3,
                   {P{12, 3}, P{9, 1}, P{5, 6}}},
        ReaderCase{"OneNumberPerLineReadsInPairs", "3\r\n12\r\n3\r\n7\r\n9\r\n1\r\n20\r\n", 3,
                   {P{12, 3}, P{7, 9}, P{1, 20}}},
        ReaderCase{"TrailingTextAndLinesIgnored", "2 categories\r\n12  3 note\r\n7  9 x y\r\nrubbish\r\n", 2,
                   {P{12, 3}, P{7, 9}}},
        ReaderCase{"EarlyEndReadsZeros", "3\r\n12  3\r\n7", 3, {P{12, 3}, P{7, 0}, P{0, 0}}},
        ReaderCase{"EmptyFileGivesCountZero", "", 0, {P{0, 0}}},
        ReaderCase{"OnlyBlanksAndLineEnds", " \r\n\r\n\t\r\n", 0, {}},
        ReaderCase{"LastTokenWithoutLineEnd", "1\r\n4  5", 1, {P{4, 5}}},
        ReaderCase{"ControlCharactersSeparate", "2\t\r\n\x01 12\t3\r\n\x0b\x00" "7 9\r\n"s, 2,
                   {P{12, 3}, P{7, 9}}},
        ReaderCase{"HexTokens", "$3\r\n$1F  x0A\r\n0X10  -$1\r\n+5  007\r\n", 3, {P{31, 10}, P{16, -1}, P{5, 7}}},
        ReaderCase{"ByteOrderMarkRefusedAtTheCount", "\xEF\xBB\xBF" "3\r\n12  3\r\n", std::nullopt, {}},
        ReaderCase{"WordRefusedAtTheCount", "three\r\n", std::nullopt, {}},
        // 0x1A ends the file even inside a token, and nothing after it is read.
        ReaderCase{"EndOfFileMarkInTheMiddle", "3\r\n12  3\r\n7\x1A  9\r\n1  20\r\n", 3,
                   {P{12, 3}, P{7, 0}, P{0, 0}}},
        ReaderCase{"EndOfFileMarkBeforeAToken", "2\r\n12  3\r\n\x1A" "7  9\r\n", 2, {P{12, 3}, P{0, 0}}},
        // Only LF ends a line: after the count the skip runs through the CR to the next LF.
        ReaderCase{"CarriageReturnWithoutLineFeed", "3\r12  3\r\n7  9\r\n1  20\r\n5 6\r\n", 3,
                   {P{7, 9}, P{1, 20}, P{5, 6}}},
        // A bad token is refused only after the whole line was read: the next category starts on the next line.
        ReaderCase{"BadNoiseTokenConsumesItsLine", "3\r\n12  3\r\nab  9 more\r\n1  20\r\n", 3,
                   {P{12, 3}, std::nullopt, P{1, 20}}},
        ReaderCase{"BadSignalTokenConsumesItsLine", "3\r\n12  3\r\n7  9z\r\n1  20\r\n", 3,
                   {P{12, 3}, std::nullopt, P{1, 20}}},
        ReaderCase{"TokenOutOfRange", "2\r\n2147483648  1\r\n1  -2147483648\r\n", 2,
                   {std::nullopt, P{1, INT32_MIN}}},
        ReaderCase{"NonAsciiToken", "1\r\n\x82\x50\x82\x51  3\r\n", 1, {std::nullopt}},
        // The file is read in blocks of 4096 bytes: a token, a skipped line and
        // the end mark each meet a block's end.
        ReaderCase{"TokenAcrossABlockEnd", "2\r\n" + std::string(4091, ' ') + "123  45\r\n6  7\r\n", 2,
                   {P{123, 45}, P{6, 7}}},
        ReaderCase{"SkippedLineAcrossABlockEnd", "2 " + std::string(8189, 'x') + "\r\n9  8\r\n1  2\r\n", 2,
                   {P{9, 8}, P{1, 2}}},
        ReaderCase{"EndOfFileMarkOpensABlock", "1\r\n" + std::string(4093, ' ') + "\x1A" "5  6\r\n", 1, {P{0, 0}}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST_F(FrequencyFileTest, AMissingFileFailsWithCode2) {
  std::string message;
  EXPECT_EQ(IoCodeOf([&] { FrequencyFileReader reader(dir.file("missing.txt")); }, &message), kIoFileNotFound);
  EXPECT_EQ(message, "ファイルが見つかりません");
}

// A name in a folder that does not exist is a bad path, for reading and writing alike.
TEST_F(FrequencyFileTest, ANameInAMissingFolderFailsWithCode3) {
  std::string message;
  EXPECT_EQ(IoCodeOf([&] { FrequencyFileReader reader(dir.file("no/such.txt")); }, &message), kIoBadPath);
  EXPECT_EQ(message, "ファイル名の指定が間違っています");
  EXPECT_EQ(IoCodeOf([&] { WriteFrequencyFile(dir.file("no/such/dir.txt"), 1, {{"1", "2"}}); }), kIoBadPath);
}

TEST_F(FrequencyFileTest, AFolderGivenAsTheFileFailsWithCode5) {
  std::string message;
  EXPECT_EQ(IoCodeOf([&] { FrequencyFileReader reader(dir.file("")); }, &message), kIoAccessDenied);
  EXPECT_EQ(message, "ファイルへのアクセスが拒否されました");
}

TEST_F(FrequencyFileTest, WriteFailuresCarryTheSystemCodes) {
  WriteBytes(dir.file("plain"), "x");
  std::string message;
  EXPECT_EQ(IoCodeOf([&] { WriteFrequencyFile(dir.file("plain/under-a-file.txt"), 1, {{"1", "2"}}); }), kIoBadPath);
  EXPECT_EQ(IoCodeOf([&] { WriteFrequencyFile(dir.file(""), 1, {{"1", "2"}}); }, &message), kIoAccessDenied);
  EXPECT_EQ(message, "ファイルへのアクセスが拒否されました");
  // /dev/full accepts the open and refuses every write with "no space left".
  EXPECT_EQ(IoCodeOf([&] { WriteFrequencyFile("/dev/full", 1, {{"1", "2"}}); }, &message), kIoDiskFull);
  EXPECT_EQ(message, "ディスクがいっぱいです");
}

// Whatever the name leads to, a load answers at once: a device or a pipe
// without a writer is refused before a byte is read, and so is a file above
// the cap (a sparse one here, read as blanks up to its end otherwise).
TEST_F(FrequencyFileTest, WhatIsNoRegularFileOrExceedsTheCapIsRefusedBeforeReading) {
  ::alarm(30);  // a read that never ends fails the test instead of hanging it
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string huge = dir.file("huge.txt");
  WriteBytes(huge, "2\r\n1  2\r\n3  4\r\n");
  std::filesystem::resize_file(huge, uint64_t{1} << 30);
  const std::string overCap = dir.file("over.txt");
  WriteBytes(overCap, "2\r\n1  2\r\n3  4\r\n" + std::string((1 << 20) - 14, ' '));
  const std::string atCap = dir.file("at.txt");
  WriteBytes(atCap, "2\r\n1  2\r\n3  4\r\n" + std::string((1 << 20) - 15, ' '));
  ASSERT_EQ(std::filesystem::file_size(atCap), uint64_t{1} << 20);

  const struct {
    std::string path;
    int code;
    std::string message;
  } cases[] = {{"/dev/zero", kIoBadPath, "ファイル名の指定が間違っています"},
               {dir.file("fifo"), kIoBadPath, "ファイル名の指定が間違っています"},
               {huge, 27, "I/O エラー (27)"},
               {overCap, 27, "I/O エラー (27)"}};
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(IoCodeOf([&] { FrequencyFileReader reader(c.path); }, &message), c.code) << c.path;
    EXPECT_EQ(message, c.message) << c.path;
  }
  TAnalysisState state;
  LoadFrequencyFile(atCap, state);
  EXPECT_EQ(state.CategoryCount, 2);
  EXPECT_EQ(state.SFreq[2], 4);
  ::alarm(0);
}

TEST_F(FrequencyFileTest, LoadingTellsTheLineOfEachFrequency) {
  WriteBytes(dir.file("lines.txt"), "3\r\n\r\n12\r\n3\r\n7  9\n1\r20  x\r\n");
  TAnalysisState state;
  FrequencyLines lines;
  LoadFrequencyFile(dir.file("lines.txt"), state, &lines);
  // CR LF, LF and CR alone each end one line.
  EXPECT_EQ(lines.noise, (std::vector<int>{3, 5, 6}));
  EXPECT_EQ(lines.signal, (std::vector<int>{4, 5, 7}));
  const DataRefused negative(DataRefused::Reason::NegativeFrequency, "", {-3, 2, true, {}});
  EXPECT_EQ(FrequencyLineOf(lines, negative), "line 5");
}

struct CountCase {
  int32_t count;
  const char* message;  // nullptr: accepted
};

class FileCategoryCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(FileCategoryCountTest, AcceptsOneToTwentyFour) {
  const CountCase& c = GetParam();
  if (!c.message) {
    EXPECT_NO_THROW(CheckFileCategoryCount(c.count));
    return;
  }
  try {
    CheckFileCategoryCount(c.count);
    FAIL() << "no error";
  } catch (const DataRefused& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FileCategoryCountTest,
    ::testing::Values(CountCase{1, nullptr}, CountCase{2, nullptr}, CountCase{24, nullptr},
                      CountCase{0, "The file gives 0 categories; a frequency data file may give 1 to 24"},
                      CountCase{-3, "The file gives -3 categories; a frequency data file may give 1 to 24"},
                      CountCase{25, "The file gives 25 categories; a frequency data file may give 1 to 24"},
                      CountCase{101, "The file gives 101 categories; a frequency data file may give 1 to 24"}));

}  // namespace
}  // namespace marquelin
