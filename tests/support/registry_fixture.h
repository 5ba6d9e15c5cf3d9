// What the tests of the Linux registry share: a Wine prefix of a test's own
// whose system.reg a test writes, and reads of values as defpatch makes
// them, each checked against what the platform promises of a query.
#ifndef TESTS_SUPPORT_REGISTRY_FIXTURE_H_
#define TESTS_SUPPORT_REGISTRY_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "scoped_temp_dir.h"
#include "win32.h"
#include "wine_prefix.h"

inline constexpr char kHeader[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n\n";

// What a read of one value gave: the status of the open or of the query,
// the type and the bytes.
struct Read {
  explicit Read(LONG status) : status(status) {}
  LONG status;
  DWORD type = REG_NONE;
  std::string bytes;
};

// Whether read found the string value, with its terminator; for a null
// value, whether it found nothing.
inline ::testing::AssertionResult ReadsString(const Read& read,
                                              const char* value) {
  const LONG expected = value == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  if (read.status != expected) {
    return ::testing::AssertionFailure()
           << "status " << read.status << ", expected " << expected;
  }
  if (value != nullptr && read.bytes != value + std::string(1, '\0')) {
    return ::testing::AssertionFailure() << "read \"" << read.bytes << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Reads name of an open key as defpatch does: the size first, then into a
// buffer of exactly that size. Checks that both queries agree.
inline Read ReadOpenKey(HKEY key, const char* name) {
  DWORD type = 99;
  DWORD size = 77;
  Read read(RegQueryValueExA(key, name, nullptr, &type, nullptr, &size));
  if (read.status != ERROR_SUCCESS) {
    EXPECT_EQ(size, 0u) << "a failed size query reports size 0";
    EXPECT_EQ(type, DWORD{REG_NONE});
    return read;
  }
  std::string buffer(size + 1, '\xCC');
  DWORD stored = size;
  read.status =
      RegQueryValueExA(key, name, nullptr, &read.type,
                       reinterpret_cast<LPBYTE>(buffer.data()), &stored);
  EXPECT_EQ(read.status, ERROR_SUCCESS);
  EXPECT_EQ(stored, size);
  EXPECT_EQ(read.type, type);
  EXPECT_EQ(buffer[size], '\xCC') << "wrote past the size it reported";
  read.bytes = buffer.substr(0, stored);
  return read;
}

// Opens path below parent (HKEY_LOCAL_MACHINE when null) and reads name.
inline Read ReadValue(const char* path, const char* name,
                      REGSAM access = KEY_READ, const char* parent = nullptr) {
  HKEY from = HKEY_LOCAL_MACHINE;
  if (parent != nullptr) {
    const LONG status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, access, &from);
    if (status != ERROR_SUCCESS) return Read(status);
  }
  HKEY key;
  Read read(RegOpenKeyExA(from, path, 0, access, &key));
  if (read.status == ERROR_SUCCESS) {
    read = ReadOpenKey(key, name);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
  if (from != HKEY_LOCAL_MACHINE) {
    EXPECT_EQ(RegCloseKey(from), ERROR_SUCCESS);
  }
  return read;
}

// A temporary folder, named by WINEPREFIX for the test's duration; HOME,
// which some cases change, is restored after each. A test whose cases each
// need a fresh prefix calls TearDown and SetUp between them.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(entry.path());
    }
    std::filesystem::create_directories(prefix_);
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    if (const char* home = getenv("HOME")) home_ = home;
  }

  void TearDown() override {
    if (home_) {
      setenv("HOME", home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    WriteFileBytes(path, bytes);
  }

  // Writes the prefix's system.reg: the header, the mark of the prefix's
  // architecture (none when empty) and keys.
  void WriteSystemReg(const std::string& keys,
                      const std::string& arch = "win64") {
    std::string text = kHeader;
    if (!arch.empty()) text += "#arch=" + arch + "\n\n";
    WriteFile(prefix_ / "system.reg", text + keys);
  }

  ScopedTempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
  const std::filesystem::path prefix_ = dir_ / "prefix";
  const ScopedWinePrefix wine_prefix_{prefix_.string()};
  std::optional<std::string> home_;
};

#endif  // TESTS_SUPPORT_REGISTRY_FIXTURE_H_
