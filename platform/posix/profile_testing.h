// What the tests of the profile service may change in it.
#ifndef PLATFORM_POSIX_PROFILE_TESTING_H_
#define PLATFORM_POSIX_PROFILE_TESTING_H_

namespace win32 {

/// Makes writes use named temporary files from the start, as they do on a
/// file system without unnamed ones (O_TMPFILE).
void UseNamedTemporaryFilesOnly(bool named);

}  // namespace win32

#endif  // PLATFORM_POSIX_PROFILE_TESTING_H_
