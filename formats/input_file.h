// Opening an input file so that reading it always ends: only a regular file
// is read (checked on the opened file, which never waits for a writer), and
// only up to a cap far above any real file of its kind. Refusals are IoErrors
// with the system's codes (a folder: access denied; a device, pipe or socket:
// bad path; a file above its cap: "I/O エラー (27)", too large), and carry an
// English sentence naming the cap for the command-line program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "formats/io_error.h"

namespace marquelin {

// The most a frequency data file may hold: its count and 24 lines take under a
// kilobyte, so this leaves room for any notes after the lines.
constexpr uint64_t kFrequencyFileCap = uint64_t{1} << 20;  // 1 MiB
// The most a study table may hold: some 50 million trial rows of a long
// table.
constexpr uint64_t kStudyTableCap = uint64_t{1} << 30;  // 1 GiB

// An input refused before it is read; english() says why, naming the cap.
class InputRefused : public IoError {
public:
  InputRefused(int code, std::string english) : IoError(code), english_(std::move(english)) {}
  const std::string& english() const { return english_; }

private:
  std::string english_;
};

// "1 MiB", "1 GiB", or bytes.
std::string CapText(uint64_t bytes);

// Opens path for reading (blocking reads, close-on-exec) after these checks;
// what names the kind of file in the message ("a frequency data file").
// IoError when it cannot be opened, InputRefused as above.
int OpenInputFile(const std::string& path, uint64_t cap, const std::string& what);

// The whole file, read after OpenInputFile's checks; a file that grows past
// the cap while it is read is refused as well.
std::string ReadInputFile(const std::string& path, uint64_t cap, const std::string& what);

// The refusal of a file found to exceed cap while it is read.
InputRefused InputTooLarge(uint64_t cap, const std::string& what);

}  // namespace marquelin
