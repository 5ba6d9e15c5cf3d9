// Whole-file replacement for the profile service: new bytes go to a
// temporary file in the same folder, synced and renamed over the old file,
// so that a reader or a crash sees the old file or the new, never half of
// one. The new file is given the old one's owner, group, extended attributes
// (the ACL and file capabilities among them) and mode once its bytes are
// written, since a write takes set-id bits and capabilities away; where any
// of it cannot be kept (a set-group-id bit, say, that the writer may not
// set, or capabilities that only root may give), the file is left alone
// (kOwnerNotKept). A file that another program put under the name meanwhile
// is not replaced (kReplacedMeanwhile).
//
// Where the folder takes no new file (its owner made it read-only, or it is
// immutable) while the file itself may be written, the file is written in
// place, as Windows and Wine write it: same file, owner, mode, ACL and
// attributes, synced. That is not all or nothing: a reader may see the file
// half written, and a crash during the write may leave it so, partly new and
// partly old. The room the new bytes need is taken first, so that a full disk
// fails the write before it begins; a file with capabilities, or for another
// writer than root with set-id bits, which the write would take away, is
// left alone.
//
// The temporary file has no name until it is complete (O_TMPFILE) where the
// file system allows, else an unpredictable one; a writer killed after
// naming it and before the rename leaves it, and the next replacement in
// the folder removes it. A write that the disk or the process's file-size
// limit cuts short fails and leaves the old file; the limit's signal does
// not end the process.
#include "posix/replace_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "posix/last_error.h"
#include "posix/unique_fd.h"

namespace {

// Writes bytes at the start of the file open as fd.
bool WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return win32::FailWithErrno();
    if (n == 0) return win32::Fail(ERROR_DISK_FULL);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool named_temporaries_only = false;  // as on a file system without O_TMPFILE

// Temporary files that need a name (the last step of a replace, and all of
// a write where the file system has no unnamed files) are named
// ".profile-PID-RANDOM.tmp": the writer's process and 64 random bits in
// hex. Nobody can make the name before the writer does. The host
// application, which looks for its file by name, never takes one for the
// profile.
constexpr int kRandomDigits = 16;

std::string TemporaryName(pid_t pid) {
  unsigned char random[kRandomDigits / 2];
  if (getrandom(random, sizeof random, 0) != sizeof random) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".profile-" + std::to_string(pid) + "-";
  for (unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name + ".tmp";
}

// The process whose temporary file name is, or 0.
pid_t TemporaryOwner(const char* name) {
  unsigned long pid = 0;
  char digits[kRandomDigits + 1] = {};
  int end = 0;
  if (sscanf(name, ".profile-%9lu-%16[0-9a-f].tmp%n", &pid, digits, &end) !=
          2 ||
      end == 0 || name[end] != '\0' || pid == 0 || pid > INT_MAX ||
      strlen(digits) != kRandomDigits) {
    return 0;
  }
  // Exactly as made: no sign, blank or leading zero.
  const auto owner = static_cast<pid_t>(pid);
  return ".profile-" + std::to_string(owner) + "-" + digits + ".tmp" == name
             ? owner
             : 0;
}

// A writer killed in the moment between naming its temporary file and the
// rename, or during a whole write where files cannot be unnamed, leaves
// that file behind. Only a writer that holds the folder has one, so under
// the hold every temporary file of another process is such a leftover, and
// the next write in the folder removes it: a regular file with no other
// name, of this process's user, or for root of any user, since a writer of
// root's gives its temporary file the owner of the file it replaces.
// Anything else of that name (a link, a file with other names, another
// user's file for a writer that is not root) stays. Those of this process
// may belong to a write of another of its threads.
void RemoveLeftoverTemporaries(int folder) {
  win32::UniqueFd fd(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return;
  DIR* dir = fdopendir(fd.get());
  if (dir == nullptr) return;
  fd.Release();  // the listing owns it now
  std::vector<std::string> leftovers;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name);
    if (owner != 0 && owner != getpid()) leftovers.push_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : leftovers) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        (st.st_uid == geteuid() || geteuid() == 0)) {
      unlinkat(folder, name.c_str(), 0);
    }
  }
}

