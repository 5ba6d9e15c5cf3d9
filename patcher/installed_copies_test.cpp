#include "installed_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scoped_temp_dir.h"
#include "win32.h"

#ifdef _WIN32
#include "import_hook.h"
#else
#include "wine_prefix.h"
#endif

// The walk's calls to the registry and the file system, seen through the
// linker (Linux) or the executable's imports (Windows): each is recorded
// while g_record is set and passed on.
namespace {
bool g_record = false;
std::vector<std::string> g_calls;
std::map<HKEY, std::string> g_key_names;
std::map<std::string, DWORD> g_sizes;  // what each key's first query gave
std::string g_fail_read_of;            // a key whose second query fails

std::string KeyName(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return "HKLM";
  auto found = g_key_names.find(key);
  return found == g_key_names.end() ? "?" : found->second;
}

// "Uninstall" for the Uninstall key, the suffix for a product code.
std::string ShortName(const std::string& subkey) {
  if (subkey.size() == 38 && subkey.back() == '}') return subkey.substr(35, 2);
  const size_t slash = subkey.rfind('\\');
  return slash == std::string::npos ? subkey : subkey.substr(slash + 1);
}
}  // namespace

#ifdef _WIN32
decltype(&RegOpenKeyExA) __real_RegOpenKeyExA;
decltype(&RegQueryValueExA) __real_RegQueryValueExA;
decltype(&RegCloseKey) __real_RegCloseKey;
decltype(&GetFileAttributesA) __real_GetFileAttributesA;
#endif

extern "C" {
#ifndef _WIN32
LONG __real_RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
LONG __real_RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
LONG __real_RegCloseKey(HKEY);
DWORD __real_GetFileAttributesA(LPCSTR);
#endif

LONG WINAPI __wrap_RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD options,
                                 REGSAM access, PHKEY result) {
  LONG status = __real_RegOpenKeyExA(parent, subkey, options, access, result);
  if (g_record) {
    std::string call = "open " + ShortName(subkey);
    if (options != 0 || access != KEY_READ) call += " (not KEY_READ)";
    if (status == ERROR_SUCCESS) {
      g_key_names[*result] = ShortName(subkey);
    } else {
      call += " failed";
    }
    g_calls.push_back(call);
  }
  return status;
}

// The second query is offered the size that the first one gave, plus one.
LONG WINAPI __wrap_RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved,
                                    LPDWORD type, LPBYTE data, LPDWORD size) {
  if (!g_record) {
    return __real_RegQueryValueExA(key, name, reserved, type, data, size);
  }
  const std::string key_name = KeyName(key);
  if (data == nullptr) {
    g_calls.push_back("size " + key_name);
    LONG status =
        __real_RegQueryValueExA(key, name, reserved, type, data, size);
    g_sizes[key_name] = *size;
    return status;
  }
  std::string call = "read " + key_name;
  if (*size != g_sizes[key_name] + 1) {
    call += " offering " + std::to_string(*size) + " of " +
            std::to_string(g_sizes[key_name]);
  }
  g_calls.push_back(call);
  if (key_name == g_fail_read_of) return ERROR_MORE_DATA;
  return __real_RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI __wrap_RegCloseKey(HKEY key) {
  if (g_record) g_calls.push_back("close " + KeyName(key));
  return __real_RegCloseKey(key);
}

DWORD WINAPI __wrap_GetFileAttributesA(LPCSTR path) {
  if (g_record) g_calls.push_back(std::string("attributes ") + path);
  return __real_GetFileAttributesA(path);
}
}

