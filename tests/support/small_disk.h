// A file system of a few kilobytes (tmpfs) mounted on a fresh folder, for
// the cases of a full disk; unmounted with everything on it when done.
// Mounting needs privileges a test may not have: `mounted()` then says no
// and the test skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", folder_.Path().c_str(), "tmpfs",
                     MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const {
    return folder_ / name;
  }

  // Fills what is left with the file `name` until the disk refuses more.
  void Fill(const std::string& name = "filler") const {
    const int fd = open((folder_ / name).c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

 private:
  TempDir folder_{"doreza-small-disk"};
  bool mounted_ = false;
};

}  // namespace testsupport
