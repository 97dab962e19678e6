// Every output file of the programs: the old file stays whole until the new
// one is complete. The bytes go to a temporary file in the target's folder
// (created exclusively and never through a link, with the mode any new file
// gets under the umask), are flushed to the disk, and only then renamed over
// the target; a failure or a missing commit removes the temporary file and
// leaves the old one untouched. Failures raise IoError with the system's codes.
#pragma once

#include <string>
#include <string_view>

namespace marquelin {

// What a symbolic link in the target's place means.
enum class OutputLinks {
  Follow,   // a name the user gave: the linked file is replaced, the link stays
  Replace,  // a name the program made in a chosen folder: the link itself is replaced, never its target
};

class OutputFile {
public:
  // Prepares the output: refuses a folder (access denied) and an existing
  // file the user may not write (access denied), and creates the temporary
  // file. A name that leads to no regular file (a terminal, a pipe,
  // /dev/null), or a link in /dev or /proc (/dev/stdout), is written
  // directly instead, as a stream.
  explicit OutputFile(const std::string& path, OutputLinks links = OutputLinks::Follow);
  // Without commit(): removes the temporary file; the target is untouched.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  // Writes what is buffered, syncs it to the disk and renames the temporary
  // file over the target (keeping the replaced file's permissions).
  void commit();

private:
  void flush();
  void discard() noexcept;

  std::string target_;     // the file that is replaced
  std::string temporary_;  // the file being written; empty when writing the target directly
  int fd_ = -1;
  int slot_ = -1;          // its entry in the list the signal handler cleans
  std::string buffer_;     // bytes not yet written
  bool keepMode_ = false;  // an existing file is replaced: give the new one its permissions
  unsigned mode_ = 0;
  unsigned owner_ = 0, group_ = 0;
};

// The whole file in one call.
void WriteOutputFile(const std::string& path, std::string_view bytes, OutputLinks links = OutputLinks::Follow);

}  // namespace marquelin
