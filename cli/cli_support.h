// What every mode of marquelin-fit shares: the exit statuses, the one style of
// message on standard error ("marquelin-fit: <message>"), the usage error
// that option parsing raises, and writing a whole output file.
#pragma once

#include <stdexcept>
#include <string>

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

// Writes "marquelin-fit: <message>" and a line end to standard error.
void printMessage(const std::string& message);

// Whether path ends in suffix (given in lower case), ignoring ASCII case.
bool hasSuffix(const std::string& path, const std::string& suffix);
inline bool isSvgPath(const std::string& path) { return hasSuffix(path, ".svg"); }

// Writes bytes to a file it creates or replaces; failures raise IoError like
// the report's.
void writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace marquelin::cli
