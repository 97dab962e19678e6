// What every mode of marquelin-fit shares: the exit statuses, the one style of
// message on standard error ("marquelin-fit: <message>"), the usage error
// that option parsing raises, and writing a whole output file.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "formats/io_error.h"
#include "formats/output_file.h"
#include "model/analysis_state.h"
#include "formats/summary_fits.h"

namespace marquelin::cli {

// The exit statuses, documented in --help and the manual page.
constexpr int kExitSuccess = 0;
constexpr int kExitAnalysisFailed = 1;  // refused data, a fault in a fit, an output that cannot be written
constexpr int kExitUsageOrData = 2;     // a usage error or a data file that cannot be read

constexpr const char* kProgram = "marquelin-fit";

// A command line that cannot be understood.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Writes "marquelin-fit: <message>" and a line end to standard error, with
// control bytes in the message written as \xNN.
void printMessage(const std::string& message);

// The English text of an error: an input or output error by its code ("file
// not found") or its refusal, memory that ran out as such, anything else by
// its own message.
inline std::string englishText(const std::exception& error) { return EnglishErrorText(error); }

// An error that belongs to one file, with its text "<file>: <what went wrong>".
class FileError : public std::runtime_error {
public:
  FileError(const std::string& path, const std::exception& cause) : std::runtime_error(path + ": " + englishText(cause)) {}
  FileError(const std::string& path, const std::string& problem) : std::runtime_error(path + ": " + problem) {}
};

// Runs action; an input or output error it raises becomes a FileError naming path.
template <typename Action>
void onFile(const std::string& path, Action action);

// Whether path ends in suffix (given in lower case), ignoring ASCII case.
bool hasSuffix(const std::string& path, const std::string& suffix);
inline bool isSvgPath(const std::string& path) { return hasSuffix(path, ".svg"); }

// Writes bytes to a file it creates or replaces only once they are all on
// the disk (formats/output_file.h); failures raise IoError like the report's.
void writeFileBytes(const std::string& path, const std::string& bytes, OutputLinks links = OutputLinks::Follow);

// Loads a frequency data file into state; a negative frequency is refused
// here (DataRefused), named with its line. Other refusals wait for the fit.
void loadDataFile(const std::string& path, TAnalysisState& state);

template <typename Action>
void onFile(const std::string& path, Action action) {
  try {
    action();
  } catch (const IoError& error) {
    throw FileError(path, error);
  }
}

}  // namespace marquelin::cli
