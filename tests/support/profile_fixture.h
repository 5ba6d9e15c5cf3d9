// What the tests of the profile service share: a folder of a test's own
// with its files, the value as a caller gets it, and a failure's code with
// its message; on Linux, a write, a file's status, a run in a child process
// and another user.
#ifndef TESTS_SUPPORT_PROFILE_FIXTURE_H_
#define TESTS_SUPPORT_PROFILE_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scoped_temp_dir.h"
#include "win32.h"

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#endif

// UTF-16 file bytes (with BOM) of text that is ASCII or BMP only.
inline std::string Utf16(std::u16string_view text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  }
  return out;
}

// The code (in hex, where the rule bit shows) and its message, so that a
// failure shows both.
inline std::string Describe(DWORD code) {
  char message[512];
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, message, sizeof message, nullptr);
  char number[16];
  snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
  return std::string(number) + " " + std::string(message, length);
}

class ProfileTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name = "search.ini") const {
    return (dir_ / name).string();
  }
  void WriteFile(const std::string& bytes,
                 const std::string& name = "search.ini") const {
    WriteFileBytes(dir_ / name, bytes);
  }
  std::string ReadFile(const std::string& name = "search.ini") const {
    return ReadFileBytes(dir_ / name);
  }
  std::vector<std::string> Entries(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_ / folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The value as the caller gets it (count and bytes), checking that the
  // buffer ends in a NUL and nothing past it was written.
  std::string Get(const char* section, const char* key, const char* def,
                  DWORD size = 64, const std::string& name = "search.ini") {
    std::string buffer(size + 8, '#');
    DWORD count = GetPrivateProfileStringA(section, key, def, buffer.data(),
                                           size, PathOf(name).c_str());
    EXPECT_TRUE(count < size || count == 0) << "count " << count;
    if (count < size) {
      EXPECT_EQ('\0', buffer[count]) << "no NUL after the value";
    }
    EXPECT_EQ(std::string(8, '#'), buffer.substr(size)) << "past the buffer";
    return buffer.substr(0, count);
  }

  ScopedTempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
};

#ifndef _WIN32

/// Another user, known only by its number (the tests run as root and give
/// files to it), and a user of no group but the other user's.
inline constexpr uid_t kOther = 4321;
inline constexpr uid_t kOthersGroupMember = 4322;

/// Makes this process the member of the other user's group, for good (in a
/// child). False when it cannot: only root may.
inline bool BecomeMemberOfOthersGroup() {
  const gid_t groups[] = {kOther};
  return setgroups(1, groups) == 0 &&
         setresgid(kOthersGroupMember, kOthersGroupMember,
                   kOthersGroupMember) == 0 &&
         setresuid(kOthersGroupMember, kOthersGroupMember,
                   kOthersGroupMember) == 0;
}

inline BOOL Write(const char* section, const char* key, const char* value,
                  const std::string& path) {
  return WritePrivateProfileStringA(section, key, value, path.c_str());
}

inline struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

// Runs body in a child process; its exit status, or -1 when it crashed or
// had to be killed after the timeout (so a blocking call fails the test).
inline int RunInChild(const std::function<int()>& body, int seconds = 30) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  for (int waited = 0; waited < seconds * 100; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ADD_FAILURE() << "child still running after " << seconds << " s";
  return -1;
}

#endif  // !_WIN32

#endif  // TESTS_SUPPORT_PROFILE_FIXTURE_H_
