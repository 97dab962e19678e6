#include "formats/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marquelin {

std::string CapText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

InputRefused InputTooLarge(uint64_t cap, const std::string& what) {
  return InputRefused(EFBIG, "the file is larger than " + CapText(cap) + ", the most " + what + " may hold");
}

int OpenInputFile(const std::string& path, uint64_t cap, const std::string& what) {
  // Without O_NONBLOCK a pipe with no writer would hold the open for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw IoErrorFromOpen(errno, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    throw IoErrorFromErrno(err);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw IoErrorFromErrno(EISDIR);  // a folder given as a file: access denied, as before
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw InputRefused(kIoBadPath, "not a regular file (a device, a pipe or a socket); only a file can be read as " +
                                       what);
  }
  if (static_cast<uint64_t>(info.st_size) > cap) {
    ::close(fd);
    throw InputTooLarge(cap, what);
  }
  // Of the status flags F_SETFL changes, the open above set O_NONBLOCK alone:
  // clearing them all clears it, without asking for them first.
  ::fcntl(fd, F_SETFL, 0);
  return fd;
}

std::string ReadInputFile(const std::string& path, uint64_t cap, const std::string& what) {
  const int fd = OpenInputFile(path, cap, what);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw IoErrorFromErrno(err);
    }
    if (got == 0) break;
    if (text.size() + static_cast<size_t>(got) > cap) {
      ::close(fd);
      throw InputTooLarge(cap, what);
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace marquelin
