// How the Linux registry reads a prefix's system.reg: every value format
// that Wine writes, lines it cannot parse, keys deeper than it holds, large
// files, and a prefix that Wine itself wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "registry_fixture.h"
#include "scoped_temp_dir.h"
#include "win32.h"
#include "wine_prefix.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Every value format that Wine writes, with its escapes, as the A function
// returns it: strings converted from UTF-16 to UTF-8, sizes counting the
// terminators that the stored data has, other types as their bytes.
TEST_F(RegistryTest, ReadsEveryValueFormat) {
  const std::string keys =
      "[Software\\\\Formats] 1733912345\n"
      "#time=1d9f1c2a3b4c5d6\n"
      "@=\"default\"\n"
      "\"sz\"=\"C:\\\\x\\\\\"\n"
      "\"empty\"=\"\"\n"
      "\"exp\"=str(2):\"%ProgramFiles%\\\\x\"\n"
      "\"multi\"=str(7):\"C:\\\\a\\0D:\\\\b\\0\"\n"
      "\"escapes\"=\"q\\\"b\\\\t\\tn\\nr\\r\"\n"
      "\"octal\"=\"\\101\\0101\\7a\\37F\"\n"
      "\"hexunits\"=\"\\x41\\x00e9b\\x20ac1\\x7g\"\n"
      "\"nonascii\"=\"\\xe9\\x20ac\\xd83d\\xde00\"\n"
      "\"unpaired\"=\"\\xd800x\\xdc00\"\n"
      "\"raw utf-8\"=\"\xC3\xA9\xE2\x82\xAC\"\n"
      "\"odd\"=hex(1):61,00,62\n"
      "\"unterminated\"=hex(2):41,00,42,00\n"
      "\"multihex\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
      "\"binary\"=hex:01,02,ff\n"
      "\"continued\"=hex:01,02,\\\n"
      "  03,04,\\\n"
      "  05\n"
      "\"emptybinary\"=hex:\n"
      "\"dword\"=dword:12345678\n"
      "\"qword\"=hex(b):01,00,00,00,00,00,00,00\n"
      "\"big type\"=hex(12345):78,79\n"
      "\"we\\\"ird\\\\name\"=\"x\"\n"
      "\"spaced\" = \"y\"\n"
      "\n"
      "[Software\\\\Formats\\\\Sub] 1733912345\n"
      "\"sz\"=\"not the key's\"\n";
  const struct {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {nullptr, REG_SZ, "default\0"s},
      {"", REG_SZ, "default\0"s},
      {"sz", REG_SZ, "C:\\x\\\0"s},
      {"SZ", REG_SZ, "C:\\x\\\0"s},
      {"empty", REG_SZ, "\0"s},
      {"exp", REG_EXPAND_SZ, "%ProgramFiles%\\x\0"s},
      {"multi", REG_MULTI_SZ, "C:\\a\0D:\\b\0\0"s},
      {"escapes", REG_SZ, "q\"b\\t\tn\nr\r\0"s},
      {"octal", REG_SZ,
       "A\b1\aa\x1F"
       "F\0"s},
      {"hexunits", REG_SZ,
       "A\xC3\xA9"
       "b\xE2\x82\xAC"
       "1\x07g\0"s},
      {"nonascii", REG_SZ, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0"s},
      {"unpaired", REG_SZ, "\xEF\xBF\xBDx\xEF\xBF\xBD\0"s},
      {"raw utf-8", REG_SZ, "\xC3\xA9\xE2\x82\xAC\0"s},
      {"odd", REG_SZ, "a"s},
      {"unterminated", REG_EXPAND_SZ, "AB"s},
      {"multihex", REG_MULTI_SZ, "a\0b\0\0"s},
      {"binary", REG_BINARY, "\x01\x02\xFF"s},
      {"continued", REG_BINARY, "\x01\x02\x03\x04\x05"s},
      {"emptybinary", REG_BINARY, ""s},
      {"dword", REG_DWORD, "\x78\x56\x34\x12"s},
      {"qword", REG_QWORD, "\x01\0\0\0\0\0\0\0"s},
      {"big type", 0x12345, "xy"s},
      {"we\"ird\\name", REG_SZ, "x\0"s},
      {"spaced", REG_SZ, "y\0"s},
  };
  // Wine writes LF; a file that went through a Windows editor has CR LF.
  for (const char* line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end[0] == '\r' ? "CR LF" : "LF");
    std::string text;
    for (char c : keys)
      text += c == '\n' ? std::string(line_end) : std::string(1, c);
    WriteSystemReg(text);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name ? c.name : "(null)");
      const Read read = ReadValue("Software\\Formats", c.name);
      ASSERT_EQ(read.status, ERROR_SUCCESS);
      EXPECT_EQ(read.type, c.type);
      EXPECT_EQ(read.bytes, c.bytes);
    }
  }
}

