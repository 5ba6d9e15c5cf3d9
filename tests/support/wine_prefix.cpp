/*
 * Sets up a throwaway Wine prefix for tests: a temp folder with drive_c/Program Files, a relative
 * dosdevices/c: link to drive_c, and a system.reg written directly. WriteUninstallEntries builds
 * that file from two UninstallKeys blocks, one for each registry view, and Quoted and MultiString
 * format value text for the caller's lines. WriteRegistryWithWine instead has an installed Wine
 * write the registry, with scoped environment guards pointing it at the prefix until it returns.
 */
#include "wine_prefix.h"

#include <stdlib.h>

#include "run_program.h"

namespace fs = std::filesystem;

TestWinePrefix::TestWinePrefix() {
  fs::create_directories(dir_.path() / "drive_c" / "Program Files");
  fs::create_directories(dir_.path() / "dosdevices");
  fs::create_directory_symlink("../drive_c", dir_.path() / "dosdevices" / "c:");
  // Starts with empty Uninstall keys, so the prefix has a system.reg even if the test writes no
  // entries.
  WriteUninstallEntries("");
}

fs::path TestWinePrefix::Folder(const std::string& name) const {
  return dir_.path() / "drive_c" / "Program Files" / name;
}

std::string TestWinePrefix::WindowsFolder(const std::string& name) const {
  return "C:\\Program Files\\" + name;
}

namespace {

// The lines of an Uninstall key and the keys below it, as system.reg holds
// them.
std::string UninstallKeys(const std::string& uninstall,
                          const std::string& lines) {
  std::string keys = "[" + uninstall +
                     "] 1733900000\n"
                     "#time=1db4bd0e5a3c2b0\n\n";
  size_t begin = 0;
  while (begin < lines.size()) {
    size_t end = lines.find('\n', begin);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(begin, end - begin);
    // Stepping past the newline means a trailing "\n" ends the loop without adding an empty line.
    begin = end + 1;
    // A key line becomes a subkey of uninstall: "[{id}]" turns into a blank line, then "[" +
    // uninstall + "\\{id}] 1733900000". Other lines are copied unchanged.
    if (!line.empty() && line[0] == '[') {
      line = "\n[" + uninstall + "\\\\" + line.substr(1) + " 1733900000";
    }
    keys += line + "\n";
  }
  return keys;
}

}  // namespace

void TestWinePrefix::WriteUninstallEntries(const std::string& lines,
                                           const std::string& lines_64) const {
  const std::string uninstall =
      "Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall";
  const std::string file =
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to \\\\Machine\n\n"
      "#arch=win64\n\n" +
      UninstallKeys("Software\\\\" + uninstall, lines_64) + "\n" +
      UninstallKeys("Software\\\\Wow6432Node\\\\" + uninstall, lines);
  WriteFileBytes(dir_.path() / "system.reg", file);
}

std::string TestWinePrefix::Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string TestWinePrefix::MultiString(
    const std::vector<std::string>& strings) {
  std::string data = "str(7):\"";
  for (const std::string& text : strings) {
    const std::string quoted = Quoted(text);
    // Drops Quoted's outer quotes and ends each string with a literal \0 escape, so {"a","b"}
    // gives str(7):"a\0b\0".
    data += quoted.substr(1, quoted.size() - 2) + "\\0";
  }
  return data + "\"";
}

ScopedWinePrefix::ScopedWinePrefix(const std::string& path) {
  const char* old = getenv("WINEPREFIX");
  // Tells an unset variable apart from one set to empty, so the destructor restores the exact
  // prior state.
  had_old_ = old != nullptr;
  if (old) old_ = old;
  setenv("WINEPREFIX", path.c_str(), 1);
}

ScopedWinePrefix::~ScopedWinePrefix() {
  if (had_old_) {
    setenv("WINEPREFIX", old_.c_str(), 1);
  } else {
    unsetenv("WINEPREFIX");
  }
}

bool WriteRegistryWithWine(const std::string& path,
                           const std::vector<RegAddValue>& values) {
  const std::string wine = "/usr/lib/wine/wine64";
  const std::string server = "/usr/lib/wine/wineserver";
  if (!fs::exists(wine) || !fs::exists(server)) return false;
  const ScopedWinePrefix prefix(path);
  const ScopedVariable quiet("WINEDEBUG", "-all");
  const ScopedVariable no_extras("WINEDLLOVERRIDES",
                                 "mscoree,mshtml=;winemenubuilder.exe=d");
  const ScopedVariable utf8("LC_ALL", "C.UTF-8");
  bool ok = RunProgram(wine, {"wineboot", "-i"}).status == 0;
  for (const RegAddValue& value : values) {
    // Because of ok &&, the first failure skips every later reg add.
    ok = ok && RunProgram(wine, {"reg", "add", value.key, "/v", value.name,
                                 "/t", value.type, "/d", value.data, "/f",
                                 "/reg:" + value.view})
                       .status == 0;
  }
  // The registry reaches system.reg when the server ends.
  RunProgram(server, {"-w"});
  // The result covers wineboot and every reg add; the server's own status is ignored.
  return ok;
}
