// The walk from a path to what it names. Every component is opened without
// effects (O_PATH) and without following a link, on a file system that the
// layer may look into (mounts.cpp), so that nothing is asked of a file
// system that another user serves, and every link is seen before it is
// followed. A link's target is walked the same way, from the link's folder
// or from the root, its own links included.
//
// A judged walk (Links::kJudged: the way to a file that is read or written,
// and to the Wine prefix) follows a link only where its owner may change
// what it leads to:
//   - a link of root's or of the process's own user leads anywhere;
//   - a link of another user must lead to a file or folder of that user,
//     and the folder reached at the end, and the file, must be theirs too
//     (kForeignLink): root running over another user's folders thus never
//     goes where that user could not;
//   - a link with more than one name is no one's, and is not followed
//     (kLinkWithOtherNames): where the system lets a user make hard links
//     to what they do not own (fs.protected_hardlinks=0), anyone can give
//     a link of root's, or of a victim's, a name in their own folder.
// A link must lead to something that exists: nothing is made through a
// link (at the end of the path, kLinkToNothing). More than 40 links on the
// way are taken for a loop, as the kernel counts them (kLinkLoop). A walk
// with Links::kFollowed takes links as the system does, to learn what is
// there (a folder's attributes, a name's letter case); nothing it finds is
// opened for real.
#include "posix/path_walk.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "posix/last_error.h"
#include "posix/mounts.h"

namespace win32 {
namespace {

// Links followed on the way to one file before it is taken for a loop, as
// the kernel counts them.
constexpr int kMaxLinks = 40;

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

bool OpenFolder(const Mounts& mounts, int from, const char* path,
                UniqueFd& folder, struct stat& st) {
  UniqueFd fd(openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return FailWithErrno();
  if (!mounts.MayLookInto(fd.get())) return false;
  if (fstat(fd.get(), &st) != 0) return FailWithErrno();
  folder = std::move(fd);
  return true;
}

bool Look(const Mounts& mounts, int folder, const std::string& name,
          UniqueFd& entry, struct stat& st) {
  entry.Reset(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.ok()) {
    return errno == ENOENT ? Fail(ERROR_FILE_NOT_FOUND) : FailWithErrno();
  }
  if (!mounts.MayLookInto(entry.get())) return false;
  return fstat(entry.get(), &st) == 0 || FailWithErrno();
}

// One step of a walk: a component to take, or (no name) the end of a
// link's target, where what the link leads to has been reached.
struct Step {
  std::string name;
  uid_t link_owner = kNobody;  // at the end: whose that must be
};

}  // namespace

bool LookAt(int folder, const std::string& name, UniqueFd& entry,
            struct stat& st) {
  return Look(Mounts(), folder, name, entry, st);
}

UniqueFd Reopen(const UniqueFd& entry, int flags) {
  const std::string self = "/proc/self/fd/" + std::to_string(entry.get());
  return UniqueFd(
      open(self.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

bool WalkPath(const std::string& path, Links links, WalkEnd& out, int from) {
  out = WalkEnd();
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const bool judged = links == Links::kJudged;
  const Mounts mounts;
  // Where the walk stands: a folder (here), and what it reached there, if
  // anything but the folder itself (entry, named name).
  UniqueFd here, entry;
  struct stat here_st, entry_st{};
  std::string name = ".";
  if (!OpenFolder(mounts, path[0] == '/' ? AT_FDCWD : from,
                  path[0] == '/' ? "/" : ".", here, here_st)) {
    return false;
  }
  std::vector<Step> todo;  // the last first
  std::vector<std::string> parts = Components(path);
  size_t names = parts.size();  // named steps in todo
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    todo.push_back({std::move(*part)});
  }
  int links_followed = 0, open_links = 0;
  uid_t owner = kNobody;
  bool missing = false;
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (step.name.empty()) {
      --open_links;
      if (step.link_owner != kNobody) {
        const struct stat& to = entry.ok() ? entry_st : here_st;
        if (to.st_uid != step.link_owner) return Fail(kForeignLink);
        owner = step.link_owner;
      }
      continue;
    }
    const bool last = --names == 0;
    if (entry.ok()) {
      if (!S_ISDIR(entry_st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
      here = std::move(entry);
      here_st = entry_st;
    }
    name = std::move(step.name);
    if (name == "." || name == "..") {
      if (name == ".." &&
          !OpenFolder(mounts, here.get(), "..", here, here_st)) {
        return false;
      }
      name = ".";
      continue;
    }
    UniqueFd at;
    struct stat st;
    if (!Look(mounts, here.get(), name, at, st)) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
      if (!last) return Fail(ERROR_PATH_NOT_FOUND);
      if (open_links > 0) {
        return Fail(judged ? kLinkToNothing : ERROR_FILE_NOT_FOUND);
      }
      missing = true;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      entry = std::move(at);
      entry_st = st;
      continue;
    }
    if (++links_followed > kMaxLinks) return Fail(kLinkLoop);
    uid_t link_owner = kNobody;
    if (judged) {
      if (st.st_nlink > 1) return Fail(kLinkWithOtherNames);
      if (st.st_uid != 0 && st.st_uid != geteuid()) link_owner = st.st_uid;
    }
    char target[PATH_MAX];
    const ssize_t n = readlinkat(at.get(), "", target, sizeof target);
    if (n < 0) return FailWithErrno();
    if (static_cast<size_t>(n) >= sizeof target) {
      return Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    const std::string to(target, static_cast<size_t>(n));
    if (to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (to[0] == '/' && !OpenFolder(mounts, AT_FDCWD, "/", here, here_st)) {
      return false;
    }
    name = ".";
    todo.push_back({"", link_owner});
    ++open_links;
    parts = Components(to);
    names += parts.size();
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      todo.push_back({std::move(*part)});
    }
  }
  if (path.back() == '/' &&
      (missing || (entry.ok() && !S_ISDIR(entry_st.st_mode)))) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  if (owner != kNobody && here_st.st_uid != owner) return Fail(kForeignLink);
  if (!missing && !entry.ok()) {  // the walk ended at the folder itself
    entry.Reset(fcntl(here.get(), F_DUPFD_CLOEXEC, 0));
    if (!entry.ok()) return FailWithErrno();
    entry_st = here_st;
  }
  out.folder = std::move(here);
  out.name = std::move(name);
  out.entry = std::move(entry);
  out.st = entry_st;
  out.owner = owner;
  return true;
}

}  // namespace win32
