#include "formats/freq_file.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"
#include "formats/cp932.h"
#include "formats/integer_text.h"
#include "formats/io_error.h"
#include "model/analysis_state.h"

namespace marquelin {

namespace {

constexpr int kEndOfFileMark = 0x1A;

bool isSeparator(int c) { return c >= 0 && c <= 32; }

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSeparator(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isSeparator(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string cellInFileEncoding(const std::string& text, const char* row, size_t category) {
  std::optional<std::string> converted = Utf8ToCp932(trimmed(text));
  if (!converted) {
    throw DataRefused(DataRefused::Reason::CellNotStorable,
                      "The " + std::string(row) + " cell of category " + std::to_string(category) + " ('" + text +
                          "') holds a character that a frequency data file (code page 932) cannot store",
                      {0, static_cast<int>(category), std::string(row) == "signal", text});
  }
  return *converted;
}

// Unbuffered, so that every line before a failing one is in the file.
void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoErrorFromErrno(errno);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void WriteFrequencyFile(const std::string& path, int32_t count, const std::vector<FrequencyCells>& cells) {
  assert(cells.size() == static_cast<size_t>(count < 0 ? 0 : count));
  // Every line is built before the file is created, so a refused cell leaves an existing file intact.
  std::vector<std::string> lines;
  lines.push_back(std::to_string(count));
  for (size_t i = 0; i < cells.size(); ++i) {
    lines.push_back(cellInFileEncoding(cells[i].noise, "noise", i + 1) + "  " +
                    cellInFileEncoding(cells[i].signal, "signal", i + 1));
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoErrorFromOpen(errno, path);
  try {
    for (const std::string& line : lines) writeAll(fd, line + "\r\n");
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw IoErrorFromErrno(errno);
}

FrequencyFileReader::FrequencyFileReader(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw IoErrorFromOpen(errno, path);
  // A folder opens for reading here; refuse it now, as the system the format comes from does.
  struct stat info {};
  if (::fstat(::fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
    const int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    std::fclose(file_);
    file_ = nullptr;
    throw IoErrorFromErrno(err);
  }
}

FrequencyFileReader::~FrequencyFileReader() {
  if (file_) std::fclose(file_);
}

int FrequencyFileReader::peek() {
  if (ended_) return EOF;
  if (next_ == -2) {
    next_ = std::getc(file_);
    if (next_ == EOF && std::ferror(file_)) {
      const int err = errno;
      next_ = -2;
      throw IoErrorFromErrno(err);
    }
    if (next_ == EOF || next_ == kEndOfFileMark) {
      ended_ = true;
      return EOF;
    }
  }
  return next_;
}

void FrequencyFileReader::advance() {
  peek();
  if (ended_) return;
  if (next_ == '\n') ++line_;
  next_ = -2;
}

std::string FrequencyFileReader::readToken() {
  while (isSeparator(peek())) advance();
  tokenLine_ = line_;
  std::string token;
  for (int c = peek(); c != EOF && !isSeparator(c); c = peek()) {
    token += static_cast<char>(c);
    advance();
  }
  return token;
}

void FrequencyFileReader::skipLine() {
  for (int c = peek(); c != EOF; c = peek()) {
    advance();
    if (c == '\n') return;
  }
}

bool FrequencyFileReader::parseToken(const std::string& token, int32_t& value) {
  if (token.empty()) {  // the file ended while skipping: reads as 0
    value = 0;
    return true;
  }
  return TryParseIntegerText(token, value);
}

void FrequencyFileReader::notANumber(const std::string& token, int line) const {
  // Bytes other than printable ASCII are escaped, and a long token is cut.
  std::string shown;
  for (unsigned char c : token.substr(0, 80)) {
    if (c < 32 || c >= 127) {  // control bytes, and code page 932 text a terminal would garble
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (token.size() > 80) shown += "...";
  throw IoError(kIoNotANumber, "line " + std::to_string(line) + ": '" + shown + "' is not integer text");
}

int32_t FrequencyFileReader::readCount() {
  const std::string token = readToken();
  const int line = tokenLine_;
  skipLine();
  int32_t count = 0;
  if (!parseToken(token, count)) notANumber(token, line);
  return count;
}

std::pair<int32_t, int32_t> FrequencyFileReader::readCategory() {
  const std::string noiseToken = readToken();
  const int noiseLine = tokenLine_;
  const std::string signalToken = readToken();
  const int signalLine = tokenLine_;
  skipLine();
  int32_t noise = 0;
  int32_t signal = 0;
  if (!parseToken(noiseToken, noise)) notANumber(noiseToken, noiseLine);
  if (!parseToken(signalToken, signal)) notANumber(signalToken, signalLine);
  return {noise, signal};
}

void CheckFileCategoryCount(int32_t count) {
  if (count < 1 || count > kMaxFittedCategories) {
    throw DataRefused(DataRefused::Reason::FileCategoryCount,
                      "The file gives " + std::to_string(count) + " categories; a frequency data file may give 1 to " +
                          std::to_string(kMaxFittedCategories),
                      {count});
  }
}

void LoadFrequencyFile(const std::string& path, TAnalysisState& state) {
  FrequencyFileReader reader(path);
  const int32_t count = reader.readCount();
  CheckFileCategoryCount(count);
  state.CategoryCount = count;
  for (int32_t i = 1; i <= count; ++i) {
    const auto [noise, signal] = reader.readCategory();
    state.NFreq[i] = noise;
    state.SFreq[i] = signal;
  }
}

}  // namespace marquelin