// The new content of a file, made beside it. Where the file system allows,
// the file has no name until it is complete, so that a writer killed on
// the way leaves nothing; elsewhere it has an unpredictable one from the
// start. A temporary file that is not put in place is removed.
class Temporary {
 public:
  Temporary(int folder, mode_t mode) : folder_(folder) {
    if (!named_temporaries_only) {
      fd_.Reset(openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode));
      if (fd_.ok() || (errno != EOPNOTSUPP && errno != EISDIR)) {
        if (!fd_.ok()) win32::FailWithErrno();
        return;
      }
    }
    for (int attempt = 0; attempt < 10 && !fd_.ok(); ++attempt) {
      name_ = TemporaryName(getpid());
      if (name_.empty()) {
        win32::FailWithErrno();
        return;
      }
      fd_.Reset(openat(folder, name_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       mode));
      if (!fd_.ok() && errno != EEXIST) break;
    }
    if (!fd_.ok()) {
      win32::FailWithErrno();
      name_.clear();
    }
  }
  ~Temporary() {
    fd_.Reset();
    if (!name_.empty()) unlinkat(folder_, name_.c_str(), 0);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  int fd() const { return fd_.get(); }
  bool ok() const { return fd_.ok(); }

  // Puts the file in place of the file that name held when it was read
  // (old): false, and nothing replaced, when name now holds another.
  bool Replace(const std::string& name, const struct stat& old) {
    if (name_.empty() && !LinkAs(name_)) return false;
    if (!fd_.Close()) return win32::FailWithErrno();
    struct stat now;
    if (fstatat(folder_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
      return win32::Fail(win32::kReplacedMeanwhile);
    }
    if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
      return win32::FailWithErrno();
    }
    name_.clear();
    return true;
  }

  // Puts the file in the folder as name, which nothing may hold.
  bool Create(const std::string& name) {
    if (name_.empty()) {
      // Its bytes are on the disk (synced): closing it reports nothing
      // more of them.
      const bool linked = LinkTo(name) || win32::FailWithErrno();
      fd_.Reset();
      return linked;
    }
    if (!fd_.Close()) return win32::FailWithErrno();
    return linkat(folder_, name_.c_str(), folder_, name.c_str(), 0) == 0 ||
           win32::FailWithErrno();
  }

 private:
  // Gives the unnamed file name; never replaces anything.
  bool LinkTo(const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    return linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0 ||
           linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0;
  }

  bool LinkAs(std::string& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::string candidate = TemporaryName(getpid());
      if (candidate.empty()) return win32::FailWithErrno();
      if (LinkTo(candidate)) {
        name = std::move(candidate);
        return true;
      }
      if (errno != EEXIST) return win32::FailWithErrno();
    }
    return win32::Fail(ERROR_FILE_EXISTS);
  }

  int folder_;
  win32::UniqueFd fd_;
  std::string name_;  // empty while the file has no name
};

// Gives the new file, its bytes written, what the old one had beside its
// content: owner and group, extended attributes (its ACL and capabilities
// among them), mode, in that order, since a change of owner takes set-id
// bits and capabilities away. False where any of it cannot be kept: a
// writer that may not give a file away (a member of the file's group, say)
// leaves the file alone rather than make it its own, and so does one that
// may not set what the old file had.
bool KeepAttributes(int old, const struct stat& st, int fd) {
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
      fchown(fd, st.st_uid, st.st_gid) != 0) {
    return false;
  }
  auto names = [](int file, std::vector<char>& list) {
    for (;;) {
      const ssize_t size = flistxattr(file, nullptr, 0);
      if (size < 0) return errno == ENOTSUP;
      list.resize(static_cast<size_t>(size));
      const ssize_t got = flistxattr(file, list.data(), list.size());
      if (got >= 0) {
        list.resize(static_cast<size_t>(got));
        return true;
      }
      if (errno != ERANGE) return false;
    }
  };
  std::vector<char> wanted, present;
  if (!names(old, wanted) || !names(fd, present)) return false;
  // What the new file got from the folder (a default ACL) and the old one
  // lacks goes.
  for (size_t i = 0; i < present.size(); i += strlen(&present[i]) + 1) {
    const std::string_view name = &present[i];
    bool kept = false;
    for (size_t j = 0; j < wanted.size() && !kept;
         j += strlen(&wanted[j]) + 1) {
      kept = name == &wanted[j];
    }
    if (!kept && fremovexattr(fd, name.data()) != 0 && errno != ENODATA) {
      return false;
    }
  }
  std::vector<char> value;
  for (size_t i = 0; i < wanted.size(); i += strlen(&wanted[i]) + 1) {
    const char* name = &wanted[i];
    ssize_t size = fgetxattr(old, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    size = fgetxattr(old, name, value.data(), value.size());
    if (size < 0 ||
        fsetxattr(fd, name, value.data(), static_cast<size_t>(size), 0) != 0) {
      return false;
    }
  }
  // The system drops a set-group-id bit that the writer may not set, and
  // says nothing.
  return fchmod(fd, st.st_mode & 07777) == 0 && fstat(fd, &now) == 0 &&
         (now.st_mode & 07777) == (st.st_mode & 07777);
}

