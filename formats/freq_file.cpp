/*
 * Reads and writes the frequency data file: a category count, then one line per category holding a
 * noise and a signal frequency. Writing converts each cell to code page 932 and builds every line
 * before the output file is created. Reading goes through FrequencyFileReader, which buffers the
 * descriptor's bytes, holds one byte of lookahead and counts lines so that errors can name them.
 * LoadFrequencyFile reads and checks the count, then fills state from index 1, optionally noting
 * each cell's line for FrequencyLineOf.
 */
#include "formats/freq_file.h"

#include <cassert>
#include <cerrno>
#include <unistd.h>

#include "common/errors.h"
#include "formats/cp932.h"
#include "formats/input_file.h"
#include "formats/integer_text.h"
#include "formats/io_error.h"
#include "formats/output_file.h"
#include "model/analysis_state.h"

namespace marquelin {

namespace {

// A byte of this value ends the input just as the end of the file does.
constexpr int kEndOfFileMark = 0x1A;
const char* const kWhat = "a frequency data file";

// Control bytes and space, 0 to 32; EOF (-1) is not a separator, so the token loops stop at the
// end of input.
bool isSeparator(int c) { return c >= 0 && c <= 32; }

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSeparator(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isSeparator(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The cell is trimmed before conversion; the refusal's figures carry the category and whether the
// cell is in the signal row.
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

}  // namespace

void WriteFrequencyFile(const std::string& path, int32_t count, const std::vector<FrequencyCells>& cells) {
  // A negative count must come with no cells; it is still written out as it stands.
  assert(cells.size() == static_cast<size_t>(count < 0 ? 0 : count));
  // Every line is built before the file is created, so a refused cell leaves an existing file intact.
  std::vector<std::string> lines;
  lines.push_back(std::to_string(count));
  for (size_t i = 0; i < cells.size(); ++i) {
    // Cells are separated by two spaces, and each line ends in CR LF.
    lines.push_back(cellInFileEncoding(cells[i].noise, "noise", i + 1) + "  " +
                    cellInFileEncoding(cells[i].signal, "signal", i + 1));
  }

  OutputFile file(path);
  for (const std::string& line : lines) file.write(line + "\r\n");
  file.commit();
}

FrequencyFileReader::FrequencyFileReader(const std::string& path)
    : fd_(OpenInputFile(path, kFrequencyFileCap, kWhat)) {}

FrequencyFileReader::~FrequencyFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// next_ of -2 means no byte is held; a held byte stays until advance clears it. ended_ is never
// reset, so every call after the end returns EOF. The cap is checked across refills, and next_ is
// cleared before the throw so the byte over the cap is never returned.
int FrequencyFileReader::peek() {
  if (ended_) return EOF;
  if (next_ == -2) {
    if (position_ == filled_ && !refill()) {
      ended_ = true;
      return EOF;
    }
    next_ = static_cast<unsigned char>(buffer_[position_++]);
    if (++bytesRead_ > kFrequencyFileCap) {  // a file that grew while it is read
      next_ = -2;
      throw InputTooLarge(kFrequencyFileCap, kWhat);
    }
    if (next_ == kEndOfFileMark) {
      ended_ = true;
      return EOF;
    }
  }
  return next_;
}

// A read interrupted by a signal is retried; a read of zero bytes reports the end.
bool FrequencyFileReader::refill() {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw IoErrorFromErrno(errno);
    position_ = 0;
    filled_ = static_cast<size_t>(got);
    return got > 0;
  }
}

// At the end this does nothing. A CR counts a line, and an LF counts one only when no CR came
// before it, so "\r\n" counts once, at the CR.
void FrequencyFileReader::advance() {
  const int c = peek();
  if (ended_) return;
  // For messages: CR LF, LF or CR alone ends a line.
  if (c == '\r' || (c == '\n' && lastByte_ != '\r')) ++line_;
  lastByte_ = c;
  next_ = -2;
}

// The line is taken after the separators are skipped, so it is the line the token starts on; the
// token is empty when the input ends first.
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

// An empty token comes from the input ending before the value.
bool FrequencyFileReader::parseToken(const std::string& token, int32_t& value) {
  if (token.empty()) {  // the file ended while skipping: reads as 0
    value = 0;
    return true;
  }
  return TryParseIntegerText(token, value);
}

// For example, the byte 0x82 is shown as \x82; only the first 80 bytes are shown.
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

// The rest of the line is skipped before parsing, but the error still names the line the token
// started on.
int32_t FrequencyFileReader::readCount() {
  const std::string token = readToken();
  const int line = tokenLine_;
  skipLine();
  int32_t count = 0;
  if (!parseToken(token, count)) notANumber(token, line);
  return count;
}

// Both tokens are read before either is parsed, and the noise cell's error is raised first.
std::pair<int32_t, int32_t> FrequencyFileReader::readCategory() {
  const std::string noiseToken = readToken();
  noiseLine_ = tokenLine_;
  const std::string signalToken = readToken();
  signalLine_ = tokenLine_;
  skipLine();
  int32_t noise = 0;
  int32_t signal = 0;
  if (!parseToken(noiseToken, noise)) notANumber(noiseToken, noiseLine_);
  if (!parseToken(signalToken, signal)) notANumber(signalToken, signalLine_);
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

// Categories fill indices 1 to count of NFreq and SFreq; lines is cleared before any of its
// entries are recorded.
void LoadFrequencyFile(const std::string& path, TAnalysisState& state, FrequencyLines* lines) {
  FrequencyFileReader reader(path);
  const int32_t count = reader.readCount();
  CheckFileCategoryCount(count);
  state.CategoryCount = count;
  if (lines) {
    *lines = FrequencyLines{};
    lines->noise.reserve(static_cast<size_t>(count));
    lines->signal.reserve(static_cast<size_t>(count));
  }
  for (int32_t i = 1; i <= count; ++i) {
    const auto [noise, signal] = reader.readCategory();
    state.NFreq[i] = noise;
    state.SFreq[i] = signal;
    if (lines) {
      lines->noise.push_back(reader.noiseLine());
      lines->signal.push_back(reader.signalLine());
    }
  }
}

// The category is 1-based: category 3 of the signal row gives lines.signal[2]. An empty string
// means the line cannot be named.
std::string FrequencyLineOf(const FrequencyLines& lines, const DataRefused& refused) {
  if (refused.reason() != DataRefused::Reason::NegativeFrequency) return "";
  const RefusedFigures& f = refused.figures();
  const std::vector<int>& row = f.signalRow ? lines.signal : lines.noise;
  if (f.category < 1 || static_cast<size_t>(f.category) > row.size()) return "";
  return "line " + std::to_string(row[static_cast<size_t>(f.category - 1)]);
}

}  // namespace marquelin
