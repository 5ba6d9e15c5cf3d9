// Open files and their locks: CreateFileA, LockFileEx, UnlockFileEx and
// CloseHandle, as far as an editor of a profile file needs them to hold its
// file against the editors of other processes for a whole patch.
//
// Only an existing regular file is opened, for reading (GENERIC_READ,
// OPEN_EXISTING), reached as the profile service reaches its files
// (reach_file.cpp): a folder, FIFO or device is refused, nothing blocks,
// and links are followed only where the rules let them be. Share modes
// have no counterpart here: every open shares everything.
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

#include <memory>
#include <vector>

#include "posix/call_or_fail.h"
#include "posix/folder_lock.h"
#include "posix/handle_table.h"
#include "posix/last_error.h"
#include "posix/reach_file.h"
#include "posix/unique_fd.h"
#include "win32.h"

namespace {

// An open file and the holds of its folder, which go before it.
struct OpenFile {
  win32::ReachedFile reached;
  std::vector<std::unique_ptr<win32::FolderLock>> locks;
};

using OpenFileTable = win32::HandleTable<HANDLE, OpenFile>;

OpenFileTable& Handles() {
  static OpenFileTable handles;
  return handles;
}

// The file that name names, opened for reading, as a new handle.
HANDLE OpenExisting(LPCSTR name) {
  auto file = std::make_unique<OpenFile>();
  if (!win32::ReachFile(name, win32::FileUse::kOpen, file->reached)) {
    return INVALID_HANDLE_VALUE;
  }
  return Handles().Add(std::move(file));
}

// Holds the folder of the file of handle, waiting without holding the
// table of handles.
BOOL LockFolderOf(HANDLE handle, DWORD flags) {
  win32::UniqueFd folder;
  if (!Handles().With(handle, [&](OpenFile& file) {
        folder.Reset(fcntl(file.reached.folder.get(), F_DUPFD_CLOEXEC, 0));
      })) {
    return win32::Fail(ERROR_INVALID_HANDLE);
  }
  if (!folder.ok()) return win32::FailWithErrno();
  auto held = std::make_unique<win32::FolderLock>(
      folder.get(),
      flags & LOCKFILE_FAIL_IMMEDIATELY ? 0 : win32::kFolderWaitMilliseconds);
  if (!held->held()) return FALSE;  // the lock tells why
  // A handle closed meanwhile gets no lock: the hold ends here.
  return Handles().With(handle, [&](OpenFile& file) {
    file.locks.push_back(std::move(held));
  }) || win32::Fail(ERROR_INVALID_HANDLE);
}

bool Unlock(HANDLE handle) {
  bool unlocked = false;
  if (!Handles().With(handle, [&](OpenFile& file) {
        if (file.locks.empty()) return;
        file.locks.pop_back();
        unlocked = true;
      })) {
    return win32::Fail(ERROR_INVALID_HANDLE);
  }
  return unlocked || win32::Fail(ERROR_NOT_LOCKED);
}

}  // namespace

// Out of memory, each of these fails.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD, HANDLE) {
  if (name == nullptr || access != GENERIC_READ ||
      disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return win32::CallOrFail(INVALID_HANDLE_VALUE,
                           [&] { return OpenExisting(name); });
}

BOOL LockFileEx(HANDLE handle, DWORD flags, DWORD, DWORD, DWORD,
                LPOVERLAPPED overlapped) {
  if (!(flags & LOCKFILE_EXCLUSIVE_LOCK) || overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return win32::CallOrFail(FALSE, [&] { return LockFolderOf(handle, flags); });
}

BOOL UnlockFileEx(HANDLE handle, DWORD, DWORD, DWORD, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  return win32::CallOrFail(false, [&] { return Unlock(handle); });
}

BOOL CloseHandle(HANDLE handle) {
  // The file is closed, and its locks let go, outside the table's lock.
  return win32::CallOrFail(false, [&] {
    return Handles().Remove(handle) != nullptr ||
           win32::Fail(ERROR_INVALID_HANDLE);
  });
}
