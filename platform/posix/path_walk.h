// The walk from a path to what it names, the only way by which the Linux
// layer looks a name up: the files of the profile service, CreateFileA and
// SearchPathA, the Wine prefix and its drives, the attributes of a path and
// the letter case of its components.
#ifndef PLATFORM_POSIX_PATH_WALK_H_
#define PLATFORM_POSIX_PATH_WALK_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "posix/unique_fd.h"

namespace win32 {

/// No user: a link of root's or of the process's own user binds nothing.
inline constexpr uid_t kNobody = static_cast<uid_t>(-1);

/// How a walk takes the symbolic links on its way.
enum class Links {
  kJudged,    ///< only where their owner may change what they lead to
  kFollowed,  ///< as the system follows them, to learn what is there
};

/// Where a walk ended.
struct WalkEnd {
  UniqueFd folder;    ///< the folder of the last component (O_PATH)
  std::string name;   ///< the last component there, never a link; "." for
                      ///< a walk that ended at the folder itself
  UniqueFd entry;     ///< what name holds (O_PATH); none when it is missing
  struct stat st {};  ///< entry's status
  /// After a judged link of another user: that user, whose the entry must
  /// be (the folder is checked already).
  uid_t owner = kNobody;
};

/// Walks path, absolute or relative to the folder from (the current folder
/// by default), one component at a time. Only the last component may be
/// missing, and not at the end of a link. A path that ends with '/' names
/// a folder. False, with the reason as the last error, when a step fails
/// or a rule (path_walk.cpp) refuses one.
bool WalkPath(const std::string& path, Links links, WalkEnd& out,
              int from = AT_FDCWD);

/// What name holds in folder, looked at without effects and without
/// following a link (O_PATH), and its status, from a file system that the
/// layer may look into (mounts.h). ERROR_FILE_NOT_FOUND when it is missing.
bool LookAt(int folder, const std::string& name, UniqueFd& entry,
            struct stat& st);

/// The file that entry (O_PATH) holds, opened for real with flags: exactly
/// the file looked at, whatever its name holds now. Needs /proc.
UniqueFd Reopen(const UniqueFd& entry, int flags);

}  // namespace win32

#endif  // PLATFORM_POSIX_PATH_WALK_H_