// Keys off the way to the opened one are passed over without being parsed
// whole, yet what they show still counts: a key that exists only as part of
// another's path (here Wow6432Node, which turns the 32-bit view to it) and
// the values of the key opened after many others, some of whose values hold
// brackets.
TEST_F(RegistryTest, FindsItsKeyAmongManyOthers) {
  std::string padding;
  for (int i = 0; i < 2000; ++i) {
    padding += "[Software\\\\Classes\\\\Pad" + std::to_string(i) +
               "] 1733912345\n#time=1db\n\"v\"=\"[not a key] " +
               std::to_string(i) + "\"\n\"h\"=hex:5b,5d,\\\n  5b\n\n";
  }
  const std::string product =
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
      "Uninstall\\\\{P}] 1733912345\n\"v\"=\"64\"\n";
  const struct {
    const char* what;
    const char* evidence;  // a key line after the padding
    const char* value;     // of {P} in the 32-bit view; null: not found
  } cases[] = {
      {"no 32-bit keys", "", "64"},
      {"Wow6432Node shown by another key",
       "[Software\\\\Wow6432Node\\\\Other] 1\n", nullptr},
      {"in other letter case", "[SOFTWARE\\\\wow6432node\\\\Other] 1\n",
       nullptr},
      {"after an empty component", "[Software\\\\\\\\Wow6432Node\\\\Other] 1\n",
       nullptr},
      {"written with an escape", "[Software\\\\\\x57ow6432Node\\\\Other] 1\n",
       nullptr},
      {"Wow6432Node of another key",
       "[Software\\\\Classes\\\\Wow6432Node\\\\Other] 1\n", "64"},
      {"written with an escape at a name's end",
       "[Software\\\\Wow6432Nod\\x65\\\\Other] 1\n", nullptr},
      {"after a key line without its bracket that starts the same",
       "[Software\\\\Wow6432Node\\\\Other\\\\More\n"
       "[Software\\\\Wow6432Node\\\\Other2] 1\n",
       nullptr},
  };
  constexpr char kUninstall[] =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSystemReg(padding + c.evidence + product);
    const Read read = ReadValue("{P}", "v", KEY_READ, kUninstall);
    EXPECT_TRUE(ReadsString(read, c.value));
  }
}

