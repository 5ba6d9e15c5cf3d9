#include "installed_copies.h"

#include <stdio.h>

#include <memory>
#include <new>
#include <string>

#include "install_location.h"
#include "search_ini.h"
#include "trace.h"
#include "win32.h"

namespace {

constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kProductCodePrefix[] = "{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F4";
constexpr const char* kProductCodeSuffixes[] = {"21", "23", "26", "27",
                                                "28", "29", "2B"};

// An install location names a folder or a few, each at most MAX_PATH
// characters long, as the 8-bit file functions take them. Its cleanup costs
// a directory query for each candidate in reach of each drive mark, so a
// value of megabytes (a registry value may hold that much) would cost
// minutes of queries: a longer value is left out, unread. The bound is
// sixteen times the longest path, which no real install location meets.
constexpr DWORD kMaxInstallLocationBytes = 16 * MAX_PATH;

// Reads "InstallLocation" of one product-code key as 8-bit text; a
// multi-string value comes back with every string followed by ';'. False
// when the value is missing, empty or cannot be read.
bool ReadInstallLocation(HKEY product, const std::string& product_code,
                         std::string& location) {
  DWORD type = 0;
  DWORD size = 0;
  RegQueryValueExA(product, "InstallLocation", nullptr, &type, nullptr, &size);
  if (size == 0) {
    TraceNoInstallLocation(product_code);
    return false;
  }
  if (size > kMaxInstallLocationBytes) {
    TraceInstallLocationTooLong(product_code, size, kMaxInstallLocationBytes);
    return false;
  }

  // The query may fill size + 1 bytes; one more always holds NUL, so a
  // value stored without its terminator still ends inside the buffer. The
  // buffer starts cleared so that no stray byte joins such a value.
  const size_t bytes = size_t{size} + 2;
  if (bytes < size) return false;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes]());
  if (!buffer) return false;
  DWORD stored = size + 1;
  const LONG status =
      RegQueryValueExA(product, "InstallLocation", nullptr, &type,
                       reinterpret_cast<LPBYTE>(buffer.get()), &stored);
  if (status != ERROR_SUCCESS) {
    TraceInstallLocationNotRead(product_code, status);
    return false;
  }
  if (type == REG_MULTI_SZ && stored > 1) {
    // Every NUL but the last stored byte separates or closes a string.
    for (DWORD i = 0; i + 1 < stored && i < size + 1; ++i) {
      if (buffer[i] == '\0') buffer[i] = ';';
    }
  }
  location = buffer.get();
  TraceInstallLocation(product_code, location);
  return true;
}

}  // namespace

int PatchInstalledCopies() {
  HKEY uninstall;
  const LONG status =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &uninstall);
  if (status != ERROR_SUCCESS) {
    TraceUninstallKeyNotOpened(status);
    printf("key open error\n");
    return kUninstallKeyError;
  }

  int changed = 0;
  for (const char* suffix : kProductCodeSuffixes) {
    const std::string product_code =
        std::string(kProductCodePrefix) + suffix + "}";
    HKEY product;
    const LONG opened =
        RegOpenKeyExA(uninstall, product_code.c_str(), 0, KEY_READ, &product);
    if (opened != ERROR_SUCCESS) {
      TraceProductNotOpened(product_code, opened);
      continue;
    }
    std::string location;
    if (ReadInstallLocation(product, product_code, location)) {
      if (!CleanInstallLocation(location)) {
        TraceNoFolderIn(product_code);
      } else if (PatchSearchIni(location.c_str())) {
        ++changed;
      }
    }
    RegCloseKey(product);
  }
  RegCloseKey(uninstall);
  return changed;
}
