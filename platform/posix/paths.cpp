// Paths and file lookup of the Linux build.
//
// A Unix path ("/x", or a relative path without backslashes) is used as it
// is. A Windows-form path is mapped the way Wine maps it:
//   "X:..."   drive X is the folder that $WINEPREFIX/dosdevices/x: points to
//             (WINEPREFIX defaults to ~/.wine); a drive letter alone, or a
//             drive-relative path, starts at that drive's root;
//   "\x"      starts at the root of the current drive: the drive whose folder
//             holds the current directory, else the drive that maps "/";
//   "x\y"     is relative to the current directory ("..\x" may leave it,
//             up to the current drive's root);
//   "\\s\x"   (UNC) is not reachable.
// Backslashes and slashes both separate; "." and ".." are resolved by name,
// never above the drive's root; a component that does not exist as spelled
// is looked up case-insensitively (ASCII), as Wine does. A prefix that the
// real user does not own is not used, as Wine refuses it ("is not owned by
// you"): root running over a user's prefix would otherwise take that user's
// word for where its drives are.
//
// A relative path needs the current folder: when it cannot be had (it was
// removed, or lies deeper than PATH_MAX), such a path names nothing.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "call_or_fail.h"
#include "unix_path.h"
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

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : "";
}

// The folder of drive letter, or empty text when the drive is not mapped.
std::string DriveRoot(char letter) {
  const std::string prefix = WinePrefix();
  if (prefix.empty()) return "";
  return RealPath(prefix + "/dosdevices/" + AsciiLower(letter) + ":");
}

// The drive whose folder holds the current directory (the deepest one),
// else the drive that maps "/".
std::string CurrentDriveRoot() {
  const std::string cwd = RealPath(CurrentDirectory());
  std::string best;
  std::string slash;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string root = DriveRoot(letter);
    if (root.empty()) continue;
    if (root == "/") {
      if (slash.empty()) slash = root;
      continue;
    }
    const bool holds = cwd.compare(0, root.size(), root) == 0 &&
                       (cwd.size() == root.size() || cwd[root.size()] == '/');
    if (holds && root.size() > best.size()) best = root;
  }
  return best.empty() ? slash : best;
}

// The entry of directory that matches name case-insensitively, or name.
std::string MatchEntry(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
  if (!dir) return name;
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

// Appends the components of a Windows-form tail to root, resolving "." and
// "..", and matching each component case-insensitively where needed.
std::string Resolve(const std::string& root, const char* tail) {
  std::vector<std::string> parts;
  const char* p = tail;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const char* begin = p;
    while (*p && !IsSeparator(*p)) ++p;
    std::string part(begin, p);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  std::string path = root == "/" ? "" : root;
  bool missing = false;  // nothing lies below a component that is missing
  for (const std::string& part : parts) {
    if (missing || Exists(path + "/" + part)) {
      path += "/" + part;
      continue;
    }
    const std::string match = MatchEntry(path, part);
    missing = match == part;
    path += "/" + match;
  }
  if (path.empty()) path = "/";
  const size_t length = strlen(tail);
  if (length > 0 && IsSeparator(tail[length - 1]) && path.back() != '/') {
    path += '/';
  }
  return path;
}

// Folders on the way to a file, found one by one so that each link is
// judged before it is followed. Descriptors are O_PATH: nothing is opened
// for real before the caller asks for it.
class Walk {
 public:
  explicit Walk(int start) : dir_(start) {}
  ~Walk() {
    if (dir_ >= 0) close(dir_);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  int dir() const { return dir_; }
  void MoveTo(int dir) {
    if (dir_ >= 0) close(dir_);
    dir_ = dir;
  }

 private:
  int dir_;
};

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

// Follows the link open as fd (st, its status; fd is closed): its target's
// components go in front of those still to walk (todo, the last first), and
// the walk starts again at the root for an absolute target. What the link
// leads to must exist (nothing is created through a link), and belong to
// the link's owner unless that owner is root or this process's user; after
// a link of another user, owner is that user.
bool FollowLink(int fd, const struct stat& st, int& links, Walk& walk,
                std::vector<std::string>& todo, uid_t& owner) {
  char target[PATH_MAX];
  const ssize_t n = readlinkat(fd, "", target, sizeof target);
  close(fd);
  if (++links > kMaxLinks || n <= 0 ||
      static_cast<size_t>(n) >= sizeof target) {
    return false;
  }
  const std::string to(target, static_cast<size_t>(n));
  struct stat leads_to;
  if (fstatat(walk.dir(), to.c_str(), &leads_to, 0) != 0) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    if (leads_to.st_uid != st.st_uid) return false;
    owner = st.st_uid;
  }
  if (to[0] == '/') {
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    walk.MoveTo(root);
  }
  std::vector<std::string> more = Components(to);
  if (more.empty()) return false;
  todo.insert(todo.end(), more.rbegin(), more.rend());
  return true;
}

// Opens the folder where the walk ended, for reading, as out.folder; after
// a link of another user it must be that user's.
bool OpenWalkedFolder(const Walk& walk, FileInFolder& out) {
  out.folder = openat(walk.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.folder < 0) return false;
  struct stat folder;
  if (out.owner != static_cast<uid_t>(-1) &&
      (fstat(out.folder, &folder) != 0 || folder.st_uid != out.owner)) {
    close(out.folder);
    out.folder = -1;
    return false;
  }
  return true;
}

}  // namespace

