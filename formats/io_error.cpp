/*
 * Maps the program's I/O error codes to their messages and POSIX errno values to those codes; an
 * IoError takes its message from its code when it is built, and IoErrorFromOpen turns a missing
 * file into a bad path when its folder is absent.
 */
#include "formats/io_error.h"

#include <cerrno>
#include <sys/stat.h>

namespace marquelin {

IoError::IoError(int code) : MarquelinError(IoErrorMessage(code)), code_(code) {}

std::string IoErrorMessage(int code) {
  switch (code) {
    case kIoFileNotFound: return "ファイルが見つかりません";
    case kIoBadPath: return "ファイル名の指定が間違っています";
    case kIoTooManyOpenFiles: return "オープンしたファイルが多すぎます";
    case kIoAccessDenied: return "ファイルへのアクセスが拒否されました";
    case kIoDiskFull: return "ディスクがいっぱいです";
    case kIoNotANumber: return "入力値が数値ではありません";
    default: return "I/O エラー (" + std::to_string(code) + ")";
  }
}

int IoErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return kIoBadPath;
    case EMFILE:
    case ENFILE: return kIoTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:  // a folder given as a file: the system it was written for says access denied
    case EROFS: return kIoAccessDenied;
    case ENOSPC:
    case EDQUOT: return kIoDiskFull;
    // An unlisted errno keeps its own number, so its message is the generic one carrying that
    // number.
    default: return err;
  }
}

IoError IoErrorFromErrno(int err) { return IoError(IoErrorCodeFromErrno(err)); }

IoError IoErrorFromOpen(int err, const std::string& path) {
  if (err == ENOENT) {
    const size_t slash = path.find_last_of('/');
    // The folder is everything before the last slash: "a/b" gives "a", "/b" gives "/", and a bare
    // "b" gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    // When the folder does exist, ENOENT maps as usual to file not found.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return IoError(kIoBadPath);
  }
  return IoErrorFromErrno(err);
}

}  // namespace marquelin
