// A small file system that fills up, for the tests of a full disk (Linux).
#ifndef TESTS_SUPPORT_SMALL_DISK_H_
#define TESTS_SUPPORT_SMALL_DISK_H_

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

/// A memory file system of its own (tmpfs with options, e.g. "size=64k"),
/// mounted at a folder where this process alone sees it (and the children
/// it starts): the process first leaves the shared mount namespace, so the
/// mount goes away with it.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, const char* options) : at_(at) {
    mounted_ =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  /// Whether the file system was mounted; needs root (CAP_SYS_ADMIN).
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

#endif  // TESTS_SUPPORT_SMALL_DISK_H_
