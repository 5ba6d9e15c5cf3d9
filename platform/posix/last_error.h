// Why a call of the Linux layer failed: the thread's last error, as
// GetLastError gives it, and the codes of the layer's own rules.
#ifndef PLATFORM_POSIX_LAST_ERROR_H_
#define PLATFORM_POSIX_LAST_ERROR_H_

#include <errno.h>

#include "win32.h"

namespace win32 {

/// The reasons for which the layer passes over a file that the system
/// itself would have used, one code each. Windows leaves the codes with
/// bit 29 set to applications; FormatMessageA names the rule (last_error.cpp
/// holds the texts). Each rule is told where it is kept, named beside it.
inline constexpr DWORD kRuleBit = 0x20000000;
inline constexpr DWORD kNetworkPath = kRuleBit | 1;          // paths.cpp
inline constexpr DWORD kForeignPrefix = kRuleBit | 2;        // paths.cpp
inline constexpr DWORD kNoCurrentFolder = kRuleBit | 3;      // paths.cpp
inline constexpr DWORD kForeignLink = kRuleBit | 4;          // path_walk.cpp
inline constexpr DWORD kLinkToNothing = kRuleBit | 5;        // path_walk.cpp
inline constexpr DWORD kLinkLoop = kRuleBit | 6;             // path_walk.cpp
inline constexpr DWORD kNotRegularFile = kRuleBit | 7;       // reach_file.cpp
inline constexpr DWORD kOwnerMayNotRead = kRuleBit | 8;      // reach_file.cpp
inline constexpr DWORD kOwnerMayNotWrite = kRuleBit | 9;     // reach_file.cpp
inline constexpr DWORD kOtherHardLinks = kRuleBit | 10;      // reach_file.cpp
inline constexpr DWORD kTooLarge = kRuleBit | 11;            // reach_file.cpp
inline constexpr DWORD kFolderHeld = kRuleBit | 12;          // folder_lock.cpp
inline constexpr DWORD kOwnerNotKept = kRuleBit | 13;        // replace_file.cpp
inline constexpr DWORD kReplacedMeanwhile = kRuleBit | 14;   // replace_file.cpp
inline constexpr DWORD kWouldNotReadBack = kRuleBit | 15;    // profile.cpp
inline constexpr DWORD kSystemRegNotAFile = kRuleBit | 16;   // registry.cpp
inline constexpr DWORD kForeignFileSystem = kRuleBit | 17;   // mounts.cpp
inline constexpr DWORD kLinkWithOtherNames = kRuleBit | 18;  // path_walk.cpp
inline constexpr DWORD kPrefixOpenToOthers = kRuleBit | 19;  // paths.cpp
inline constexpr DWORD kSystemRegTooLarge = kRuleBit | 20;   // registry.cpp
inline constexpr DWORD kNoNewFileForRoot = kRuleBit | 21;    // reach_file.cpp
inline constexpr DWORD kLastRule = kNoNewFileForRoot;

/// The Windows code for the errno of a failed system call, as Wine maps
/// it where it matters here (ENOENT: 2, ENOTDIR: 3, EACCES: 5, ...).
DWORD ErrorOfErrno(int error);

/// Sets the last error for the errno of a failed call; returns false, so
/// that a failing step can end with return Fail(...).
inline bool FailWithErrno(int error = errno) {
  SetLastError(ErrorOfErrno(error));
  return false;
}
inline bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

}  // namespace win32

#endif  // PLATFORM_POSIX_LAST_ERROR_H_