namespace {

#ifdef _WIN32
const ImportHook g_hooks[] = {
    {"ADVAPI32.dll", "RegOpenKeyExA", &__wrap_RegOpenKeyExA,
     &__real_RegOpenKeyExA},
    {"ADVAPI32.dll", "RegQueryValueExA", &__wrap_RegQueryValueExA,
     &__real_RegQueryValueExA},
    {"ADVAPI32.dll", "RegCloseKey", &__wrap_RegCloseKey, &__real_RegCloseKey},
    {"KERNEL32.dll", "GetFileAttributesA", &__wrap_GetFileAttributesA,
     &__real_GetFileAttributesA},
};
#endif

const char kOutdated[] =
    "[SEARCHDEF-YouTube]\r\nquery/url=http://www.youtube.com/\r\n";
const char kUninstall[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kSuffixes[] = {"21", "23", "26", "27", "28", "29", "2B"};

std::string Code(const char* suffix) {
  return std::string("{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F4") + suffix + "}";
}

// Installed copies and their registration: on Windows in the registry of
// this process's view (the test prefix's own, under Wine), on Linux in the
// system.reg of a Wine prefix of the test's own.
class Registration {
 public:
#ifdef _WIN32
  Registration() { Clear(); }
  ~Registration() { Clear(); }

  std::string Install(const std::string& name) {
    WriteFileBytes(dir_.path() / name / "search.ini", kOutdated);
    return dir_.Path(name);
  }
  void Location(const char* suffix, DWORD type, const std::string& bytes) {
    HKEY key = Create(suffix);
    RegSetValueExA(key, "InstallLocation", 0, type,
                   reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
  }
  void NoLocation(const char* suffix) { RegCloseKey(Create(suffix)); }
  void Commit() {}
  void Use() {}

 private:
  static HKEY Create(const char* suffix) {
    HKEY key = nullptr;
    const std::string path = std::string(kUninstall) + "\\" + Code(suffix);
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr));
    return key;
  }
  static void Clear() {
    for (const char* suffix : kSuffixes) {
      const std::string path = std::string(kUninstall) + "\\" + Code(suffix);
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    }
  }
  ScopedTempDir dir_;
#else
  std::string Install(const std::string& name) {
    WriteFileBytes(prefix_.Folder(name) / "search.ini", kOutdated);
    return prefix_.WindowsFolder(name);
  }
  // Texts only, as the tests give them: ASCII, NULs between strings.
  void Location(const char* suffix, DWORD type, const std::string& bytes) {
    std::string value;
    if (type == REG_SZ) {
      value = TestWinePrefix::Quoted(bytes.substr(0, bytes.size() - 1));
    } else if (type == REG_MULTI_SZ) {
      std::vector<std::string> strings;
      for (size_t at = 0; at + 1 < bytes.size();) {
        const size_t nul = bytes.find('\0', at);
        strings.push_back(bytes.substr(at, nul - at));
        at = nul + 1;
      }
      value = TestWinePrefix::MultiString(strings);
    } else {
      value = "hex:";  // an empty binary value
    }
    lines_ += "[" + Code(suffix) + "]\n\"InstallLocation\"=" + value + "\n";
  }
  void NoLocation(const char* suffix) {
    lines_ += "[" + Code(suffix) + "]\n\"DisplayName\"=\"no location\"\n";
  }
  void Commit() { prefix_.WriteUninstallEntries(lines_); }
  void Use() { use_.emplace(prefix_.Path()); }

 private:
  TestWinePrefix prefix_;
  std::string lines_;
  std::optional<ScopedWinePrefix> use_;
#endif
};

class InstalledCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_key_names.clear();
    g_sizes.clear();
    g_fail_read_of.clear();
  }

  // Runs the walk with the calls recorded; returns its count.
  int Walk() {
    copies_.Commit();
    copies_.Use();
    g_record = true;
    const int changed = PatchInstalledCopies();
    g_record = false;
    return changed;
  }

  Registration copies_;
};

// The queries of the first segment of a list "b;...", from its whole text
// down to b, which exists: a query for each delimiter, from the end.
std::vector<std::string> DownTo(const std::string& list, const std::string& b) {
  std::vector<std::string> calls = {"attributes " + list};
  for (size_t pos = list.size() - 1; pos >= b.size(); --pos) {
    if (std::string("\\;\",").find(list[pos]) != std::string::npos)
      calls.push_back("attributes " + list.substr(0, pos));
  }
  return calls;
}

TEST_F(InstalledCopiesTest, WalksTheProductCodesInOrderAndClosesEveryKey) {
  const std::string a = copies_.Install("A");
  const std::string b = copies_.Install("B");
  const std::string d = copies_.Install("D");
  copies_.Location("21", REG_SZ, a + '\0');
  copies_.NoLocation("26");
  copies_.Location("27", REG_BINARY, "");
  copies_.Location("28", REG_MULTI_SZ, b + '\0' + d + '\0' + '\0');
  copies_.Location("29", REG_SZ, d + '\0');
  copies_.Location("2B", REG_SZ, d + '\0');
  g_fail_read_of = "29";
  // 21 patches A, 28 patches B (the first of its two folders); 29's value
  // cannot be read; 2B finds D not yet patched.
  EXPECT_EQ(3, Walk());

  std::vector<std::string> expected = {
      "open Uninstall",  "open 21",  "size 21",        "read 21",
      "attributes " + a, "close 21", "open 23 failed", "open 26",
      "size 26",         "close 26", "open 27",        "size 27",
      "close 27",        "open 28",  "size 28",        "read 28",
  };
  for (const std::string& call : DownTo(b + ";" + d + ";", b))
    expected.push_back(call);
  expected.insert(expected.end(),
                  {"attributes " + d, "close 28", "open 29", "size 29",
                   "read 29", "close 29", "open 2B", "size 2B", "read 2B",
                   "attributes " + d, "close 2B", "close Uninstall"});
  EXPECT_EQ(expected, g_calls);
}

// A location longer than any real one costs neither its reading nor a query
// of the file system; one of the bound's length is read and cleaned up.
TEST_F(InstalledCopiesTest, LocationLongerThanAnyRealOneIsLeftOut) {
  const std::string a = copies_.Install("A");
  // a, then bytes of no folder, to size bytes with the NUL.
  const auto padded = [&](size_t size) {
    std::string text = a + ";";
    text.resize(size - 1, 'x');
    return text + '\0';
  };
  copies_.Location("21", REG_SZ, padded(16 * MAX_PATH + 1));
  copies_.Location("23", REG_SZ, padded(16 * MAX_PATH));
  EXPECT_EQ(1, Walk());
  const std::vector<std::string> first(
      g_calls.begin(), std::find(g_calls.begin(), g_calls.end(), "open 23"));
  EXPECT_EQ((std::vector<std::string>{"open Uninstall", "open 21", "size 21",
                                      "close 21"}),
            first);
  EXPECT_NE(g_calls.end(),
            std::find(g_calls.begin(), g_calls.end(), "read 23"));
}

}  // namespace
