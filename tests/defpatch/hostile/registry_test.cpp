// defpatch without arguments on a hostile registry: a system.reg of 50 MB
// of garbage, one of more than 256 MiB, InstallLocation values of megabytes,
// a multi-string value without its terminators. Each run ends quickly, within
// memory in proportion to its input, with the exact summary; traced, it says
// what it passed over.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "defpatch_run.h"
#include "hostile_run.h"
#include "posix/last_error.h"
#include "scoped_temp_dir.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

namespace {

std::string ProductCode(const char* suffix) {
  return std::string("{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F4") + suffix + "}";
}

// Bytes as system.reg writes binary data: hex(type):xx,xx,...
std::string Hex(int type, const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "hex(" + std::to_string(type) + "):";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ',';
    text += kDigits[static_cast<unsigned char>(bytes[i]) >> 4];
    text += kDigits[static_cast<unsigned char>(bytes[i]) & 15];
  }
  return text;
}

// ASCII text as UTF-16LE, the registry's own form of strings.
std::string Utf16(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

class HostileRegistryTest : public ::testing::Test {
 protected:
  // The 32-bit view's Uninstall key as a line of system.reg names it, up to
  // its closing bracket.
  static constexpr char kUninstall[] =
      "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\"
      "CurrentVersion\\\\Uninstall";

  HostileRegistryTest() : use_(prefix_.Path()) {
    WriteFileBytes(prefix_.Folder("App") / "search.ini", kOutdatedSearchIni);
  }

  std::string SystemReg() const { return prefix_.Path() + "/system.reg"; }
  bool Patched() const {
    return ReadFileBytes(prefix_.Folder("App") / "search.ini") ==
           kCurrentSearchIni;
  }
  void Reset() const {
    WriteFileBytes(prefix_.Folder("App") / "search.ini", kOutdatedSearchIni);
  }
  // The key and value lines, as system.reg holds them, of the copy
  // registered under "23" in App.
  std::string AppCopyInSystemReg() const {
    return std::string(kUninstall) + "\\\\" + ProductCode("23") +
           "] 0\n\"InstallLocation\"=" +
           TestWinePrefix::Quoted(prefix_.WindowsFolder("App")) + "\n";
  }
  // The key and value lines of a copy registered under suffix, as
  // TestWinePrefix::WriteUninstallEntries takes them.
  static std::string Copy(const char* suffix, const std::string& data) {
    return "[" + ProductCode(suffix) + "]\n\"InstallLocation\"=" + data + "\n";
  }

  TestWinePrefix prefix_;
  ScopedWinePrefix use_;
  ScopedTrace trace_;
};

TEST_F(HostileRegistryTest, SystemRegOf50MbOfGarbage) {
  constexpr size_t kSize = 50 << 20;
  std::mt19937 random(20240613);
  std::string garbage(kSize, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  const std::string header = "WINE REGISTRY Version 2\n#arch=win64\n";
  const std::string uninstall = std::string(kUninstall) + "] 0\n";
  const std::string copy = AppCopyInSystemReg();
  // Each file is made when its case comes: they are large.
  struct Case {
    const char* name;
    std::function<std::string()> file;
    std::string out;
  } cases[] = {
      {"garbage only", [&] { return garbage; }, kKeyOpenError},
      {"garbage after the header", [&] { return header + garbage + "\n"; },
       kKeyOpenError},
      {"garbage, then a copy",
       [&] { return header + garbage + "\n" + uninstall + copy; }, Summary(1)},
      {"a copy, then garbage",
       [&] { return header + uninstall + copy + "[Garbage] 0\n" + garbage; },
       Summary(1)},
      {"a key line of 50 MB without its end, then a copy",
       [&] {
         return header + "[" + std::string(kSize, 'k') + "\n" + uninstall +
                copy;
       },
       Summary(1)},
      {"a mark line of 50 MB, then a copy",
       [&] {
         return header + "#" + std::string(kSize, 'm') + "\n" + uninstall +
                copy;
       },
       Summary(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    size_t size;
    {
      const std::string file = c.file();
      size = file.size();
      WriteFileBytes(SystemReg(), file);
    }
    const auto run = RunMeasured({});
    EXPECT_EQ(c.out, run->out());
    EXPECT_EQ(c.out == Summary(1) ? 0 : 1, run->status());
    EXPECT_EQ(c.out == Summary(1), Patched());
    ExpectMemoryInProportion(*run, size);
    // Garbage is no registry: as if it had no such key.
    EXPECT_EQ(c.out == kKeyOpenError,
              TraceHas(run->err(), "Uninstall key not opened: " +
                                       Reason(ERROR_FILE_NOT_FOUND)))
        << run->err().substr(0, 1000);
  }
}

// What an open keeps of system.reg (here the Uninstall key and everything
// below it) takes memory in proportion to its bytes, however many lines
// they are: 32 MB of short values beside the copy's, and of keys beside it.
TEST_F(HostileRegistryTest, MemoryFollowsTheBytesKeptNotTheLines) {
  const std::string uninstall = kUninstall;
  const std::string copy = AppCopyInSystemReg();
  constexpr size_t kSize = 32 << 20;
  struct Case {
    const char* name;
    std::function<std::string(int)> line;
  } cases[] = {
      {"values of the copy's key",
       [](int n) { return "\"" + std::to_string(n) + "\"=\"\"\n"; }},
      {"keys beside the copy's",
       [&](int n) { return uninstall + "\\\\" + std::to_string(n) + "] 0\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::string file = "WINE REGISTRY Version 2\n#arch=win64\n" + copy;
    for (int n = 0; file.size() < kSize; ++n) file += c.line(n);
    WriteFileBytes(SystemReg(), file);
    const auto run = RunMeasured({});
    EXPECT_EQ(Summary(1), run->out());
    EXPECT_TRUE(Patched());
    ExpectMemoryInProportion(*run, file.size(), 4);
  }
}

// A key line of 255 MiB (a hole in the file) before the copy: read through,
// kept only up to the bound of a line, and the copy after it is found. A
// system.reg of more than 256 MiB is no registry: it is not read at all.
TEST_F(HostileRegistryTest, LongLineIsPassedAndTooLargeAFileIsNotRead) {
  const std::string head = "WINE REGISTRY Version 2\n#arch=win64\n[";
  const std::string tail = "\n" + AppCopyInSystemReg();
  struct Case {
    const char* name;
    std::streamoff hole;
    std::string out;
  } cases[] = {
      {"a line of 255 MiB", std::streamoff{255} << 20, Summary(1)},
      {"a file of 1 GiB", std::streamoff{1} << 30, kKeyOpenError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    {
      std::ofstream file(SystemReg(), std::ios::binary | std::ios::trunc);
      file << head;
      file.seekp(c.hole, std::ios::cur);
      file << tail;
    }
    const auto run = RunMeasured({});
    EXPECT_EQ(c.out, run->out());
    EXPECT_EQ(c.out == Summary(1), Patched());
    // The bound of a line, not the line, decides the memory.
    ExpectMemoryInProportion(*run, 16 << 20);
    EXPECT_EQ(c.out != Summary(1),
              TraceHas(run->err(), "Uninstall key not opened: " +
                                       Reason(win32::kSystemRegTooLarge)))
        << run->err().substr(0, 1000);
  }
}

// A real install location is a folder or a few. One of more than 16 times
// the longest path is left out unread, whatever it holds: here the copy's
// folder among a megabyte of others, a megabyte of noise, and the drive's
// root over and over (as much as a line of system.reg holds), in one
// product code and in all seven, which cost minutes of directory queries
// when they were cleaned up. One of the bound's length is cleaned up as any
// other.
TEST_F(HostileRegistryTest, InstallLocationOfMegabytesIsLeftOut) {
  constexpr size_t kSize = 1 << 20;
  constexpr size_t kBound = 16 * 260;
  const std::string app = prefix_.WindowsFolder("App");
  const std::string programs = "C:\\Program Files";
  // Folders that are gone, with the copy's folder among them, as the
  // strings of one multi-string value.
  const auto folders = [&](size_t size, size_t app_at) {
    std::vector<std::string> list;
    size_t length = 0;
    for (size_t n = 0; length < size; ++n) {
      list.push_back(n == app_at ? app
                                 : programs + "\\Gone" + std::to_string(n));
      length += list.back().size() + 1;
    }
    return list;
  };
  std::string list;  // the same, as one text
  for (const std::string& folder : folders(kSize, 10000)) list += folder + ";";
  // Text made of the characters that a location is made of.
  std::mt19937 random(20240613);
  const std::string alphabet = "C:\\;\",ab ";
  std::string noise(kSize, ' ');
  for (char& c : noise) c = alphabet[random() % alphabet.size()];
  // As much as a line of system.reg holds, with the escapes.
  std::string roots;
  while (roots.size() < (11 << 20)) roots += "C:\\";
  std::vector<std::string> within = folders(kBound - 100, 1000);
  within.back() = app;
  struct Case {
    const char* name;
    std::string data;  // the value as system.reg holds it
    int values;        // in how many of the product codes
    int count;
  } cases[] = {
      {"the folder, then 1 MB without a delimiter",
       TestWinePrefix::Quoted(app + "\\" + std::string(kSize, 'x')), 1, 0},
      {"1 MB of folders in one string", TestWinePrefix::Quoted(list), 1, 0},
      {"1 MB of folders as a multi-string",
       TestWinePrefix::MultiString(folders(kSize, 10000)), 1, 0},
      {"1 MB of noise", TestWinePrefix::Quoted(noise), 1, 0},
      {"11 MiB of the drive's root", TestWinePrefix::Quoted(roots), 1, 0},
      {"11 MiB of the drive's root, seven times", TestWinePrefix::Quoted(roots),
       7, 0},
      {"4 KB of folders, the copy's last", TestWinePrefix::MultiString(within),
       1, 1},
  };
  const char* const suffixes[] = {"21", "23", "26", "27", "28", "29", "2B"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::string copies;
    for (int n = 0; n < c.values; ++n) copies += Copy(suffixes[n], c.data);
    prefix_.WriteUninstallEntries(copies);
    const auto run = RunMeasured({});
    EXPECT_EQ(Summary(c.count), run->out());
    EXPECT_EQ(c.count > 0 ? 0 : 1, run->status());
    EXPECT_EQ(c.count > 0, Patched());
    ExpectMemoryInProportion(*run, c.data.size() * c.values);
    for (int n = 0; n < c.values; ++n) {
      const std::string left_out =
          "product " + ProductCode(suffixes[n]) + ": InstallLocation of ";
      EXPECT_EQ(c.count == 0,
                run->err().find("defpatch: " + left_out) != std::string::npos)
          << suffixes[n];
    }
    EXPECT_EQ(c.count == 0, run->err().find(", more than 4160, left out\n") !=
                                std::string::npos);
  }
}

// A multi-string value ends with an empty string: two NULs. Without them
// the last string is not followed by ';', and yields its parent folder.
TEST_F(HostileRegistryTest, MultiStringWithoutTerminators) {
  const std::string app = prefix_.WindowsFolder("App");
  const std::string gone = "C:\\Program Files\\Gone";
  std::string many;  // as much as the bound of a location leaves room for
  while (many.size() < 16 * 260 - 100) many += gone + '\0';
  struct Case {
    const char* name;
    std::string bytes;  // as stored, UTF-16LE
    int count;
  } cases[] = {
      {"the folder last, unended", Utf16(gone + '\0' + app), 0},
      {"the folder first, the last one unended", Utf16(app + '\0' + gone), 1},
      {"one folder ending in a backslash, no NUL", Utf16(app + "\\"), 1},
      {"one folder, no NUL", Utf16(app), 1},
      {"half a character at the end", Utf16(app + '\0') + "\x41", 1},
      {"4 KB of folders, then the folder, unended", Utf16(many + app + "\\"),
       1},
      {"no bytes at all", "", 0},
      {"only NULs", std::string(64, '\0'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    prefix_.WriteUninstallEntries(Copy("27", Hex(7, c.bytes)));
    const auto run = RunMeasured({});
    EXPECT_EQ(Summary(c.count), run->out());
    EXPECT_EQ(c.count > 0, Patched());
    ExpectMemoryInProportion(*run, c.bytes.size());
  }
}

}  // namespace
