// Windows-form paths on Linux, mapped as Wine maps them, and the Wine prefix
// that holds their drives.
#ifndef PLATFORM_POSIX_PATHS_H_
#define PLATFORM_POSIX_PATHS_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "posix/unique_fd.h"

namespace win32 {

/// The Wine prefix, open.
struct WinePrefix {
  std::string path;  ///< as $WINEPREFIX, else ~/.wine, names it
  UniqueFd folder;   ///< the prefix's folder (O_PATH)
};

/// Opens the Wine prefix: $WINEPREFIX, else ~/.wine, reached as a file is
/// (path_walk.h, links judged). False, with the reason as the last error,
/// when there is none, when it is not owned by the process's real user
/// (kForeignPrefix), as Wine refuses such a prefix, and, for root, when
/// another user may write it (kPrefixOpenToOthers): its drives and registry
/// are someone else's to set.
bool OpenWinePrefix(WinePrefix& out);

/// A path mapped for a walk (path_walk.h).
struct MappedPath {
  UniqueFd from;     ///< the folder that rest starts at; none: the current
                     ///< folder, or the root for an absolute rest
  std::string rest;  ///< the path to walk from there
  std::string text;  ///< the whole as one Unix path, to hand out
  /// For a Windows-form path: whether rest leads to something, as the
  /// system finds it (links followed), and its status, when it was mapped.
  bool looked_up = false;
  bool found = false;
  struct stat st {};

  int From() const { return from.ok() ? from.get() : AT_FDCWD; }
};

/// Maps path. A Unix path ("/...", or a relative path without backslashes
/// and drive) stays as it is. A Windows-form path ("C:\x", "D:", "\x",
/// "x\y") starts at the prefix's dosdevices folder, and its drive is the
/// link there ("c:"), which the walk judges like any other link:
/// backslashes become separators, a drive letter alone is that drive's
/// root, "\x" is on the current drive, and a component that does not exist
/// as spelled is looked up case-insensitively. False, with the reason as
/// the last error, when the path cannot be reached (a UNC path, a drive
/// that is not mapped, a relative path without a current folder).
bool MapPath(const char* path, MappedPath& out);

/// The mapped path as one Unix path; empty, with the reason as the last
/// error, when it cannot be mapped.
std::string UnixPath(const char* path);

/// The current folder; empty, with the reason (kNoCurrentFolder) as the
/// last error, when it cannot be had.
std::string CurrentDirectory();

/// The entry of folder (open, O_PATH will do) whose name matches name
/// case-insensitively (ASCII), as Wine matches names, or name itself.
std::string MatchEntry(int folder, const std::string& name);

}  // namespace win32

#endif  // PLATFORM_POSIX_PATHS_H_
