// A small tmpfs of its own for a test that needs a disk to fill: mounted on a
// fresh folder, unmounted and removed afterwards. Mounting needs the right to
// mount (root, as in CI); where it is missing, reason() says why and the test
// skips with it.
#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace marquelin::testing {

class SmallTmpfs {
public:
  explicit SmallTmpfs(const std::string& size = "64k") {
    std::string pattern = (std::filesystem::temp_directory_path() / "marquelin-tmpfs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      reason_ = "no folder to mount on";
      return;
    }
    path_ = pattern;
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      reason_ = "cannot mount a small tmpfs (" + std::string(std::strerror(errno)) + "); run as root to test a full disk";
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes a filler file until the disk is full.
  void fill() const {
    std::ofstream out(file("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size())) {
    }
  }

  // The names in the folder, sorted, with "filler" left out.
  std::string listing() const {
    std::set<std::string> sorted;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) sorted.insert(entry.path().filename().string());
    sorted.erase("filler");
    std::string names;
    for (const std::string& name : sorted) names += (names.empty() ? "" : " ") + name;
    return names;
  }

private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace marquelin::testing
