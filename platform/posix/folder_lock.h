// The lock that serialises the writers of a folder's profile files.
#ifndef PLATFORM_POSIX_FOLDER_LOCK_H_
#define PLATFORM_POSIX_FOLDER_LOCK_H_

#include <sys/types.h>

namespace win32 {

/// How long a hold waits for another process's, in milliseconds: ten
/// seconds, thousands of times what a patch holds a folder for, yet a bound
/// on what any user who can open the folder can make a run wait.
constexpr int kFolderWaitMilliseconds = 10000;

/// Holds a folder against the other processes for the life of the object:
/// waits, up to a bound, while another process holds it, never for this
/// process's own holds, which nest. The kernel releases the hold of a
/// process that ends.
class FolderLock {
 public:
  /// Takes the folder that the open descriptor folder names, waiting at
  /// most wait_milliseconds for another process to let it go.
  explicit FolderLock(int folder,
                      int wait_milliseconds = kFolderWaitMilliseconds);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  /// Whether the folder is held; when not, the last error says why.
  bool held() const { return held_; }

 private:
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool held_ = false;
};

}  // namespace win32

#endif  // PLATFORM_POSIX_FOLDER_LOCK_H_
