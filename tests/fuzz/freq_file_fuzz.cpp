// Fuzz target for the frequency data file reader. The input is the file's
// bytes, handed to the reader through an in-memory file so the reader's own
// opening path is used. The reader's results are checked against a second,
// independent reading of the token rules; data that read whole are written
// back and must read back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "formats/freq_file.h"
#include "formats/integer_text.h"
#include "formats/io_error.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "frequency file: %s\n", what);
  std::abort();
}

// An anonymous in-memory file, reachable by a path.
struct MemoryFile {
  int fd = -1;
  std::string path;
  explicit MemoryFile(const char* name) {
    fd = memfd_create(name, 0);
    if (fd < 0) fail("no memory file");
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void assign(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0) fail("cannot empty the memory file");
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) fail("cannot fill the memory file");
      done += static_cast<size_t>(n);
    }
  }
};

// What a whole read gives: the count, then each category or the first bad one.
struct Reading {
  bool countBad = false;
  int32_t count = 0;
  bool countRefused = false;
  std::vector<std::pair<int32_t, int32_t>> categories;
  int badCategory = 0;  // 1-based; 0 when every category read
};

bool isSeparator(unsigned char c) { return c <= 32; }

Reading referenceReading(std::string_view bytes) {
  const size_t mark = bytes.find('\x1A');
  if (mark != std::string_view::npos) bytes = bytes.substr(0, mark);
  size_t p = 0;
  auto token = [&] {
    while (p < bytes.size() && isSeparator(static_cast<unsigned char>(bytes[p]))) ++p;
    const size_t start = p;
    while (p < bytes.size() && !isSeparator(static_cast<unsigned char>(bytes[p]))) ++p;
    return bytes.substr(start, p - start);
  };
  auto skipLine = [&] {
    while (p < bytes.size())
      if (bytes[p++] == '\n') return;
  };
  auto value = [](std::string_view t, int32_t& v) {
    if (t.empty()) {
      v = 0;
      return true;
    }
    return marquelin::TryParseIntegerText(t, v);
  };
  Reading r;
  const std::string_view countToken = token();
  skipLine();
  if (!value(countToken, r.count)) {
    r.countBad = true;
    return r;
  }
  if (r.count < 1 || r.count > 24) {
    r.countRefused = true;
    return r;
  }
  for (int i = 1; i <= r.count; ++i) {
    const std::string_view noiseToken = token();
    const std::string_view signalToken = token();
    skipLine();
    int32_t noise = 0, signal = 0;
    if (!value(noiseToken, noise) || !value(signalToken, signal)) {
      r.badCategory = i;
      return r;
    }
    r.categories.push_back({noise, signal});
  }
  return r;
}

// The reader as the program's load uses it.
Reading readerReading(const std::string& path) {
  Reading r;
  marquelin::FrequencyFileReader reader(path);
  try {
    r.count = reader.readCount();
  } catch (const marquelin::IoError& e) {
    if (e.code() != marquelin::kIoNotANumber) fail("unexpected error code at the count");
    r.countBad = true;
    return r;
  }
  try {
    marquelin::CheckFileCategoryCount(r.count);
  } catch (const marquelin::DataRefused&) {
    r.countRefused = true;
    return r;
  }
  for (int i = 1; i <= r.count; ++i) {
    try {
      r.categories.push_back(reader.readCategory());
    } catch (const marquelin::IoError& e) {
      if (e.code() != marquelin::kIoNotANumber) fail("unexpected error code at a category");
      r.badCategory = i;
      return r;
    }
  }
  return r;
}

bool same(const Reading& a, const Reading& b) {
  return a.countBad == b.countBad && a.count == b.count && a.countRefused == b.countRefused &&
         a.categories == b.categories && a.badCategory == b.badCategory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input("freq-input");
  static MemoryFile output("freq-output");
  input.assign(data, size);

  const Reading got = readerReading(input.path);
  const Reading expected = referenceReading(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!same(got, expected)) fail("the reader disagrees with the token rules");

  // A file that read whole, written back as plain decimal, reads back the same.
  if (!got.countBad && !got.countRefused && got.badCategory == 0) {
    std::vector<marquelin::FrequencyCells> cells;
    for (const auto& [noise, signal] : got.categories) cells.push_back({std::to_string(noise), std::to_string(signal)});
    marquelin::WriteFrequencyFile(output.path, got.count, cells);
    if (!same(readerReading(output.path), got)) fail("a written file reads back differently");
  }
  return 0;
}
