// The one way from a path that a caller gives the layer to a file: the
// profile service, the file functions and SearchPathA all reach their
// files here, under the same rules.
#ifndef PLATFORM_POSIX_REACH_FILE_H_
#define PLATFORM_POSIX_REACH_FILE_H_

#include <sys/stat.h>

#include <memory>
#include <string>

#include "posix/folder_lock.h"
#include "posix/unique_fd.h"

namespace win32 {

/// What the caller does with the file: how it is opened, and which of the
/// rules of reach_file.cpp apply.
enum class FileUse {
  kFind,   ///< SearchPathA: there, and a regular file; nothing is opened
  kOpen,   ///< CreateFileA: opened for reading
  kRead,   ///< the profile service's read: its owner may read it
  kWrite,  ///< a profile write: the folder held, the file maybe missing
};

/// A file reached under the rules, and the folder that holds it.
struct ReachedFile {
  UniqueFd folder;   ///< the folder, open for reading (for kFind: O_PATH)
  std::string name;  ///< the file's name in the folder, never a link
  std::unique_ptr<FolderLock> hold;  ///< for kWrite: the folder, held
  /// The file, opened as the use asks (for kFind: O_PATH); none when a file
  /// for kWrite is missing, to be made.
  UniqueFd file;
  struct stat st {};  ///< the file's status, taken from file
};

/// Maps path (a Windows-form or Unix path, paths.h), walks to it, opens
/// it for use and checks it. False, with the reason as the last error (a
/// rule's code, or the system's), when any step fails or a rule refuses it.
bool ReachFile(const char* path, FileUse use, ReachedFile& out);

/// The same for a Unix path walked from the folder from (path_walk.h).
bool ReachFileFrom(int from, const std::string& path, FileUse use,
                   ReachedFile& out);

/// The whole of a file reached for kRead or kWrite, if it holds no more
/// than a profile may (it may grow while it is read); else false, with the
/// reason as the last error.
bool ReadAll(const ReachedFile& file, std::string& out);

}  // namespace win32

#endif  // PLATFORM_POSIX_REACH_FILE_H_