std::string WinePrefix() {
  std::string prefix;
  const char* variable = getenv("WINEPREFIX");
  if (variable && *variable) {
    prefix = variable;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) {
      const passwd* user = getpwuid(getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home) return "";
    prefix = std::string(home) + "/.wine";
  }
  struct stat st;
  if (stat(prefix.c_str(), &st) != 0 || st.st_uid != getuid()) return "";
  return prefix;
}

bool OpenFileInFolder(const std::string& path, FileInFolder& out) {
  out = FileInFolder();
  if (path.empty()) return false;
  Walk walk(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (walk.dir() < 0) return false;
  std::vector<std::string> todo = Components(path);  // the last comes first
  std::reverse(todo.begin(), todo.end());
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    if (part == "." && !last) continue;
    if (part == "." || part == "..") {
      if (last) return false;  // a folder, not a file
      const int up = openat(walk.dir(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return false;
      walk.MoveTo(up);
      continue;
    }
    const int fd =
        openat(walk.dir(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
      if (!last || errno != ENOENT) return false;
      out.name = part;
      break;
    }
    if (fstat(fd, &st) != 0) {
      close(fd);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!FollowLink(fd, st, links, walk, todo, out.owner)) return false;
      continue;
    }
    if (last) {
      close(fd);
      out.name = part;
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      return false;
    }
    walk.MoveTo(fd);
  }
  return OpenWalkedFolder(walk, out);
}

std::string UnixPath(const char* path) {
  if (path == nullptr || *path == '\0') return "";
  if (path[0] == '/' && path[1] != '/') return path;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) return "";  // UNC
  if (IsAsciiLetter(path[0]) && path[1] == ':') {
    const std::string root = DriveRoot(path[0]);
    return root.empty() ? "" : Resolve(root, path + 2);
  }
  if (path[0] == '\\') {
    const std::string root = CurrentDriveRoot();
    return root.empty() ? "" : Resolve(root, path + 1);
  }
  if (strchr(path, '\\') == nullptr) return path;
  // A relative path goes on from the current folder, and ".." may leave it,
  // up to the root of the current drive.
  const std::string cwd = RealPath(CurrentDirectory());
  if (cwd.empty()) return "";
  std::string root = CurrentDriveRoot();
  if (root.empty()) root = "/";
  const std::string below = root == "/" ? cwd : cwd.substr(root.size());
  return Resolve(root, (below + "/" + path).c_str());
}

}  // namespace win32

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The full Unix path of file in the directory that entry names, or empty
// text. The file's name matches case-insensitively, as Wine matches it, and
// only a regular file is a match.
std::string FindIn(const std::string& entry, const std::string& file) {
  std::string directory = entry.empty() ? win32::CurrentDirectory()
                                        : win32::UnixPath(entry.c_str());
  if (directory.empty()) return "";
  if (directory[0] != '/') {
    const std::string cwd = win32::CurrentDirectory();
    if (cwd.empty()) return "";
    directory = cwd + "/" + directory;
  }
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory == "/") directory.clear();

  std::string path = directory + "/" + file;
  if (IsRegularFile(path)) return path;
  path = directory + "/" + win32::MatchEntry(directory, file);
  return IsRegularFile(path) ? path : "";
}

