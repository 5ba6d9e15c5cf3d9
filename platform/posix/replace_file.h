// Replacing a file whole, so that nobody ever sees half of it.
#ifndef PLATFORM_POSIX_REPLACE_FILE_H_
#define PLATFORM_POSIX_REPLACE_FILE_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace win32 {

/// Puts bytes in the open folder as name: in place of the file that name
/// held when it was read (old, its descriptor open for reading and writing,
/// with st, its status), keeping that file's owner, group, mode and extended
/// attributes; or, with old -1, as a new file (0666 & ~umask) where nothing
/// may hold the name. All of the bytes or none: false, and the old file as
/// it was, when any step fails or name no longer holds the file read; but
/// where the folder takes no new file, old is written in place, which a
/// crash may leave half done (replace_file.cpp). The caller holds the folder
/// (FolderLock) against the other writers.
bool ReplaceFile(int folder, const std::string& name, std::string_view bytes,
                 int old, const struct stat& st);

/// Makes writes use named temporary files from the start, as they do on a
/// file system without unnamed ones (O_TMPFILE): for the tests, which show
/// that both ways leave the same files.
void UseNamedTemporaryFilesOnly(bool named);

}  // namespace win32

#endif  // PLATFORM_POSIX_REPLACE_FILE_H_
