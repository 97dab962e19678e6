#include "formats/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/io_error.h"

namespace marquelin {

namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr size_t kTemporaryNameBase = 128;  // bytes of the target's name kept in the temporary file's name

// The temporary files being written, for the handler of the ending signals:
// it may only read these fixed buffers and call unlink.
constexpr int kSlots = 16;
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
TemporarySlot temporarySlots[kSlots];
std::mutex slotsMutex;  // taken to claim or free a slot, never by the handler

extern "C" void removeTemporariesAndEnd(int signal) {
  for (TemporarySlot& slot : temporarySlots)
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  // End as the signal would have ended the program.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}

// Installed once, for each ending signal still at its default action (an
// ignored signal, as under nohup, or a handler of someone else's stays).
void installSignalCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction cleanup {};
      cleanup.sa_handler = removeTemporariesAndEnd;
      sigemptyset(&cleanup.sa_mask);
      ::sigaction(signal, &cleanup, nullptr);
    }
  });
}

int claimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> lock(slotsMutex);
  for (int i = 0; i < kSlots; ++i) {
    TemporarySlot& slot = temporarySlots[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;  // more at once than the list holds: such a file is not cleaned on a signal
}

void freeSlot(int& slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(slotsMutex);
  temporarySlots[slot].used.store(false, std::memory_order_release);
  slot = -1;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link among the system's special files (/dev/stdout, /proc/self/fd/1)
// stands for a stream, never for a document to replace.
bool isSystemStream(const std::string& path) { return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0; }

// The file a name given by the user stands for: the end of its links.
std::string linkedFile(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string randomSuffix() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::lock_guard<std::mutex> lock(mutex);
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[generator() % (sizeof kLetters - 1)];
  return suffix;
}

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoErrorFromErrno(errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, OutputLinks links) : target_(path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno != ENOENT) throw IoErrorFromOpen(errno, path);
    if (!path.empty() && path.back() == '/') throw IoErrorFromErrno(EISDIR);
  } else {
    struct stat reached = named;
    if (S_ISLNK(named.st_mode) && links == OutputLinks::Follow) {
      if (::stat(path.c_str(), &reached) != 0) reached = named;  // a dangling link: a new file in its place
    }
    if (S_ISDIR(reached.st_mode)) throw IoErrorFromErrno(EISDIR);
    const bool stream = !S_ISREG(reached.st_mode) && !S_ISLNK(reached.st_mode);
    if (links == OutputLinks::Follow && (stream || (S_ISLNK(named.st_mode) && isSystemStream(path)))) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd_ < 0) throw IoErrorFromOpen(errno, path);
      return;
    }
    if (S_ISREG(reached.st_mode)) {
      if (links == OutputLinks::Follow) {
        if (S_ISLNK(named.st_mode)) target_ = linkedFile(path);
        // A file the user may not write is not replaced behind its back.
        if (::access(target_.c_str(), W_OK) != 0 && errno == EACCES) throw IoErrorFromErrno(EACCES);
      }
      keepMode_ = true;
      mode_ = reached.st_mode & 0777;
      owner_ = reached.st_uid;
      group_ = reached.st_gid;
    }
  }

  installSignalCleanup();
  const std::string folder = folderOf(target_);
  const std::string base = baseOf(target_).substr(0, kTemporaryNameBase);
  for (int attempt = 0;; ++attempt) {
    temporary_ = folder + "/." + base + "." + randomSuffix() + ".tmp";
    // The ending signals wait while the file is created and listed, so that
    // none can end the program between the two and leave the file behind.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int err = errno;
    if (fd_ >= 0) slot_ = claimSlot(temporary_);  // only a file of our own is ever removed on a signal
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ >= 0) break;
    if (err != EEXIST || attempt >= 100) {
      temporary_.clear();
      throw IoErrorFromOpen(err, path);
    }
  }
  if (keepMode_) {
    if ((::geteuid() == 0 || owner_ == ::geteuid()) && ::fchown(fd_, owner_, group_) != 0) {
      // Not the owner's group: the new file keeps ours, which is all a user can do.
    }
    if (::fchmod(fd_, mode_) != 0) {
      // The permissions a new file gets stand.
    }
  }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  freeSlot(slot_);
}

void OutputFile::flush() {
  if (fd_ < 0) throw IoError(kIoBadPath);
  writeAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::write(std::string_view bytes) {
  try {
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferBytes) flush();
  } catch (...) {
    discard();
    throw;
  }
}

void OutputFile::commit() {
  try {
    flush();
    if (temporary_.empty()) {
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0) throw IoErrorFromErrno(errno);
      return;
    }
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) throw IoErrorFromErrno(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw IoErrorFromErrno(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw IoErrorFromErrno(errno);
    temporary_.clear();
    freeSlot(slot_);
  } catch (...) {
    discard();
    throw;
  }
  // The rename itself reaches the disk with its folder.
  const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void WriteOutputFile(const std::string& path, std::string_view bytes, OutputLinks links) {
  OutputFile file(path, links);
  file.write(bytes);
  file.commit();
}

}  // namespace marquelin
