// Windows-form paths mapped to Unix paths, as Wine maps them, the Wine
// prefix whose drives they name, and GetFileAttributesA, which tells what a
// path, so mapped, leads to.
//
// A Unix path ("/x", "//x", or a relative path without backslashes) is used
// as it is. A Windows-form path is mapped the way Wine maps it:
//   "X:..."   drive X is what $WINEPREFIX/dosdevices/x: leads to (WINEPREFIX
//             defaults to ~/.wine); a drive letter alone, or a
//             drive-relative path, starts at that drive's root;
//   "\x"      starts at the root of the current drive: the drive whose folder
//             holds the current directory, else the drive that maps "/";
//   "x\y"     is relative to the current directory ("..\x" may leave it,
//             up to the current drive's root);
//   "\\s\x"   (UNC, in Windows form: it starts with a backslash) is not
//             reachable (kNetworkPath).
// Backslashes and slashes both separate; "." and ".." are resolved by name,
// never above the drive's root; a component that does not exist as spelled
// is looked up case-insensitively (ASCII), as Wine does.
//
// A mapped path goes through the drive's link, "$WINEPREFIX/dosdevices/c:/x",
// and the walk to a file judges that link and every one behind it as it
// judges any link (path_walk.cpp): a drive that leads into another user's
// folders reaches no more there than the same folder given as a Unix path.
// Nothing is resolved ahead of the walk.
//
// The prefix is reached as a file is, its links judged, and must be a folder
// of the real user's, as Wine refuses any other ("is not owned by you":
// kForeignPrefix): root running over a user's prefix would otherwise take
// that user's word for where its drives are. For root it must also be a
// folder that no other user may write (kPrefixOpenToOthers), such as /tmp.
// Its folder is kept open, and its registry and drives are reached from
// there. A relative path needs the current folder: when it cannot be had (it
// was removed, or lies deeper than PATH_MAX), such a path names nothing
// (kNoCurrentFolder).
#include "posix/paths.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "posix/call_or_fail.h"
#include "posix/last_error.h"
#include "posix/path_walk.h"
#include "win32.h"

