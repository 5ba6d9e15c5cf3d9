// File systems that cannot vouch for what they show. A FUSE file system is
// served by a program of the user who mounted it: the owners, types and
// links that it shows are whatever that program says (a link "of root's" to
// any file, a file of anyone's), and every question put to it waits for the
// program's answer for as long as the program likes: a read on such a mount
// once held a run of root's in a wait that not even SIGKILL ended. So the
// layer never looks into a FUSE file system that another user mounted (one
// of the process's own user, or of root's, is used like any other): no name
// is looked up in it, nothing in it is opened, read or asked for its status
// (kForeignFileSystem). The walk to a file (path_walk.cpp) asks here before
// it goes on from any folder or asks anything of what it reached.
//
// Which file system a descriptor lies on is told by its device number, which
// the kernel gives without asking the file system (statx, AT_STATX_DONT_SYNC),
// and by the process's table of mounts (/proc/self/mountinfo), where a FUSE
// mount names its mounter ("user_id="). The table is read again when the
// kernel says that it changed (poll, once for each walk) and when a device
// is not in it. Without
// /proc, the type is asked for (fstatfs): the kernel answers that itself for
// a FUSE mount that lets no other user in, and one that does may keep the
// question waiting; every FUSE file system is then taken for another user's.
//
// What the layer cannot promise: a FUSE file system of the process's own user
// or of root's, and a network file system, may keep any call waiting for as
// long as the kernel lets them; and a mount point's own name is looked up in
// the file system that holds it, which is not the one mounted there.
#include "posix/mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "posix/last_error.h"
#include "posix/unique_fd.h"

namespace win32 {
namespace {

constexpr long kFuseMagic = 0x65735546;

// The mounter that a file system that is not FUSE has, as far as this file
// is concerned: none, as the file system itself keeps who owns what.
constexpr uid_t kNotFuse = static_cast<uid_t>(-2);
// A FUSE mount that names no mounter.
constexpr uid_t kUnknown = static_cast<uid_t>(-1);

std::string_view Field(std::string_view line, size_t index) {
  for (size_t i = 0; i < index; ++i) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

// The mounter that the super block options of a FUSE mount name.
uid_t MounterIn(std::string_view options) {
  const size_t at = options.find("user_id=");
  if (at == std::string_view::npos || (at > 0 && options[at - 1] != ',')) {
    return kUnknown;
  }
  const std::string digits(
      options.substr(at + 8, options.find(',', at) - at - 8));
  char* end = nullptr;
  const unsigned long uid = strtoul(digits.c_str(), &end, 10);
  return digits.empty() || *end != '\0' ? kUnknown : static_cast<uid_t>(uid);
}

// The process's mounts by device: a FUSE mount's mounter, kNotFuse for the
// others. Shared by the threads; a child process reads its own, since the
// kernel's word on changes goes to one of the two.
class MountTable {
 public:
  static MountTable& Table();

  MountTable() {
    // The table is taken across fork, so the child's copy is whole.
    pthread_atfork([] { Table().mutex_.lock(); },
                   [] { Table().mutex_.unlock(); },
                   [] {
                     Table().opened_ = false;
                     Table().mutex_.unlock();
                   });
  }

  // Reads the table again where the mounts changed since it was read.
  void Refresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Open() && Changed()) Read();
  }

  // The mounter of the file system on device, or none when the table
  // cannot be had. A device that the table, read again, does not list is
  // no mount's of its own (a btrfs subvolume's, say): a FUSE mount is
  // always listed.
  std::optional<uid_t> MounterOf(dev_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Open()) return std::nullopt;
    auto it = mounts_.find(device);
    if (it == mounts_.end() && unlisted_.count(device) == 0) {
      if (!Read()) return std::nullopt;
      it = mounts_.find(device);
      if (it == mounts_.end()) unlisted_.insert(device);
    }
    return it == mounts_.end() ? kNotFuse : it->second;
  }

 private:
  // Whether the file is open, and was read, in this process.
  bool Open() {
    if (!opened_) {
      opened_ = true;
      mounts_.clear();
      file_.Reset(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
      if (file_.ok() && !Read()) file_.Reset();
    }
    return file_.ok();
  }

  // Whether the mounts changed since the table was read: the kernel marks
  // the file once for each change.
  bool Changed() {
    pollfd poll_fd = {file_.get(), POLLPRI, 0};
    return poll(&poll_fd, 1, 0) != 0;
  }

  bool Read() {
    mounts_.clear();
    unlisted_.clear();
    std::string text;
    char chunk[16384];
    if (lseek(file_.get(), 0, SEEK_SET) != 0) return false;
    for (;;) {
      const ssize_t n = read(file_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
    // "36 28 0:41 / /mnt rw,nosuid - fuse.sshfs host: rw,user_id=1000,..."
    for (size_t begin = 0; begin < text.size();) {
      size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + begin, end - begin);
      begin = end + 1;
      const std::string device(Field(line, 2));
      const size_t dash = line.find(" - ");
      unsigned major, minor;
      if (dash == std::string_view::npos ||
          sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) {
        continue;
      }
      const std::string_view after = line.substr(dash + 3);
      const std::string_view type = Field(after, 0);
      const bool fuse =
          type == "fuse" || type == "fuseblk" || type.substr(0, 5) == "fuse.";
      mounts_[makedev(major, minor)] =
          fuse ? MounterIn(Field(after, 2)) : kNotFuse;
    }
    return true;
  }

  std::mutex mutex_;
  bool opened_ = false;
  UniqueFd file_;
  std::map<dev_t, uid_t> mounts_;
  std::set<dev_t> unlisted_;
};

MountTable& MountTable::Table() {
  static MountTable table;
  return table;
}

}  // namespace

Mounts::Mounts() { MountTable::Table().Refresh(); }

bool Mounts::MayLookInto(int fd) const {
  struct statx stx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, 0,
            &stx) == 0) {
    const auto mounter = MountTable::Table().MounterOf(
        makedev(stx.stx_dev_major, stx.stx_dev_minor));
    if (mounter) {
      return *mounter == kNotFuse || *mounter == 0 || *mounter == geteuid() ||
             Fail(kForeignFileSystem);
    }
  }
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return FailWithErrno();
  return fs.f_type != kFuseMagic || Fail(kForeignFileSystem);
}

}  // namespace win32
