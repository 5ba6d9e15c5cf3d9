// From a path to an open, checked file: the way that the profile service,
// CreateFileA and SearchPathA take, and the rules on it, each told here
// once, with the code (last_error.h) by which a caller learns that it
// refused a file.
//
// The way. A Windows-form path is mapped to a Unix path first (paths.cpp).
// The Unix path is then walked one component at a time, each opened
// without effects (O_PATH) and without following a link, so that every
// link is judged before it is followed:
//   - A link is followed only where its owner may change what it leads
//     to: a link of root's or of the process's own user, or one that leads
//     to a file or folder of its own owner (else kForeignLink). After a
//     link of another user, the folder reached and the file must be that
//     user's too (kForeignLink). root running over another user's folders
//     thus never goes where that user could not.
//   - A link must lead to something that exists: nothing is created
//     through a link (at the end of the path, kLinkToNothing). More than
//     40 links on the way to one file are taken for a loop, as the kernel
//     counts them (kLinkLoop).
// The file. What a folder holds under the name must be a regular file
// (kNotRegularFile): a folder, FIFO or device is a file's name only. The
// rules are applied to what the walk saw before the file is opened, so
// that nothing blocks on a FIFO or acts on a device; the file is then
// opened once, without following a link and without waiting, and the
// rules are applied again to that descriptor, from which every fact about
// the file is taken, so that what is checked is what is read and
// replaced. For the profile service (see profile.cpp):
//   - a file whose owner may not read it is unreadable, even for root
//     (kOwnerMayNotRead): it reads as missing, and a write, which could not
//     keep what it cannot read, fails;
//   - a file whose owner may not write it is read-only, even for root, as
//     under Wine (kOwnerMayNotWrite);
//   - a file with other hard links is not written (kOtherHardLinks): a
//     write replaces the file, which would part it from its other names;
//   - a file of more than 16 MiB is neither read nor written (kTooLarge):
//     a real search.ini holds tens of KB, and reading, editing and writing
//     a file takes a few times its size in memory;
//   - a writer holds the folder for its read-modify-write (folder_lock.h),
//     waiting at most ten seconds for another program's hold (kFolderHeld).
#include "reach_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "last_error.h"
#include "unix_path.h"