namespace win32 {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The name of drive letter's link in dosdevices.
std::string DriveName(char letter) { return {AsciiLower(letter), ':'}; }

// The folder that path, walked from from, leads to as the system finds it:
// what exists, for the choice of a drive and of a name's spelling.
bool FolderAt(int from, const std::string& path, WalkEnd& end) {
  return WalkPath(path, Links::kFollowed, end, from) && end.entry.ok() &&
         S_ISDIR(end.st.st_mode);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The current drive: the drive whose folder holds the current folder cwd
// most closely, else the one that maps "/"; 0 when there is none. below:
// cwd's path below the drive's folder.
char CurrentDrive(int dosdevices, const std::string& cwd, std::string& below) {
  struct Drive {
    char letter;
    struct stat st;
  };
  std::vector<Drive> drives;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    WalkEnd end;
    if (FolderAt(dosdevices, DriveName(letter), end)) {
      drives.push_back({letter, end.st});
    }
  }
  WalkEnd root;
  if (drives.empty() || !FolderAt(AT_FDCWD, "/", root)) return 0;
  for (std::string at = cwd; at.size() > 1;) {
    WalkEnd end;
    if (FolderAt(AT_FDCWD, at, end)) {
      for (const Drive& drive : drives) {
        if (SameFile(drive.st, end.st) && !SameFile(drive.st, root.st)) {
          below = cwd.substr(at.size());
          return drive.letter;
        }
      }
    }
    at.resize(at.rfind('/'));
    if (at.empty()) at = "/";
  }
  for (const Drive& drive : drives) {
    if (SameFile(drive.st, root.st)) {
      below = cwd;
      return drive.letter;
    }
  }
  return 0;
}

// A component of a Windows-form path in folder: part as spelled, else the
// entry that matches it case-insensitively (name). False when there is
// none; else folder becomes what it leads to (links followed), st its
// status.
bool Step(UniqueFd& folder, const std::string& part, std::string& name,
          struct stat& st) {
  UniqueFd entry;
  if (!LookAt(folder.get(), part, entry, st)) {
    name = MatchEntry(folder.get(), part);
    if (name == part || !LookAt(folder.get(), name, entry, st)) return false;
  }
  if (S_ISLNK(st.st_mode)) {
    WalkEnd end;
    if (!WalkPath(name, Links::kFollowed, end, folder.get()) ||
        !end.entry.ok()) {
      return false;
    }
    entry = std::move(end.entry);
    st = end.st;
  }
  folder = std::move(entry);
  return true;
}

// A Windows-form path resolved from start (a path from from).
struct Resolved {
  std::string path;
  bool start_found = false;  // start is a folder
  bool found = false;        // the whole is there, with status st
  struct stat st {};
};

// start with the components of a Windows-form tail, "." and ".." resolved by
// name, each component matched case-insensitively where it does not exist as
// spelled.
Resolved Resolve(int from, const std::string& start, const char* tail) {
  std::vector<std::string> parts;
  for (const char* p = tail; *p;) {
    while (IsSeparator(*p)) ++p;
    const char* begin = p;
    while (*p && !IsSeparator(*p)) ++p;
    std::string part(begin, p);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }

  Resolved out;
  out.path = start == "/" ? "" : start;
  WalkEnd end;
  out.start_found = out.found = FolderAt(from, start, end);
  UniqueFd folder = std::move(end.entry);  // what the path reached so far
  out.st = end.st;
  for (const std::string& part : parts) {
    std::string name = part;
    out.found = out.found && Step(folder, part, name, out.st);
    out.path += "/" + name;
  }
  if (out.path.empty()) out.path = "/";
  const size_t length = strlen(tail);
  if (length > 0 && IsSeparator(tail[length - 1]) && out.path.back() != '/') {
    out.path += '/';
  }
  return out;
}

// The prefix folder that a path was last opened by. Within a run the
// prefix is the folder that its path named when it was first used: its
// owner and mode are checked again at every use, and the path is walked
// again when it is another (WINEPREFIX or HOME changed) or the folder was
// removed. A drive's path is mapped many times over for one install
// location, and the walk to the prefix would be most of its cost.
class PrefixFolders {
 public:
  bool Open(const std::string& path, UniqueFd& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    if (path != path_ || !folder_.ok() || fstat(folder_.get(), &st) != 0 ||
        st.st_nlink == 0) {
      path_.clear();
      WalkEnd end;
      if (!WalkPath(path, Links::kJudged, end)) return false;
      if (!end.entry.ok() || !S_ISDIR(end.st.st_mode)) {
        return Fail(ERROR_PATH_NOT_FOUND);
      }
      folder_ = std::move(end.entry);
      path_ = path;
    }
    folder.Reset(fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
    return folder.ok() || FailWithErrno();
  }

 private:
  std::mutex mutex_;
  std::string path_;
  UniqueFd folder_;
};

PrefixFolders& Prefixes() {
  static PrefixFolders folders;
  return folders;
}

// What exists at path, as the system reports it, links followed: whether
// a folder is there is what the callers ask (an install location's
// cleanup picks the folders to search by it), and the rules of
// reach_file.cpp, which guard what is opened, would turn a folder behind a
// refused link into its parent. Nothing is opened, and nothing is asked of
// a file system that the layer does not look into (mounts.h).
DWORD AttributesOf(LPCSTR path) {
  MappedPath mapped;
  if (!MapPath(path, mapped)) return INVALID_FILE_ATTRIBUTES;
  WalkEnd end;
  if (!mapped.looked_up) {
    // Looked up here; a Windows-form path was, as it was mapped.
    if (!WalkPath(mapped.rest, Links::kFollowed, end, mapped.From())) {
      return INVALID_FILE_ATTRIBUTES;
    }
    mapped.found = end.entry.ok();
    mapped.st = end.st;
  }
  const struct stat& st = mapped.st;
  if (!mapped.found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (IsSeparator(path[strlen(path) - 1]) && !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes =
      S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Wine shows a file without the owner's write permission as read-only.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

}  // namespace

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  SetLastError(kNoCurrentFolder);
  return "";
}

std::string MatchEntry(int folder, const std::string& name) {
  UniqueFd fd(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = fd.ok() ? fdopendir(fd.get()) : nullptr;
  if (!dir) return name;
  fd.Release();  // the listing owns it now
  std::string found = name;
  while (const dirent* entry = readdir(dir)) {
    if (EqualsIgnoringCase(name, entry->d_name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool OpenWinePrefix(WinePrefix& out) {
  out = WinePrefix();
  const char* variable = getenv("WINEPREFIX");
  if (variable && *variable) {
    out.path = variable;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) {
      const passwd* user = getpwuid(getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home) return Fail(ERROR_PATH_NOT_FOUND);
    out.path = std::string(home) + "/.wine";
  }
  while (out.path.size() > 1 && out.path.back() == '/') out.path.pop_back();
  UniqueFd folder;
  if (!Prefixes().Open(out.path, folder)) return false;
  struct stat st;
  if (fstat(folder.get(), &st) != 0) return FailWithErrno();
  if (st.st_uid != getuid()) return Fail(kForeignPrefix);
  if (geteuid() == 0 && (st.st_mode & (S_IWGRP | S_IWOTH))) {
    return Fail(kPrefixOpenToOthers);
  }
  out.folder = std::move(folder);
  return true;
}

bool MapPath(const char* path, MappedPath& out) {
  out = MappedPath();
  if (path == nullptr || *path == '\0') return Fail(ERROR_PATH_NOT_FOUND);
  const bool drive = IsAsciiLetter(path[0]) && path[1] == ':';
  if (path[0] == '/' ||
      (!drive && path[0] != '\\' && strchr(path, '\\') == nullptr)) {
    out.rest = out.text = path;
    return true;
  }
  if (path[0] == '\\' && IsSeparator(path[1])) return Fail(kNetworkPath);
  WinePrefix prefix;
  WalkEnd dosdevices;
  const bool mapped =
      OpenWinePrefix(prefix) &&
      WalkPath("dosdevices", Links::kJudged, dosdevices, prefix.folder.get()) &&
      dosdevices.entry.ok() && S_ISDIR(dosdevices.st.st_mode);
  const int drives = mapped ? dosdevices.entry.get() : -1;
  // The drive, and the path from its root.
  char letter = drive ? path[0] : 0;
  std::string tail = path + (drive ? 2 : 1);
  if (!drive) {
    const std::string cwd = CurrentDirectory();
    if (cwd.empty() && path[0] != '\\') return false;  // it tells why
    std::string below;
    if (mapped) letter = CurrentDrive(drives, cwd, below);
    // A relative path goes on from the current folder, and ".." may leave
    // it, up to the root of the current drive (the root, without one).
    if (path[0] != '\\') tail = (letter ? below : cwd) + "/" + path;
  }
  if (path[0] != '\\' && !drive && letter == 0) {
    const Resolved resolved = Resolve(AT_FDCWD, "/", tail.c_str());
    out.rest = out.text = resolved.path;
    out.looked_up = true;
    out.found = resolved.found;
    out.st = resolved.st;
    return true;
  }
  if (!prefix.folder.ok()) return false;  // OpenWinePrefix tells why
  if (!mapped || letter == 0) return Fail(ERROR_PATH_NOT_FOUND);
  const Resolved resolved = Resolve(drives, DriveName(letter), tail.c_str());
  if (!resolved.start_found) return Fail(ERROR_PATH_NOT_FOUND);  // unmapped
  out.rest = resolved.path;
  out.text = prefix.path + "/dosdevices/" + out.rest;
  out.looked_up = true;
  out.found = resolved.found;
  out.st = resolved.st;
  out.from = std::move(dosdevices.entry);
  return true;
}

std::string UnixPath(const char* path) {
  MappedPath mapped;
  return MapPath(path, mapped) ? mapped.text : "";
}

}  // namespace win32

// As Wine's 8-bit function, it takes no path longer than MAX_PATH
// characters (Windows takes one less).
DWORD GetFileAttributesA(LPCSTR path) {
  if (path == nullptr || strnlen(path, MAX_PATH + 1) > MAX_PATH) {
    SetLastError(path ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return win32::CallOrFail(INVALID_FILE_ATTRIBUTES,
                           [&] { return win32::AttributesOf(path); });
}
