// The one owner of a file descriptor in the Linux layer.
#ifndef PLATFORM_POSIX_UNIQUE_FD_H_
#define PLATFORM_POSIX_UNIQUE_FD_H_

#include <errno.h>
#include <unistd.h>

namespace win32 {

/// Owns an open descriptor, or none (-1), and closes it when it goes. The
/// close keeps errno as it was, so that a failure can still be read after
/// the descriptors of the failed step are gone.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

  /// Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      const int saved = errno;
      close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }
  /// Closes it now; false when the close reports an error, as a file
  /// system may for a write that did not reach the disk.
  bool Close() {
    const int fd = Release();
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace win32

#endif  // PLATFORM_POSIX_UNIQUE_FD_H_