// What cannot be parsed is not there; everything else still is.
TEST_F(RegistryTest, SkipsWhatCannotBeParsed) {
  WriteSystemReg(
      "\"stray\"=\"before any key\"\n"
      "[Software\\\\Bad] 1733912345\n"
      "\"good1\"=\"ok\"\n"
      "\"unterminated\"=\"abc\n"
      "\"badhex\"=hex:01,zz,02\n"
      "\"longbyte\"=hex:123\n"
      "\"badtype\"=hex(zz):01\n"
      "\"nodata\"=\n"
      "\"noequals\" \"x\"\n"
      "\"unnamed=\"x\"\n"
      "\"longdword\"=dword:123456789\n"
      "\"dwordjunk\"=dword:1234567z\n"
      "\"upper\"=HEX:41\n"
      "\"str1\"=str(1):\"s\"\n"
      "\"trailing\"=\"x\" junk\n"
      "junk line\n"
      "\x01\xFF\xFE binary junk \"x\"=\"y\"\n"
      "\"eaten\"=hex(2):41,00,\\\n"
      "\"victim\"=\"taken for the line before's continuation\"\n"
      "\"good2\"=\"still ok\"\n"
      "\"spanned\"=hex:01,\\\n"
      "  02\n"
      "\"dangling\"=hex:01,\\\n"
      "[Software\\\\Bad\\\\Next] 1733912345\n"
      "\"next\"=\"a key line is no continuation\"\n"
      "[Software\\\\Bad\\\\Unclosed 1733912345\n"
      "\"lost\"=\"belongs to no key\"\n"
      "[Software\\\\Bad] 1733912345\n"
      "\"good3\"=\"from a second section\"\n"
      "\"good1\"=\"replaced\"\n"
      "\"cut\"=hex:01,02,\\");
  const struct {
    const char* name;
    std::string bytes;  // empty: not there
  } cases[] = {
      {"good1", "replaced\0"s},
      {"good2", "still ok\0"s},
      {"good3", "from a second section\0"s},
      {"spanned", "\x01\x02"s},
      {"stray", ""},
      {"unterminated", ""},
      {"badhex", ""},
      {"longbyte", ""},
      {"badtype", ""},
      {"nodata", ""},
      {"noequals", ""},
      {"unnamed", ""},
      {"longdword", ""},
      {"dwordjunk", ""},
      {"upper", ""},
      {"str1", ""},
      {"trailing", ""},
      {"x", ""},
      {"eaten", ""},
      {"victim", ""},
      {"lost", ""},
      {"cut", ""},
      {"dangling", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadValue("Software\\Bad", c.name);
    if (c.bytes.empty()) {
      EXPECT_EQ(read.status, ERROR_FILE_NOT_FOUND);
    } else {
      EXPECT_EQ(read.status, ERROR_SUCCESS);
      EXPECT_EQ(read.bytes, c.bytes);
    }
  }
  EXPECT_EQ(ReadValue("Software\\Bad\\Unclosed", "lost").status,
            ERROR_FILE_NOT_FOUND);
  const Read next = ReadValue("Software\\Bad\\Next", "next");
  EXPECT_EQ(next.status, ERROR_SUCCESS);
  EXPECT_EQ(next.bytes, "a key line is no continuation\0"s);
}

// The registry holds keys at most 512 levels deep. A deeper key line, which
// no Wine writes, is left out with its values (200000 levels would run the
// stack out when the keys read are freed); the keys around it stay.
TEST_F(RegistryTest, LeavesOutKeysDeeperThanTheRegistryHolds) {
  std::string deepest = "Software\\\\Deep";  // two levels
  std::string deepest_path = "Software\\Deep";
  for (int level = 3; level <= 512; ++level) {
    deepest += "\\\\k";
    deepest_path += "\\k";
  }
  std::string too_deep = deepest;
  for (int level = 513; level <= 200000; ++level) too_deep += "\\\\k";
  WriteSystemReg("[Software\\\\Deep]\n\"v\"=\"top\"\n[" + deepest +
                 "]\n\"v\"=\"512\"\n[" + too_deep +
                 "]\n\"v\"=\"deeper\"\n"
                 "[Software\\\\Deep\\\\After]\n\"v\"=\"after\"\n");
  EXPECT_EQ(ReadValue("Software\\Deep", "v").bytes, "top\0"s);
  EXPECT_EQ(ReadValue(deepest_path.c_str(), "v").bytes, "512\0"s);
  EXPECT_EQ(ReadValue((deepest_path + "\\k").c_str(), "v").status,
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadValue("Software\\Deep\\After", "v").bytes, "after\0"s);
}

// A large file, with long lines in keys that are not asked for and in the
// one that is.
TEST_F(RegistryTest, ReadsLargeFiles) {
  std::string keys;
  for (int i = 0; i < 50000; ++i) {
    keys += "[Software\\\\Many\\\\Key" + std::to_string(i) +
            "] 1733912345\n\"v\"=\"" + std::to_string(i) + "\"\n";
  }
  keys += "[Software\\\\Many\\\\Key7\\\\Long]\n\"junk\"=\"" +
          std::string(8 << 20, 'j') + "\n";
  keys +=
      "[Software\\\\Wanted]\n\"long\"=\"" + std::string(1 << 20, 'w') + "\"\n";
  WriteSystemReg(keys);
  EXPECT_EQ(ReadValue("Software\\Many\\Key49999", "v").bytes, "49999\0"s);
  const Read read = ReadValue("Software\\Wanted", "long");
  ASSERT_EQ(read.status, ERROR_SUCCESS);
  EXPECT_EQ(read.bytes, std::string(1 << 20, 'w') + '\0');
}

// A prefix that Wine made, with values that a 32-bit installer's view
// received from Wine's own reg.exe: they read back as they were written.
TEST(RegistryWrittenByWineTest, ReadsWhatWineWrote) {
  const fs::path wine = "/usr/lib/wine/wine64";
  const fs::path server = "/usr/lib/wine/wineserver";
  if (!fs::exists(wine) || !fs::exists(server)) {
    GTEST_SKIP() << "Wine is not installed";
  }
  const ScopedTempDir dir;
  const std::string prefix = dir.Path("prefix");
  const std::string product =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
      "{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F421}";
  const struct {
    const char* view;
    const char* name;
    const char* type;
    const char* data;
  } values[] = {
      {"32", "InstallLocation", "REG_SZ", "C:\\Program Files\\App\\"},
      {"32", "Folders", "REG_MULTI_SZ", "C:\\a\\0D:\\b c"},
      {"32", "Expand", "REG_EXPAND_SZ", "%ProgramFiles%\\App"},
      {"32", "Text", "REG_SZ", "caf\xC3\xA9 \"q\" \xE2\x82\xAC"},
      {"32", "Empty", "REG_SZ", ""},
      {"32", "Number", "REG_DWORD", "305419896"},
      {"32", "Bytes", "REG_BINARY", "01ff7f"},
      {"64", "InstallLocation", "REG_SZ", "D:\\Other"},
  };
  std::vector<RegAddValue> adds;
  for (const auto& v : values) {
    adds.push_back({product, v.name, v.type, v.data, v.view});
  }
  const bool written = WriteRegistryWithWine(prefix, adds);

  const ScopedWinePrefix wine_prefix(prefix);
  const struct {
    REGSAM access;
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {KEY_READ, "InstallLocation", REG_SZ, "C:\\Program Files\\App\\\0"s},
      {KEY_READ, "Folders", REG_MULTI_SZ, "C:\\a\0D:\\b c\0\0"s},
      {KEY_READ, "Expand", REG_EXPAND_SZ, "%ProgramFiles%\\App\0"s},
      {KEY_READ, "Text", REG_SZ, "caf\xC3\xA9 \"q\" \xE2\x82\xAC\0"s},
      {KEY_READ, "Empty", REG_SZ, "\0"s},
      {KEY_READ, "Number", REG_DWORD, "\x78\x56\x34\x12"s},
      {KEY_READ, "Bytes", REG_BINARY, "\x01\xFF\x7F"s},
      {KEY_READ | KEY_WOW64_64KEY, "InstallLocation", REG_SZ, "D:\\Other\0"s},
  };
  if (written) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Read read = ReadValue(product.c_str() + 5, c.name, c.access);
      ASSERT_EQ(read.status, ERROR_SUCCESS);
      EXPECT_EQ(read.type, c.type);
      EXPECT_EQ(read.bytes, c.bytes);
    }
  }
  ASSERT_TRUE(written) << "Wine could not write the prefix's registry";
}

}  // namespace
