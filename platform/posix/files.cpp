// Open files and their locks: CreateFileA, LockFileEx, UnlockFileEx and
// CloseHandle, as far as an editor of a profile file needs them to hold its
// file against the editors of other processes for a whole patch.
//
// Only an existing regular file is opened, for reading (GENERIC_READ,
// OPEN_EXISTING); a folder, FIFO or device is refused, and nothing blocks.
// Links are followed as the profile service follows them (unix_path.h).
// Share modes have no counterpart here: every open shares everything.
//
// A lock is exclusive and holds the file's folder (see folder_lock.cpp),
// whatever byte range it names: the profile service replaces a file on
// every write, so a lock on the file itself would not outlive the first
// write, while the folder is what the service's writers take turns on.
// The lock thus waits for the locks and writes of other processes in that
// folder, never for the process's own, and like a Windows lock it goes
// when its handle is closed or its process ends. With
// LOCKFILE_FAIL_IMMEDIATELY it does not wait; without, it waits as long as
// a folder's writers do (folder_lock.h) rather than for ever, and fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "call_or_fail.h"
#include "folder_lock.h"
#include "handle_table.h"
#include "unix_path.h"
#include "win32.h"

namespace {

struct OpenFile {
  int file = -1;
  int folder = -1;  // the folder that the file (a link followed) lies in
  std::vector<std::unique_ptr<win32::FolderLock>> locks;

  ~OpenFile() {
    locks.clear();
    if (file >= 0) close(file);
    if (folder >= 0) close(folder);
  }
};

using OpenFileTable = win32::HandleTable<HANDLE, OpenFile>;

OpenFileTable& Handles() {
  static OpenFileTable handles;
  return handles;
}

// The file that name names, opened for reading, as a new handle.
HANDLE OpenExisting(LPCSTR name) {
  // Made first, so that no failure to allocate it can leave the folder's
  // descriptor open.
  auto file = std::make_unique<OpenFile>();
  const std::string path = win32::UnixPath(name);
  win32::FileInFolder where;
  if (path.empty() || !win32::OpenFileInFolder(path, where)) {
    return INVALID_HANDLE_VALUE;
  }
  file->folder = where.folder;
  file->file =
      openat(where.folder, where.name.c_str(),
             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (file->file < 0 || fstat(file->file, &st) != 0 || !S_ISREG(st.st_mode) ||
      (where.owner != static_cast<uid_t>(-1) && st.st_uid != where.owner)) {
    return INVALID_HANDLE_VALUE;
  }
  return Handles().Add(std::move(file));
}

// Holds the folder of the file of handle, waiting without holding the
// table of handles.
BOOL LockFolderOf(HANDLE handle, DWORD flags) {
  int folder = -1;
  Handles().With(handle, [&](OpenFile& file) {
    folder = fcntl(file.folder, F_DUPFD_CLOEXEC, 0);
  });
  if (folder < 0) return FALSE;
  std::unique_ptr<win32::FolderLock> held;
  try {
    held = std::make_unique<win32::FolderLock>(
        folder,
        flags & LOCKFILE_FAIL_IMMEDIATELY ? 0 : win32::kFolderWaitMilliseconds);
  } catch (...) {
    close(folder);
    throw;
  }
  close(folder);
  if (!held->held()) return FALSE;
  // A handle closed meanwhile gets no lock: the hold ends here.
  return Handles().With(
      handle, [&](OpenFile& file) { file.locks.push_back(std::move(held)); });
}

bool Unlock(HANDLE handle) {
  bool unlocked = false;
  Handles().With(handle, [&](OpenFile& file) {
    if (file.locks.empty()) return;
    file.locks.pop_back();
    unlocked = true;
  });
  return unlocked;
}

}  // namespace

// Out of memory, each of these fails.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD, HANDLE) {
  if (name == nullptr || access != GENERIC_READ ||
      disposition != OPEN_EXISTING) {
    return INVALID_HANDLE_VALUE;
  }
  return win32::CallOrFail(INVALID_HANDLE_VALUE,
                           [&] { return OpenExisting(name); });
}

BOOL LockFileEx(HANDLE handle, DWORD flags, DWORD, DWORD, DWORD,
                LPOVERLAPPED overlapped) {
  if (!(flags & LOCKFILE_EXCLUSIVE_LOCK) || overlapped == nullptr) {
    return FALSE;
  }
  return win32::CallOrFail(FALSE, [&] { return LockFolderOf(handle, flags); });
}

BOOL UnlockFileEx(HANDLE handle, DWORD, DWORD, DWORD, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return FALSE;
  return win32::CallOrFail(false, [&] { return Unlock(handle); });
}

BOOL CloseHandle(HANDLE handle) {
  // The file is closed, and its locks let go, outside the table's lock.
  return win32::CallOrFail(false,
                           [&] { return Handles().Remove(handle) != nullptr; });
}