namespace win32 {
namespace {

constexpr uid_t kNobody = static_cast<uid_t>(-1);

// Links followed on the way to one file before it is taken for a loop, as
// the kernel counts them.
constexpr int kMaxLinks = 40;

constexpr off_t kMaxProfileBytes = 16 << 20;

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// Where a walk is: the folder it has reached (O_PATH), the components still
// to take (the last first), the links followed, and after a link of
// another user, that user, whose the rest must be.
struct PathWalk {
  UniqueFd folder;
  std::vector<std::string> todo;
  int links = 0;
  uid_t owner = kNobody;
};

// Follows the link open as link (st, its status): its target's components
// go in front of those still to take, and the walk starts again at the
// root for an absolute target. last: the link ends the path.
bool FollowLink(const UniqueFd& link, const struct stat& st, bool last,
                PathWalk& walk) {
  char target[PATH_MAX];
  const ssize_t n = readlinkat(link.get(), "", target, sizeof target);
  if (n < 0) return FailWithErrno();
  if (++walk.links > kMaxLinks) return Fail(kLinkLoop);
  if (static_cast<size_t>(n) >= sizeof target) {
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  const std::string to(target, static_cast<size_t>(n));
  struct stat leads_to;
  if (fstatat(walk.folder.get(), to.c_str(), &leads_to, 0) != 0) {
    if (errno == ELOOP) return Fail(kLinkLoop);
    if (errno != ENOENT) return FailWithErrno();
    return Fail(last ? kLinkToNothing : ERROR_PATH_NOT_FOUND);
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    if (leads_to.st_uid != st.st_uid) return Fail(kForeignLink);
    walk.owner = st.st_uid;
  }
  if (to[0] == '/') {
    walk.folder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!walk.folder.ok()) return FailWithErrno();
  }
  const std::vector<std::string> more = Components(to);
  if (more.empty()) return Fail(last ? kNotRegularFile : ERROR_PATH_NOT_FOUND);
  walk.todo.insert(walk.todo.end(), more.rbegin(), more.rend());
  return true;
}

// Walks path to the folder of its file: out.folder (O_PATH) and out.name,
// and, where the file exists, out.file (O_PATH) and out.st. owner: the
// user whose the file must be after a link of theirs.
bool WalkToFile(const std::string& path, ReachedFile& out, uid_t& owner) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  PathWalk walk;
  walk.folder.Reset(
      open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!walk.folder.ok()) return FailWithErrno();
  walk.todo = Components(path);
  std::reverse(walk.todo.begin(), walk.todo.end());
  while (!walk.todo.empty()) {
    const std::string part = std::move(walk.todo.back());
    walk.todo.pop_back();
    const bool last = walk.todo.empty();
    if (part == "." && !last) continue;
    if (part == "." || part == "..") {
      if (last) return Fail(kNotRegularFile);  // a folder, not a file
      UniqueFd up(
          openat(walk.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.ok()) return FailWithErrno();
      walk.folder = std::move(up);
      continue;
    }
    UniqueFd entry(openat(walk.folder.get(), part.c_str(),
                          O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.ok()) {
      if (errno != ENOENT) return FailWithErrno();
      if (!last) return Fail(ERROR_PATH_NOT_FOUND);
      out.name = part;  // missing
      break;
    }
    struct stat st;
    if (fstat(entry.get(), &st) != 0) return FailWithErrno();
    if (S_ISLNK(st.st_mode)) {
      if (!FollowLink(entry, st, last, walk)) return false;
      continue;
    }
    if (last) {
      out.name = part;
      out.file = std::move(entry);
      out.st = st;
      break;
    }
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    walk.folder = std::move(entry);
  }
  out.folder = std::move(walk.folder);
  owner = walk.owner;
  struct stat folder;
  if (owner != kNobody &&
      (fstat(out.folder.get(), &folder) != 0 || folder.st_uid != owner)) {
    return Fail(kForeignLink);
  }
  return true;
}

// The rules for the file of a use, on its status.
bool Check(const struct stat& st, FileUse use, uid_t owner) {
  if (!S_ISREG(st.st_mode)) return Fail(kNotRegularFile);
  if (owner != kNobody && st.st_uid != owner) return Fail(kForeignLink);
  if (use == FileUse::kFind || use == FileUse::kOpen) return true;
  if (!(st.st_mode & S_IRUSR)) return Fail(kOwnerMayNotRead);
  if (st.st_size > kMaxProfileBytes) return Fail(kTooLarge);
  if (use == FileUse::kRead) return true;
  if (!(st.st_mode & S_IWUSR)) return Fail(kOwnerMayNotWrite);
  if (st.st_nlink != 1) return Fail(kOtherHardLinks);
  return true;
}

}  // namespace

bool ReachFile(const char* path, FileUse use, ReachedFile& out) {
  const std::string unix_path = UnixPath(path);
  if (unix_path.empty()) return false;  // UnixPath tells why
  return ReachUnixFile(unix_path, use, out);
}

bool ReachUnixFile(const std::string& path, FileUse use, ReachedFile& out) {
  out = ReachedFile();
  uid_t owner = kNobody;
  if (!WalkToFile(path, out, owner)) return false;
  // What the walk saw of the file decides before anything is opened: a
  // FIFO or device is never opened, and a refusal does not depend on the
  // caller's own permissions.
  if (out.file.ok() && !Check(out.st, use, owner)) return false;
  if (use == FileUse::kFind) return out.file.ok() || Fail(ERROR_FILE_NOT_FOUND);
  UniqueFd folder(
      openat(out.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return FailWithErrno();
  out.folder = std::move(folder);
  // Writers take turns over the whole read-modify-write. Readers need no
  // hold: a file is only ever replaced whole.
  if (use == FileUse::kWrite) {
    out.hold = std::make_unique<FolderLock>(out.folder.get());
    if (!out.hold->held()) return false;  // the lock tells why
  }
  // Opened for writing when it is to be written, so that the system says
  // whether this process may change it (an immutable file refuses root).
  out.file.Reset(openat(out.folder.get(), out.name.c_str(),
                        (use == FileUse::kWrite ? O_RDWR : O_RDONLY) |
                            O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!out.file.ok()) {
    if (errno != ENOENT || use != FileUse::kWrite) return FailWithErrno();
    out.st = {};
    return true;
  }
  if (fstat(out.file.get(), &out.st) != 0) return FailWithErrno();
  return Check(out.st, use, owner);
}

bool ReadAll(const ReachedFile& file, std::string& out) {
  out.clear();
  if (file.st.st_size > kMaxProfileBytes) return Fail(kTooLarge);
  out.reserve(static_cast<size_t>(file.st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(file.file.get(), chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno();
    if (out.size() + static_cast<size_t>(n) > kMaxProfileBytes) {
      return Fail(kTooLarge);
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace win32
