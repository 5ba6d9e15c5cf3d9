// From a path to an open, checked file: the way that the profile service,
// CreateFileA and SearchPathA take, and the rules on the file at its end,
// each told here once, with the code (last_error.h) by which a caller learns
// that it refused a file.
//
// The way. A Windows-form path is mapped first (paths.cpp): a drive's path
// starts at the Wine prefix's dosdevices folder and goes on through the
// drive's link. The path is then walked under the rules of path_walk.cpp,
// each link judged before it is followed.
//
// The file. What a folder holds under the name must be a regular file
// (kNotRegularFile): a folder, FIFO or device is a file's name only. The
// rules are applied to what the walk looked at without effects (O_PATH),
// and only then is that very file opened for real (through /proc), so that
// nothing blocks on a FIFO or acts on a device; the rules are applied again
// to the open descriptor, from which every fact about the file is taken, so
// that what is checked is what is read and replaced. For the profile service
// (see profile.cpp):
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
//     and looks the name up again once it holds it. Another program's hold
//     is waited for at most ten seconds for a file, over all of its writes
//     in a run (kFolderHeld; once they are used up, a write does not wait:
//     ERROR_LOCK_VIOLATION): a folder swapped, after an editor took its
//     hold, for one that someone holds for ever must not cost ten seconds
//     for each key written;
//   - root makes no file in a folder of another user (kNoNewFileForRoot):
//     where the file went missing since it was found, the folder is passed
//     over rather than given a file of root's.
#include "posix/reach_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "posix/last_error.h"
#include "posix/path_walk.h"
#include "posix/paths.h"
#include "win32.h"

namespace win32 {
namespace {

constexpr off_t kMaxProfileBytes = 16 << 20;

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

// How long the writes of each file have waited for its folder in this run,
// in milliseconds, for the files that waited at all.
class FolderWaits {
 public:
  int Left(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = waited_.find(file);
    return it == waited_.end() ? kFolderWaitMilliseconds
                               : kFolderWaitMilliseconds - it->second;
  }
  void Add(const std::string& file, long long milliseconds) {
    if (milliseconds <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    int& waited = waited_[file];
    waited = static_cast<int>(
        std::min<long long>(kFolderWaitMilliseconds, waited + milliseconds));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> waited_;
};

FolderWaits& Waits() {
  static FolderWaits waits;
  return waits;
}

// Holds the folder of a file that is to be written (file: its path, by
// which its waits are counted). Once the file's wait is used up, a hold
// fails at once, as a lock that does not wait (ERROR_LOCK_VIOLATION).
bool Hold(const std::string& file, ReachedFile& out) {
  const int left = Waits().Left(file);
  const DWORD start = GetTickCount();
  out.hold = std::make_unique<FolderLock>(out.folder.get(), left);
  Waits().Add(file, GetTickCount() - start);
  return out.hold->held();  // else the lock tells why
}

bool Reach(int from, const std::string& path, FileUse use,
           const std::string& file, ReachedFile& out) {
  out = ReachedFile();
  WalkEnd end;
  if (!WalkPath(path, Links::kJudged, end, from)) return false;
  out.name = std::move(end.name);
  // What the walk saw of the file decides before anything is opened: a
  // FIFO or device is never opened, and a refusal does not depend on the
  // caller's own permissions.
  if (end.entry.ok() && !Check(end.st, use, end.owner)) return false;
  if (use == FileUse::kFind) {
    out.folder = std::move(end.folder);
    out.file = std::move(end.entry);
    out.st = end.st;
    return out.file.ok() || Fail(ERROR_FILE_NOT_FOUND);
  }
  out.folder = Reopen(end.folder, O_RDONLY | O_DIRECTORY);
  if (!out.folder.ok()) return FailWithErrno();
  if (use == FileUse::kWrite) {
    // Writers take turns over the whole read-modify-write, and the file is
    // the one that the name holds once the folder is held. Readers need no
    // hold: a file is only ever replaced whole.
    if (!Hold(file, out)) return false;
    if (!LookAt(out.folder.get(), out.name, end.entry, end.st)) {
      end.entry.Reset();
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    }
    // A link put in the file's place meanwhile is not followed.
    if (end.entry.ok() && S_ISLNK(end.st.st_mode)) {
      return Fail(ERROR_CANT_RESOLVE_FILENAME);
    }
    if (end.entry.ok() && !Check(end.st, use, end.owner)) return false;
  }
  if (!end.entry.ok()) {
    if (use != FileUse::kWrite) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat folder;
    if (fstat(out.folder.get(), &folder) != 0) return FailWithErrno();
    if (geteuid() == 0 && folder.st_uid != 0) return Fail(kNoNewFileForRoot);
    out.st = {};
    return true;
  }
  // Opened for writing when it is to be written, so that the system says
  // whether this process may change it (an immutable file refuses root).
  out.file = Reopen(end.entry, use == FileUse::kWrite ? O_RDWR : O_RDONLY);
  if (!out.file.ok()) return FailWithErrno();
  if (fstat(out.file.get(), &out.st) != 0) return FailWithErrno();
  return Check(out.st, use, end.owner);
}

}  // namespace

bool ReachFile(const char* path, FileUse use, ReachedFile& out) {
  MappedPath mapped;
  if (!MapPath(path, mapped)) return false;  // MapPath tells why
  return Reach(mapped.From(), mapped.rest, use, mapped.text, out);
}

bool ReachFileFrom(int from, const std::string& path, FileUse use,
                   ReachedFile& out) {
  return Reach(from, path, use, path, out);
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
