// GetLastError, SetLastError and FormatMessageA of the Linux build, and the
// one table of the messages the layer gives.
//
// The last error is per thread, as on Windows. A plain condition gets the
// code that Wine gives for it (a missing file 2, a missing folder 3, a
// refused open 5, ...), with the message that Windows shows for that code;
// a rule of the layer's own gets its own code (last_error.h), whose message
// names the rule in a short phrase that stays as it is, so that a user, and
// a test, can tell which rule passed a file over. A message names no path:
// the caller knows the file it asked for, and the message says which part
// of the way to it the rule is about (a link on the way, the folder, the
// prefix, its system.reg).
#include "posix/last_error.h"

#include <string.h>

#include <string_view>

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

struct Message {
  DWORD code;
  std::string_view text;
};

constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY,
     "Not enough memory resources are available to process this command."},
    {ERROR_OUTOFMEMORY,
     "Not enough memory resources are available to complete this operation."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by "
     "another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has "
     "locked a portion of the file."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_NOT_LOCKED, "The segment is already unlocked."},
    {ERROR_INSUFFICIENT_BUFFER,
     "The data area passed to a system call is too small."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE,
     "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_IO_DEVICE,
     "The request could not be performed because of an I/O device error."},
    {ERROR_CANT_RESOLVE_FILENAME,
     "The name of the file cannot be resolved by the system."},

    {win32::kNetworkPath,
     "Network paths (\\\\server\\share) are not reachable."},
    {win32::kForeignPrefix,
     "The Wine prefix is not the user's own: its drives and registry are not "
     "used."},
    {win32::kNoCurrentFolder,
     "A relative path needs the current folder, which is gone or too deep."},
    {win32::kForeignLink,
     "A symbolic link of another user leads to a file or folder that is not "
     "theirs."},
    {win32::kLinkToNothing,
     "The symbolic link leads to no file, and none is made through a link."},
    {win32::kLinkLoop, "Too many symbolic links on the way: a loop."},
    {win32::kNotRegularFile,
     "Not a regular file: a folder, FIFO or device has the file's name."},
    {win32::kOwnerMayNotRead,
     "The file's owner may not read it, so it is taken as unreadable."},
    {win32::kOwnerMayNotWrite,
     "The file's owner may not write it, so it is taken as read-only."},
    {win32::kOtherHardLinks,
     "The file has other hard links, from which a replacement would part "
     "it."},
    {win32::kTooLarge, "The file is larger than 16 MiB."},
    {win32::kFolderHeld,
     "Another program has held the file's folder for more than ten "
     "seconds."},
    {win32::kOwnerNotKept,
     "The file's owner, group, mode or extended attributes cannot be kept on "
     "its new version."},
    {win32::kReplacedMeanwhile,
     "Another program replaced the file while it was being written."},
    {win32::kWouldNotReadBack,
     "A line break in a name or value, or a key with '=' or starting with "
     "'[', would not read back as written."},
    {win32::kSystemRegNotAFile,
     "The prefix's system.reg is a link, FIFO or device, or another user's "
     "file: no registry file."},
    {win32::kForeignFileSystem,
     "Another user mounted the file system there (FUSE): nothing in it is "
     "looked at."},
    {win32::kLinkWithOtherNames,
     "A symbolic link with more than one name is no one's, and is not "
     "followed."},
    {win32::kPrefixOpenToOthers,
     "Other users may write the Wine prefix: root does not use its drives and "
     "registry."},
    {win32::kSystemRegTooLarge,
     "The prefix's system.reg is larger than 256 MiB."},
    {win32::kNoNewFileForRoot,
     "The file is missing, and root makes no new file in another user's "
     "folder."},
};

const Message* MessageOf(DWORD code) {
  for (const Message& message : kMessages) {
    if (message.code == code) return &message;
  }
  return nullptr;
}

}  // namespace

DWORD win32::ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      return ERROR_IO_DEVICE;
  }
}

DWORD GetLastError(void) { return last_error; }

void SetLastError(DWORD code) { last_error = code; }

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id,
                     DWORD language_id, LPSTR buffer, DWORD size,
                     va_list* arguments) {
  if (flags != (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS) ||
      source != nullptr || arguments != nullptr || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (language_id != 0) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  const Message* message = MessageOf(message_id);
  if (message == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // As the system's messages, each ends with a line end.
  const size_t length = message->text.size() + 2;
  if (size <= length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, message->text.data(), message->text.size());
  memcpy(buffer + message->text.size(), "\r\n", 3);
  return static_cast<DWORD>(length);
}
