// A Wine prefix of a test's own on Linux: drive C: is its drive_c, and its
// registry is a system.reg that the test writes.
#ifndef TESTS_SUPPORT_WINE_PREFIX_H_
#define TESTS_SUPPORT_WINE_PREFIX_H_

#include <filesystem>
#include <string>
#include <vector>

#include "scoped_temp_dir.h"

class TestWinePrefix {
 public:
  TestWinePrefix();

  std::string Path() const { return dir_.Path(); }
  /// The Unix folder of C:\Program Files\name, and its Windows form.
  std::filesystem::path Folder(const std::string& name) const;
  std::string WindowsFolder(const std::string& name) const;
  /// The Unix path that the Linux layer maps WindowsFolder(name) to: through
  /// the drive's link.
  std::string MappedFolder(const std::string& name) const {
    return Path() + "/dosdevices/c:/Program Files/" + name;
  }

  /// Writes system.reg of a 64-bit prefix holding, under the 32-bit view's
  /// Uninstall key, the given key and value lines (each "[...]" key line is
  /// relative to that key and written with its escapes), e.g.
  /// "[{...}]\n\"InstallLocation\"=\"C:\\\\x\"\n"; lines_64 the same
  /// under the 64-bit view's Uninstall key.
  void WriteUninstallEntries(const std::string& lines,
                             const std::string& lines_64 = "") const;

  /// A string in system.reg's quoted form: backslashes and quotes escaped.
  static std::string Quoted(const std::string& text);
  /// A REG_MULTI_SZ value as Wine writes it: str(7):"a\0b\0".
  static std::string MultiString(const std::vector<std::string>& strings);

 private:
  ScopedTempDir dir_;
};

/// Sets WINEPREFIX for the life of the guard.
class ScopedWinePrefix {
 public:
  explicit ScopedWinePrefix(const std::string& path);
  ~ScopedWinePrefix();

 private:
  std::string old_;
  bool had_old_;
};

/// A value that Wine's own `reg add` writes: the key ("HKLM\\..."), the
/// value's name, its type ("REG_SZ", ...), its data as reg takes it, and the
/// registry view ("32" or "64").
struct RegAddValue {
  std::string key;
  std::string name;
  std::string type;
  std::string data;
  std::string view;
};

/// Makes the Wine prefix at path with wine64 (wineboot) and writes values
/// into its registry with Wine's reg, one `reg add` each, in a UTF-8 locale;
/// returns once the server has ended and saved system.reg. False when Wine
/// is not installed or a step fails.
bool WriteRegistryWithWine(const std::string& path,
                           const std::vector<RegAddValue>& values);

#endif  // TESTS_SUPPORT_WINE_PREFIX_H_
