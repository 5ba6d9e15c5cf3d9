// Which file systems the Linux layer may look into.
#ifndef PLATFORM_POSIX_MOUNTS_H_
#define PLATFORM_POSIX_MOUNTS_H_

namespace win32 {

/// The mounts as they are when it is made, for one walk.
class Mounts {
 public:
  /// Takes the kernel's word on whether the mounts changed since they were
  /// last read.
  Mounts();

  /// Whether the layer may ask the file system that the open descriptor fd
  /// (O_PATH will do) lies on about anything: false, with
  /// kForeignFileSystem as the last error, for a FUSE file system that
  /// another user mounted. Asks that file system nothing itself.
  bool MayLookInto(int fd) const;
};

}  // namespace win32

#endif  // PLATFORM_POSIX_MOUNTS_H_
