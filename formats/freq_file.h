// The frequency data file: a count line, then one line per category with the
// noise text, two blanks and the signal text; CR LF after every line; code
// page 932. The reader works on number tokens (integer text) wherever they
// stand, line ends aside. Failures raise IoError with the system's codes
// (106 for a token that is not integer text, its detail naming the line and
// the token). A write replaces the old file only once the new one is
// complete; a read takes only a regular file of at most 1 MiB
// (formats/input_file.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "model/analysis_state.h"

namespace marquelin {

// The texts of one category's two grid cells (UTF-8), as typed.
struct FrequencyCells {
  std::string noise;
  std::string signal;
};

// Creates (or empties) the file and writes the count line and one line per
// category: trimmed noise text, two blanks, trimmed signal text. cells holds
// categories 1..count (none when count < 1). A cell text that code page 932
// cannot represent is refused with DataRefused before the file is touched.
// Otherwise failures raise IoError and leave an existing file untouched.
void WriteFrequencyFile(const std::string& path, int32_t count, const std::vector<FrequencyCells>& cells);

// Reads a frequency data file token by token. A byte 0x1A ends the file; the
// end of the file where a token should begin reads as 0, without an error.
class FrequencyFileReader {
public:
  // Opens the file; IoError when it cannot be opened, is a folder, is no
  // regular file or exceeds the cap (InputRefused for the last two).
  explicit FrequencyFileReader(const std::string& path);
  ~FrequencyFileReader();
  FrequencyFileReader(const FrequencyFileReader&) = delete;
  FrequencyFileReader& operator=(const FrequencyFileReader&) = delete;

  // The count token; the rest of its line is skipped. IoError(106) when the
  // token is not integer text, IoError on a read failure.
  int32_t readCount();
  // The noise and the signal token; the rest of the line is skipped before a
  // token that is not integer text raises IoError(106), so a bad category
  // always leaves the reader at the start of the next line.
  std::pair<int32_t, int32_t> readCategory();
  // The lines (from 1) on which the last category's noise and signal tokens began.
  int noiseLine() const { return noiseLine_; }
  int signalLine() const { return signalLine_; }

private:
  int peek();     // next byte, or EOF (also after a 0x1A)
  bool refill();  // the next block of the file into buffer_; false at its end
  void advance();
  std::string readToken();  // empty when the file ends before a token begins
  void skipLine();          // up to and including the next LF
  bool parseToken(const std::string& token, int32_t& value);
  [[noreturn]] void notANumber(const std::string& token, int line) const;

  int fd_ = -1;
  char buffer_[4096];   // the block being read, read() at a time
  size_t position_ = 0;  // the next unread byte of buffer_
  size_t filled_ = 0;    // bytes of buffer_ that hold the file
  int next_ = -2;      // the byte peek() has looked at; -2: none looked at yet
  bool ended_ = false;  // end of file or 0x1A reached
  uint64_t bytesRead_ = 0;
  int line_ = 1;       // the line of the next byte
  int lastByte_ = -1;  // the byte advanced over last
  int tokenLine_ = 1;  // the line on which the last token began
  int noiseLine_ = 0, signalLine_ = 0;
};

// Refuses (DataRefused) a count that a file may not set: below 1 there is no
// category to show, above 24 the estimation cannot fit the categories.
void CheckFileCategoryCount(int32_t count);

// The lines on which each category's tokens began, categories 1..N at 0..N-1.
struct FrequencyLines {
  std::vector<int> noise;
  std::vector<int> signal;
};

// Reads a whole frequency data file into the count and frequencies of state,
// as a program without the grid does: the count is checked before anything
// is stored. IoError for a file that cannot be read or a token that is not
// integer text; DataRefused for a count outside 1..24. lines, when given,
// receives where each frequency stood.
void LoadFrequencyFile(const std::string& path, TAnalysisState& state, FrequencyLines* lines = nullptr);

// "line L" for a refusal that names one frequency of the file (a negative
// one); empty for any other.
std::string FrequencyLineOf(const FrequencyLines& lines, const DataRefused& refused);

}  // namespace marquelin