// Writes bytes over the file open as fd (st, its status), in place.
bool WriteInPlace(int fd, const struct stat& st, std::string_view bytes) {
  if (fgetxattr(fd, "security.capability", nullptr, 0) >= 0 ||
      ((st.st_mode & (S_ISUID | S_ISGID)) && geteuid() != 0)) {
    return win32::Fail(win32::kOwnerNotKept);
  }
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      bytes.size() > limit.rlim_cur) {
    return win32::Fail(ERROR_FILE_TOO_LARGE);
  }
  if (static_cast<off_t>(bytes.size()) > st.st_size &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) !=
          0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return win32::FailWithErrno();
  }
  if (!WriteAll(fd, bytes)) return false;
  if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
    return win32::FailWithErrno();
  }
  // root's write keeps set-id bits; should the system take them all the
  // same, root may give them back.
  struct stat now;
  return fstat(fd, &now) == 0 &&
         ((now.st_mode & 07777) == (st.st_mode & 07777) ||
          fchmod(fd, st.st_mode & 07777) == 0);
}

// A write past the process's file-size limit (RLIMIT_FSIZE) raises SIGXFSZ,
// whose default action ends the process: a program would die in the middle
// of a run instead of learning that its write failed. While the guard
// lives, the signal is blocked, so such a write fails with EFBIG; a signal
// that the guarded writes raised is then taken back, while one that was
// pending before stays pending. The process's signal actions are not
// touched: they belong to the program.
class FileSizeSignalGuard {
 public:
  FileSizeSignalGuard() {
    sigemptyset(&xfsz_);
    sigaddset(&xfsz_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &xfsz_, &old_mask_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ);
  }
  ~FileSizeSignalGuard() {
    sigset_t pending;
    if (!was_pending_ && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGXFSZ)) {
      const struct timespec now = {0, 0};
      sigtimedwait(&xfsz_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
  FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;

 private:
  sigset_t xfsz_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

}  // namespace

bool win32::ReplaceFile(int folder, const std::string& name,
                        std::string_view bytes, int old,
                        const struct stat& st) {
  const FileSizeSignalGuard no_signal_for_large_files;
  RemoveLeftoverTemporaries(folder);
  Temporary temporary(folder, old >= 0 ? 0600 : 0666);
  if (!temporary.ok()) {
    // The folder takes no new file.
    if (old >= 0 && GetLastError() == ERROR_ACCESS_DENIED) {
      return WriteInPlace(old, st, bytes);
    }
    return false;  // it tells why
  }
  if (!WriteAll(temporary.fd(), bytes)) return false;
  if (old >= 0 && !KeepAttributes(old, st, temporary.fd())) {
    return Fail(kOwnerNotKept);
  }
  if (fsync(temporary.fd()) != 0) return FailWithErrno();
  // The folder is not synced. The promise is that a crash leaves the old
  // file or the new one, never half of one: that takes the new file's bytes
  // on the disk before the rename (the fsync above), while a rename that a
  // crash loses leaves the old file whole. Syncing the folder would only
  // make the change itself survive a crash sooner, at the cost of another
  // flush of the disk for every key written.
  return old >= 0 ? temporary.Replace(name, st) : temporary.Create(name);
}

void win32::UseNamedTemporaryFilesOnly(bool named) {
  named_temporaries_only = named;
}
