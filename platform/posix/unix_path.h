// Windows-form paths on Linux, mapped as Wine maps them.
#ifndef PLATFORM_POSIX_UNIX_PATH_H_
#define PLATFORM_POSIX_UNIX_PATH_H_

#include <sys/types.h>

#include <string>

namespace win32 {

/// The Wine prefix: $WINEPREFIX, else ~/.wine. Empty when it is not owned
/// by the process's real user, as Wine refuses such a prefix: its drives and
/// registry are someone else's to set.
std::string WinePrefix();

/// The folder that holds the file that path (a Unix path) names.
struct FileInFolder {
  int folder = -1;   ///< the folder, open for reading (the caller closes it)
  std::string name;  ///< the file's name in it: no link, maybe missing
  uid_t owner = static_cast<uid_t>(-1);  ///< see OpenFileInFolder
};

/// Finds the folder of path, following a symbolic link (on the way or at
/// the end) only where its owner may change what it points to: a link of
/// root's or of the process's own user, or one that points to a file of
/// its own owner. After such a link of another user, owner is that user,
/// and the folder (checked here) and the file (by the caller) must be
/// theirs. A link at the end must lead to a file that exists: nothing is
/// created through a link. False when the folder cannot be reached so.
bool OpenFileInFolder(const std::string& path, FileInFolder& out);

/// The Unix path for path. A Unix path ("/..." or a relative path without
/// backslashes and drive) is returned as it is. A Windows-form path ("C:\x",
/// "D:", "\x", "x\y") is mapped through $WINEPREFIX/dosdevices (default
/// ~/.wine): backslashes become separators, a drive letter alone is that
/// drive's root, "\x" is on the current drive, and a component that does not
/// exist as spelled is looked up case-insensitively. Empty when the path
/// cannot be reached (a UNC path, a drive that is not mapped).
std::string UnixPath(const char* path);

}  // namespace win32

#endif  // PLATFORM_POSIX_UNIX_PATH_H_
