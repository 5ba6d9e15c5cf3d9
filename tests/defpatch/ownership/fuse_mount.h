// A FUSE file system of another user, for the tests: mounted as fusermount
// mounts one for a user whose /etc/fuse.conf allows others in (the kernel
// records that user as its mounter, "user_id=", and lets every user in,
// "allow_other"), and served by a thread of the test, which shows whatever
// owners and links the test gives it, as such a file system may.
#ifndef TESTS_OWNERSHIP_FUSE_MOUNT_H_
#define TESTS_OWNERSHIP_FUSE_MOUNT_H_

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

class FuseMount {
 public:
  /// An entry that the file system shows.
  struct Entry {
    std::string path;    ///< below the mount, "a/b"
    mode_t mode;         ///< type and permissions
    uid_t owner;         ///< as shown
    std::string target;  ///< a link's target
  };

  /// Mounts the entries at folder for mounter. answers: whether requests
  /// after the first are answered at all (a file system that does not
  /// answer keeps every question waiting). After abort_after seconds, the
  /// connection is ended whatever waits on it.
  FuseMount(const std::filesystem::path& folder, uid_t mounter,
            std::vector<Entry> entries, bool answers, int abort_after);
  /// Ends the connection and unmounts.
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  /// Whether it is mounted; a test skips itself where FUSE is not to be had.
  bool mounted() const { return mounted_; }
  /// Whether a question came after the mount's own.
  bool asked() const { return asked_; }
  /// Whether the connection had to be ended while a question waited.
  bool aborted() const { return aborted_; }

 private:
  void Serve(int abort_after);
  void Answer(const char* request);

  std::filesystem::path folder_;
  uid_t mounter_;
  std::vector<Entry> entries_;
  bool answers_;
  int device_ = -1;
  int stop_[2] = {-1, -1};
  bool mounted_ = false;
  std::atomic<bool> asked_{false};
  std::atomic<bool> aborted_{false};
  std::thread server_;
};

#endif  // TESTS_OWNERSHIP_FUSE_MOUNT_H_
