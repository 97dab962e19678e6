#include "cli/cli_support.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>

#include "formats/freq_file.h"
#include "formats/input_file.h"
#include "formats/io_error.h"
#include "formats/message_text.h"
#include "model/estimation.h"

namespace marquelin::cli {

void printMessage(const std::string& message) {
  const std::string line = std::string(kProgram) + ": " + EscapeControlBytes(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string englishText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "memory ran out";
  if (const auto* refused = dynamic_cast<const InputRefused*>(&error)) return refused->english();
  const auto* io = dynamic_cast<const IoError*>(&error);
  if (!io) return error.what();
  switch (io->code()) {
    case kIoFileNotFound: return "file not found";
    case kIoBadPath: return "invalid path or file name";
    case kIoTooManyOpenFiles: return "too many open files";
    case kIoAccessDenied: return "access denied";
    case kIoDiskFull: return "disk full";
    case kIoNotANumber: return io->detail().empty() ? "a number is not integer text" : io->detail();
    default: return "I/O error " + std::to_string(io->code());
  }
}

bool hasSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = path[path.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

void writeFileBytes(const std::string& path, const std::string& bytes, OutputLinks links) {
  WriteOutputFile(path, bytes, links);
}

void loadDataFile(const std::string& path, TAnalysisState& state) {
  FrequencyLines lines;
  LoadFrequencyFile(path, state, &lines);
  try {
    CheckEstimationData(state);
  } catch (const DataRefused& refused) {
    const std::string line = FrequencyLineOf(lines, refused);
    if (!line.empty()) throw DataRefused(refused.reason(), line + ": " + refused.what(), refused.figures());
  }
}

}  // namespace marquelin::cli
