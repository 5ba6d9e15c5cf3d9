#include "scoped_temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir(const fs::path& base) {
  static std::atomic<unsigned> counter{0};
  const auto stamp =
      std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    std::ostringstream name;
    name << "defpatch-test-" << stamp << "-" << counter++;
    path_ = base / name.str();
    std::error_code error;
    if (fs::create_directory(path_, error)) break;
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string ScopedTempDir::Path(const std::string& relative) const {
  return relative.empty() ? path_.string() : (path_ / relative).string();
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifdef _WIN32

#include <windows.h>

#include "run_program.h"

namespace {

bool Writable(const fs::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool SetReadOnlyAttribute(const fs::path& path, bool read_only) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return SetFileAttributesW(path.wstring().c_str(),
                            read_only ? attributes | FILE_ATTRIBUTE_READONLY
                                      : attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Wine maps the Windows path to the Unix one; chattr is a Linux program,
// which Wine starts like any other, though without a process to wait for or
// an exit code: it has done its work when the file's state shows it, which
// is waited for (a few seconds at most).
template <typename Done>
bool SetImmutable(const fs::path& path, bool immutable, Done done) {
  using UnixName = char*(CDECL*)(const WCHAR*);
  auto unix_name =
      reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return false;
  char* name = unix_name(fs::absolute(path).wstring().c_str());
  if (!name) return false;
  const std::string unix_path = name;
  HeapFree(GetProcessHeap(), 0, name);
  RunProgram("/usr/bin/chattr", {immutable ? "+i" : "-i", unix_path});
  for (int tries = 0; tries < 200; ++tries) {
    if (done()) return true;
    Sleep(25);
  }
  return false;
}

}  // namespace

bool SetReadOnly(const fs::path& path, bool read_only) {
  // The read-only attribute (the file's write permissions, under Wine) is
  // enough for a user who is not root. Wine run as root writes regardless,
  // so there the file is made immutable as well. Whether the file can be
  // opened for writing tells the outcome.
  if (read_only) {
    SetReadOnlyAttribute(path, true);
    return !Writable(path) ||
           SetImmutable(path, true, [&] { return !Writable(path); });
  }
  if (SetReadOnlyAttribute(path, false) && Writable(path)) return true;
  return SetImmutable(path, false, [&] {
    return SetReadOnlyAttribute(path, false) && Writable(path);
  });
}

namespace {

bool TakesNewFile(const fs::path& folder) {
  HANDLE file =
      CreateFileW((folder / "new.probe").wstring().c_str(), GENERIC_WRITE, 0,
                  nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

// A folder's read-only attribute stops nobody from making files in it on
// Windows: only the immutable flag, which takes root, does under Wine.
NoNewFiles::NoNewFiles(const fs::path& folder)
    : folder_(folder),
      done_(SetImmutable(folder, true, [&] { return !TakesNewFile(folder); })) {
}

NoNewFiles::~NoNewFiles() {
  SetImmutable(folder_, false, [&] { return TakesNewFile(folder_); });
}

#else

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool SetReadOnly(const fs::path& path, bool read_only) {
  std::error_code error;
  fs::permissions(path, fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add,
                  error);
  return !error;
}

namespace {

bool TakesNewFile(const fs::path& folder) {
  const fs::path probe = folder / "new.probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool SetImmutable(const fs::path& folder, bool immutable) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool done =
      fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
       ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  return done;
}

}  // namespace

NoNewFiles::NoNewFiles(const fs::path& folder) : folder_(folder) {
  std::error_code error;
  fs::permissions(folder, fs::perms::all, fs::perm_options::remove, error);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::add, error);
  if (TakesNewFile(folder)) SetImmutable(folder, true);
  done_ = !TakesNewFile(folder);
}

NoNewFiles::~NoNewFiles() {
  SetImmutable(folder_, false);
  std::error_code error;
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
}

#endif