// The directories searched for a null or empty list: the program's folder,
// the current directory, then those of PATH.
std::vector<std::string> DefaultSearchPath() {
  std::vector<std::string> entries;
  const std::string program = win32::RealPath("/proc/self/exe");
  if (!program.empty()) entries.push_back(Directory(program));
  entries.push_back("");
  if (const char* path = getenv("PATH")) {
    for (const char* p = path;;) {
      const char* colon = strchr(p, ':');
      const std::string entry = colon ? std::string(p, colon) : p;
      if (!entry.empty()) entries.push_back(entry);
      if (!colon) break;
      p = colon + 1;
    }
  }
  return entries;
}

// The entries of a ';'-separated list, untrimmed. An empty entry means the
// current directory; a single ';' at the end adds none.
std::vector<std::string> SplitSearchPath(const char* list) {
  std::vector<std::string> entries;
  for (const char* p = list;;) {
    const char* semicolon = strchr(p, ';');
    if (!semicolon) {
      if (*p != '\0' || entries.empty()) entries.push_back(p);
      break;
    }
    entries.emplace_back(p, semicolon);
    p = semicolon + 1;
    if (*p == '\0') break;
  }
  return entries;
}

// Returns the full Unix path of the first regular file found, whatever form
// the list's entries have. As on Windows, a buffer too small for it leaves
// the buffer alone and returns the size needed, terminator included.
DWORD FindFile(LPCSTR path, LPCSTR file, LPCSTR extension, DWORD size,
               LPSTR buffer, LPSTR* file_part) {
  if (file == nullptr || *file == '\0') return 0;
  std::string name = file;
  if (extension && *extension && name.find('.') == std::string::npos) {
    name += extension;
  }

  std::string found;
  if (strpbrk(name.c_str(), "\\/:")) {
    // A file given with a path is looked for there alone.
    const std::string unix_path = win32::UnixPath(name.c_str());
    if (!unix_path.empty() && IsRegularFile(unix_path)) found = unix_path;
    if (!found.empty() && found[0] != '/') {
      const std::string cwd = win32::CurrentDirectory();
      found = cwd.empty() ? "" : cwd + "/" + found;
    }
  } else {
    const std::vector<std::string> entries = path == nullptr || *path == '\0'
                                                 ? DefaultSearchPath()
                                                 : SplitSearchPath(path);
    for (const std::string& entry : entries) {
      found = FindIn(entry, name);
      if (!found.empty()) break;
    }
  }
  if (found.empty()) return 0;

  if (found.size() >= size || buffer == nullptr) {
    return static_cast<DWORD>(found.size() + 1);
  }
  memcpy(buffer, found.c_str(), found.size() + 1);
  if (file_part) *file_part = buffer + found.rfind('/') + 1;
  return static_cast<DWORD>(found.size());
}

DWORD AttributesOf(LPCSTR path) {
  const std::string unix_path = win32::UnixPath(path);
  struct stat st;
  if (unix_path.empty() || stat(unix_path.c_str(), &st) != 0) {
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes =
      S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Wine shows a file without the owner's write permission as read-only.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

}  // namespace

// Out of memory, nothing is found.
DWORD SearchPathA(LPCSTR path, LPCSTR file, LPCSTR extension, DWORD size,
                  LPSTR buffer, LPSTR* file_part) {
  return win32::CallOrFail(0, [&] {
    return FindFile(path, file, extension, size, buffer, file_part);
  });
}

// As Wine's 8-bit function, it takes no path longer than MAX_PATH
// characters (Windows takes one less).
DWORD GetFileAttributesA(LPCSTR path) {
  if (path == nullptr || strnlen(path, MAX_PATH + 1) > MAX_PATH) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return win32::CallOrFail(INVALID_FILE_ATTRIBUTES,
                           [&] { return AttributesOf(path); });
}
