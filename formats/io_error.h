// Input and output errors of the text files, with the system's error codes
// and messages: not found (2), bad path or name (3), too many open files (4),
// access denied (5), disk full (101), a token that is not integer text (106),
// and "I/O エラー (n)" for any other code n.
#pragma once

#include <string>
#include <utility>

#include "common/errors.h"

namespace marquelin {

constexpr int kIoFileNotFound = 2;
constexpr int kIoBadPath = 3;
constexpr int kIoTooManyOpenFiles = 4;
constexpr int kIoAccessDenied = 5;
constexpr int kIoDiskFull = 101;
constexpr int kIoNotANumber = 106;

class IoError : public MarquelinError {
public:
  explicit IoError(int code);
  // detail says where and what, for front ends that name it ("line 3: 'x'
  // is not integer text"); the message stays the code's.
  IoError(int code, std::string detail) : IoError(code) { detail_ = std::move(detail); }
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }

private:
  int code_;
  std::string detail_;
};

// The message that belongs to an error code (UTF-8).
std::string IoErrorMessage(int code);

// The error code for a POSIX errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG,
// EINVAL, ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM, EISDIR, EROFS 5; ENOSPC,
// EDQUOT 101; any other errno is passed on as its own number.
int IoErrorCodeFromErrno(int err);

// IoError(IoErrorCodeFromErrno(err)).
IoError IoErrorFromErrno(int err);

// The error of opening or creating the file at path: as above, except that a
// name in a folder that does not exist is a bad path (3), not a missing file.
IoError IoErrorFromOpen(int err, const std::string& path);

}  // namespace marquelin
