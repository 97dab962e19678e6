#include "cli/cli_support.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "formats/io_error.h"

namespace marquelin::cli {

void printMessage(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

bool hasSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = path[path.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw IoErrorFromOpen(errno, path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw IoErrorFromErrno(writeError);
  if (!closed) throw IoErrorFromErrno(errno);
}

}  // namespace marquelin::cli
