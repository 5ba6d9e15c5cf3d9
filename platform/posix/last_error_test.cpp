// Why a call failed: the codes of plain conditions and their messages. On
// Windows (under Wine) these are the system's own functions, which shows
// that the Linux layer gives the codes that the platform gives.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "profile_fixture.h"
#include "scoped_temp_dir.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

TEST(LastError, PlainConditionsGiveThePlatformsCodes) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / "empty");
  const std::string empty = dir.Path("empty");
  const std::string missing = dir.Path("missing");
  const std::string missing_file = (dir.path() / "empty" / "a.ini").string();
  const std::string in_missing = (dir.path() / "missing" / "a.ini").string();
  char buffer[MAX_PATH];
  LPSTR file_part = nullptr;
  // Each call returns whether it failed, as its failure value says.
  const auto search = [&](const std::string& list) {
    return SearchPathA(list.c_str(), "search.ini", nullptr, MAX_PATH, buffer,
                       &file_part) == 0;
  };
  const auto read = [&](const std::string& file) {
    GetPrivateProfileStringA("S", "k", "d", buffer, sizeof buffer,
                             file.c_str());
    return strcmp(buffer, "d") == 0;
  };
  const auto write = [&](const std::string& file) {
    return !WritePrivateProfileStringA("S", "k", "v", file.c_str());
  };
  const auto open = [&](const std::string& file) {
    return CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr) == INVALID_HANDLE_VALUE;
  };
  const struct {
    const char* what;
    std::function<bool()> fails;
    DWORD error;
  } cases[] = {
      {"search of a missing folder", [&] { return search(missing); },
       ERROR_FILE_NOT_FOUND},
      {"search of an empty folder", [&] { return search(empty); },
       ERROR_FILE_NOT_FOUND},
      {"search of a list of both",
       [&] { return search(empty + ";" + missing); }, ERROR_FILE_NOT_FOUND},
      {"read of a missing file", [&] { return read(missing_file); },
       ERROR_FILE_NOT_FOUND},
      {"write into a missing folder", [&] { return write(in_missing); },
       ERROR_PATH_NOT_FOUND},
      {"open of a missing file", [&] { return open(missing_file); },
       ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    const bool failed = c.fails();
    const DWORD error = GetLastError();
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failed);
    EXPECT_EQ(Describe(c.error), Describe(error));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// The other thread sets its error between this thread's set and get; the
// two wait for each other by spinning, since a call that waits may itself
// set the error.
TEST(LastError, EachThreadHasItsOwn) {
  std::atomic<int> step{0};
  DWORD seen = 0;
  std::thread other([&] {
    while (step != 1) {
    }
    SetLastError(ERROR_DISK_FULL);
    seen = GetLastError();
    step = 2;
  });
  SetLastError(ERROR_ACCESS_DENIED);
  step = 1;
  while (step != 2) {
  }
  const DWORD mine = GetLastError();
  other.join();
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), seen);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), mine);
}

TEST(LastError, MessagesComeAsTheSystemGivesThem) {
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  char message[512];
  memset(message, '#', sizeof message);
  // A message that succeeds leaves the last error alone.
  SetLastError(12345);
  const DWORD length = FormatMessageA(kFlags, nullptr, ERROR_FILE_NOT_FOUND, 0,
                                      message, sizeof message, nullptr);
  EXPECT_EQ(12345u, GetLastError());
  ASSERT_GT(length, 2u);
  EXPECT_EQ(length, strlen(message));
  EXPECT_EQ("\r\n", std::string(message + length - 2));

  struct Case {
    const char* what;
    DWORD code;
    DWORD size;
    DWORD error;
  } cases[] = {
      {"a buffer one byte short", ERROR_FILE_NOT_FOUND, length, 122},
      {"no buffer", ERROR_FILE_NOT_FOUND, 0, 122},
      {"a code that nothing sets", 0x2000FFFF, sizeof message, 317},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(kFlags, nullptr, c.code, 0, message, c.size,
                                 nullptr));
    EXPECT_EQ(c.error, GetLastError());
  }
}

}  // namespace
