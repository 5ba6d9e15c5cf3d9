// The registry functions of the Linux build: opening keys in the view of
// the caller's width, queries as the platform answers them, handles, and
// the access they refuse; read from small system.reg files written into a
// temporary Wine prefix. Linux only: on Windows these functions are the
// system's, and the prefix that the tests run in is not theirs to rewrite.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "registry_fixture.h"
#include "win32.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr REGSAM kKeySetValue = 0x0002;
constexpr REGSAM kKeyWrite = 0x20006;
constexpr REGSAM kKeyAllAccess = 0xF003F;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;

// The hex(6) data of a link to target, as Wine writes it.
std::string LinkValue(const std::string& target) {
  std::string line = "\"SymbolicLinkValue\"=hex(6):";
  char byte[8];
  for (size_t i = 0; i < target.size(); ++i) {
    snprintf(byte, sizeof byte, "%s%02x,00", i ? "," : "",
             static_cast<unsigned char>(target[i]));
    line += byte;
  }
  return line + "\n";
}

// The query protocol that defpatch relies on.
TEST_F(RegistryTest, QueriesReportSizesAndFailuresAsWindowsDoes) {
  WriteSystemReg(
      "[Software\\\\App]\n"
      "\"path\"=\"C:\\\\App\"\n"
      "\"odd\"=hex(1):61,00,62\n"
      "\"binary\"=hex:01,02\n");
  HKEY key;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App", 0, KEY_READ, &key),
      ERROR_SUCCESS);
  unsigned char buffer[16];
  DWORD type;
  DWORD size;

  // A buffer one byte short: ERROR_MORE_DATA with the size needed, the
  // type, and nothing written.
  memset(buffer, 0xCC, sizeof buffer);
  type = 99;
  size = 6;
  EXPECT_EQ(RegQueryValueExA(key, "path", nullptr, &type, buffer, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(type, DWORD{REG_SZ});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof buffer),
            std::string(sizeof buffer, '\xCC'));

  // A larger buffer: the size stored, not the capacity.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "path", nullptr, &type, buffer, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 7), "C:\\App\0"s);

  // A string stored without its NUL gets one where there is room; it is
  // not counted. Binary data gets none.
  memset(buffer, 0xCC, sizeof buffer);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "odd", nullptr, &type, buffer, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(buffer[1], 0);
  memset(buffer, 0xCC, sizeof buffer);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "binary", nullptr, &type, buffer, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[2], 0xCC);

  // A missing value: the size query leaves size 0; a read into a buffer
  // leaves size and buffer alone. Both report no type.
  type = 99;
  size = 77;
  EXPECT_EQ(
      RegQueryValueExA(key, "InstallLocation", nullptr, &type, nullptr, &size),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(type, DWORD{REG_NONE});
  memset(buffer, 0xCC, sizeof buffer);
  size = sizeof buffer;
  EXPECT_EQ(
      RegQueryValueExA(key, "InstallLocation", nullptr, &type, buffer, &size),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, sizeof buffer);
  EXPECT_EQ(buffer[0], 0xCC);

  // Whether a value exists, with no type, data or size asked for.
  EXPECT_EQ(RegQueryValueExA(key, "path", nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);

  // A buffer without a size, or a reserved pointer that is not null.
  EXPECT_EQ(RegQueryValueExA(key, "path", nullptr, &type, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "path", &reserved, &type, nullptr, &size),
            ERROR_INVALID_PARAMETER);

  // The machine's root has no values.
  size = 5;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "path", nullptr, nullptr,
                             nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Key paths: components separated by backslashes, matched without regard to
// case (also beyond ASCII), empty components skipped.
TEST_F(RegistryTest, MatchesKeyPathsCaseInsensitively) {
  WriteSystemReg(
      "[Software\\\\Vendor\\\\\\xdcn\\x00efcode App] 1733912345\n"
      "\"v\"=\"found\"\n"
      "[Software\\\\Vendor\\\\A\\]b\\\\Brackets\\[\\]] 1733912345\n"
      "\"v\"=\"brackets\"\n",
      "");
  const struct {
    const char* path;
    LONG status;
    const char* value;
  } cases[] = {
      {"Software\\Vendor\\\xC3\x9Cn\xC3\xAF"
       "code App",
       ERROR_SUCCESS, "found"},
      {"SOFTWARE\\vendor\\\xC3\xBCN\xC3\x8F"
       "CODE APP",
       ERROR_SUCCESS, "found"},
      {"Software\\\\Vendor\\\xC3\x9Cn\xC3\xAF"
       "code App\\",
       ERROR_SUCCESS, "found"},
      {"Software\\Vendor\\A]b\\Brackets[]", ERROR_SUCCESS, "brackets"},
      {"\\Software\\Vendor", ERROR_BAD_PATHNAME, nullptr},
      {"Software/Vendor", ERROR_FILE_NOT_FOUND, nullptr},
      {"Software\\Vendor\\Unicode App", ERROR_FILE_NOT_FOUND, nullptr},
      {"Software\\Vendor\\\xC3\x9Cn\xC3\xAF"
       "code",
       ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Read read = ReadValue(c.path, "v");
    EXPECT_EQ(read.status, c.status);
    if (c.value) {
      EXPECT_EQ(read.bytes, c.value + "\0"s);
    }
  }
}

// The view of a 32-bit program. On a 64-bit prefix a key with a
// "Wow6432Node" subkey has its other subkeys looked up in there, links are
// followed to their targets as written, and KEY_WOW64_64KEY asks for the
// keys as written. A 32-bit prefix, or one without a mark, has one view.
TEST_F(RegistryTest, ShowsTheViewOfA32BitProgram) {
  const std::string keys =
      "[Software\\\\Both]\n\"v\"=\"64\"\n"
      "[Software\\\\Only64]\n\"v\"=\"64\"\n"
      "[Software\\\\Classes\\\\Kind]\n\"v\"=\"64 class\"\n"
      "[Software\\\\Classes\\\\Wow6432Node\\\\Kind]\n\"v\"=\"32 class\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
      "{P}]\n\"v\"=\"64 product\"\n"
      "[Software\\\\Target]\n\"v\"=\"target as written\"\n"
      "[Software\\\\Wow6432Node\\\\Both]\n\"v\"=\"32\"\n"
      "[Software\\\\Wow6432Node\\\\Classes]\n#link\n" +
      LinkValue("\\Registry\\Machine\\Software\\Classes\\Wow6432Node") +
      "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
      "Uninstall\\\\{P}]\n\"v\"=\"32 product\"\n"
      "[Software\\\\Wow6432Node\\\\Shortcut]\n#link\n" +
      LinkValue("\\REGISTRY\\MACHINE\\Software\\Target") +
      "[Software\\\\Wow6432Node\\\\LoopA]\n#link\n" +
      LinkValue("\\Registry\\Machine\\Software\\Wow6432Node\\LoopB") +
      "[Software\\\\Wow6432Node\\\\LoopB]\n#link\n" +
      LinkValue("\\Registry\\Machine\\Software\\Wow6432Node\\LoopA") +
      "[Software\\\\Wow6432Node\\\\Away]\n#link\n" +
      LinkValue("\\Registry\\User\\S-1-5-21\\Software") +
      "[Software\\\\Wow6432Node\\\\Target]\n\"v\"=\"target in 32\"\n"
      "[System\\\\Foo\\\\Bar]\n\"v\"=\"as written\"\n"
      "[System\\\\Foo\\\\Wow6432Node\\\\Bar]\n\"v\"=\"32\"\n";
  constexpr REGSAM k32 = KEY_READ;
  constexpr REGSAM k64 = KEY_READ | KEY_WOW64_64KEY;
  constexpr char kUninstall[] =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const struct {
    const char* arch;
    REGSAM access;
    const char* parent;  // opened first, when not null
    const char* path;
    const char* value;  // null: the key cannot be opened
  } cases[] = {
      {"win64", k32, nullptr, "Software\\Both", "32"},
      {"win64", k64, nullptr, "Software\\Both", "64"},
      {"win64", k32 | KEY_WOW64_32KEY, nullptr, "Software\\Both", "32"},
      {"win64", k32, nullptr, "Software\\Only64", nullptr},
      {"win64", k64, nullptr, "Software\\Only64", "64"},
      {"win64", k32, nullptr, "Software\\Wow6432Node\\Both", "32"},
      {"win64", k64, nullptr, "Software\\wow6432node\\Both", "32"},
      {"win64", k32, "Software", "Both", "32"},
      {"win64", k64, "Software", "Both", "64"},
      {"win64", k32, kUninstall, "{P}", "32 product"},
      {"win64", k64, kUninstall, "{p}", "64 product"},
      {"win64", k32, nullptr, "Software\\Classes\\Kind", "32 class"},
      {"win64", k64, nullptr, "Software\\Classes\\Kind", "64 class"},
      {"win64", k32, "Software", "Classes\\Kind", "32 class"},
      {"win64", k32, nullptr, "Software\\Shortcut", "target as written"},
      {"win64", k32, nullptr, "Software\\LoopA", nullptr},
      {"win64", k32, nullptr, "Software\\Away", nullptr},
      {"win64", k32, nullptr, "System\\Foo\\Bar", "32"},
      {"win64", k64, nullptr, "System\\Foo\\Bar", "as written"},
      {"win32", k32, nullptr, "Software\\Both", "64"},
      {"win32", k32, kUninstall, "{P}", "64 product"},
      {"win32", k32, nullptr, "System\\Foo\\Bar", "as written"},
      {"", k32, nullptr, "Software\\Both", "64"},
      {"", k32, nullptr, "Software\\Classes\\Kind", "64 class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arch) +
                 (c.access & KEY_WOW64_64KEY ? " 64 " : " 32 ") +
                 (c.parent ? c.parent + "\\\\"s : ""s) + c.path);
    WriteSystemReg(keys, c.arch);
    const Read read = ReadValue(c.path, "v", c.access, c.parent);
    EXPECT_TRUE(ReadsString(read, c.value));
  }
}

// Where the file is looked for, and what makes it unusable: then no key
// can be opened.
TEST_F(RegistryTest, OpensNothingWithoutAReadableRegistry) {
  const std::string valid = kHeader + "[Software\\\\App]\n\"v\"=\"x\"\n"s;
  const struct {
    const char* what;
    std::function<void()> setup;
    LONG status;
  } cases[] = {
      {"the file in WINEPREFIX",
       [&] { WriteFile(prefix_ / "system.reg", valid); }, ERROR_SUCCESS},
      {"the file in ~/.wine without WINEPREFIX",
       [&] {
         unsetenv("WINEPREFIX");
         setenv("HOME", dir_.c_str(), 1);
         WriteFile(dir_ / ".wine" / "system.reg", valid);
       },
       ERROR_SUCCESS},
      {"an empty WINEPREFIX stands for ~/.wine",
       [&] {
         setenv("WINEPREFIX", "", 1);
         setenv("HOME", dir_.c_str(), 1);
         WriteFile(dir_ / ".wine" / "system.reg", valid);
       },
       ERROR_SUCCESS},
      {"no prefix",
       [&] { setenv("WINEPREFIX", (dir_ / "missing").c_str(), 1); },
       ERROR_FILE_NOT_FOUND},
      {"no system.reg in the prefix",
       [&] { WriteFile(prefix_ / "user.reg", valid); }, ERROR_FILE_NOT_FOUND},
      {"system.reg is a folder",
       [&] { fs::create_directories(prefix_ / "system.reg" / "x"); },
       ERROR_FILE_NOT_FOUND},
      {"an empty file", [&] { WriteFile(prefix_ / "system.reg", ""); },
       ERROR_FILE_NOT_FOUND},
      {"not Wine's registry",
       [&] {
         WriteFile(prefix_ / "system.reg", valid.substr(valid.find('\n') + 1));
       },
       ERROR_FILE_NOT_FOUND},
      {"another version of it",
       [&] {
         WriteFile(
             prefix_ / "system.reg",
             "WINE REGISTRY Version 1\n" + valid.substr(valid.find('\n') + 1));
       },
       ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.setup();
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App", 0, KEY_READ, &key),
        c.status);
    if (c.status == ERROR_SUCCESS) {
      EXPECT_EQ(ReadOpenKey(key, "v").bytes, "x\0"s);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(key, nullptr);
    }
  }
}

// Handles: each open gives a handle of its own, to be closed once; a key
// keeps what was read when it was opened, and its subkeys are opened from
// that; a new open of a key of the machine reads the file again.
TEST_F(RegistryTest, HandlesAreDistinctAndClosedOnce) {
  WriteSystemReg(
      "[Software\\\\App]\n\"v\"=\"first\"\n"
      "[Software\\\\App\\\\Sub]\n\"v\"=\"first sub\"\n");
  HKEY a;
  HKEY b;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App", 0, KEY_READ, &a),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\app", 0, KEY_READ, &b),
            ERROR_SUCCESS);
  EXPECT_NE(a, b);
  HKEY again;
  ASSERT_EQ(RegOpenKeyExA(a, "", 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_NE(again, a);
  EXPECT_EQ(ReadOpenKey(again, "v").bytes, "first\0"s);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(a, nullptr, 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_NE(again, a);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

  WriteSystemReg(
      "[Software\\\\App]\n\"v\"=\"second\"\n"
      "[Software\\\\App\\\\Sub]\n\"v\"=\"second sub\"\n");
  EXPECT_EQ(ReadOpenKey(a, "v").bytes, "first\0"s);
  HKEY sub;
  ASSERT_EQ(RegOpenKeyExA(a, "Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
  EXPECT_EQ(ReadOpenKey(sub, "v").bytes, "first sub\0"s)
      << "a subkey outlives the key it was opened from";
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue("Software\\App\\Sub", "v").bytes, "second sub\0"s);

  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);
  DWORD size = 1;
  EXPECT_EQ(RegQueryValueExA(b, "v", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  HKEY made_up = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegCloseKey(made_up), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(made_up, "Sub", 0, KEY_READ, &sub),
            ERROR_INVALID_HANDLE);
  // Nor is any root but the machine's (here HKEY_CURRENT_USER).
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x80000001), "Software", 0,
                          KEY_READ, &sub),
            ERROR_INVALID_HANDLE);

  // The machine's root is the predefined handle, which is never closed.
  HKEY root = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &root),
            ERROR_SUCCESS);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue("Software\\App", "v").bytes, "second\0"s);

  EXPECT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App", 0, KEY_READ, nullptr),
      ERROR_INVALID_PARAMETER);
}

// The view is read only: an open that asks to change anything is refused.
TEST_F(RegistryTest, RefusesWriteAccess) {
  WriteSystemReg("[Software\\\\App]\n\"v\"=\"x\"\n");
  const struct {
    REGSAM access;
    LONG status;
  } cases[] = {
      {KEY_READ, ERROR_SUCCESS},
      {KEY_READ | KEY_WOW64_32KEY, ERROR_SUCCESS},
      {0, ERROR_SUCCESS},
      {kMaximumAllowed, ERROR_SUCCESS},
      {kKeySetValue, ERROR_ACCESS_DENIED},
      {KEY_READ | kKeySetValue, ERROR_ACCESS_DENIED},
      {kKeyWrite, ERROR_ACCESS_DENIED},
      {kKeyAllAccess, ERROR_ACCESS_DENIED},
      {kGenericWrite, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App", 0, c.access, &key),
        c.status);
    if (c.status == ERROR_SUCCESS) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(key, nullptr);
    }
  }
}

}  // namespace
