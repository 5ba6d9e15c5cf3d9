// Profile files. The reading cases, the lists of names and what the deletion
// of a section leaves to read run on both platforms: on Windows (under Wine)
// against the system's own functions, which shows that the Linux service
// reads as the platform does. The bytes that writes leave and the safety of
// the Linux service are tested on Linux only (Wine rewrites whole files).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scoped_temp_dir.h"
#include "win32.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "profile_testing.h"
#endif

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// UTF-16 file bytes (with BOM) of text that is ASCII or BMP only.
std::string Utf16(std::u16string_view text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  }
  return out;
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
    for (const auto& entry : fs::directory_iterator(dir_ / folder)) {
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
  const fs::path dir_ = temp_.path();
};

// ---- Reading, on both platforms -------------------------------------------

struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  const char* def;
  std::string expected;
  DWORD size = 64;
};

const std::string kNames =
    "[Section]\r\n"
    "Key=value\r\n"
    "  spaced   =   padded value \t\r\n"
    "\ttabbed\t=\ttab\t\r\n"
    "\vvt\f=\fform\v\r\n"
    "nbsp=\xA0x\xA0\r\n"
    "[S\xE9]\r\n"
    "k=accented\r\n";

const std::string kQuotes =
    "[Q]\r\n"
    "double=\"quoted\"\r\n"
    "single='quoted'\r\n"
    "inner=\"a\"b\"\r\n"
    "spaced=  \" spaced \"  \r\n"
    "empty=\"\"\r\n"
    "open=\"value\r\n"
    "close=value\"\r\n"
    "mixed=\"value'\r\n"
    "one=\"\r\n"
    "five=\"abcde\"\r\n"
    "plain=abcde\r\n";

const std::string kHeaders =
    "[ spaced ]\r\nk=1\r\n"
    "[[double]]\r\nk=2\r\n"
    "[a]b]\r\nk=3\r\n"
    "[tail] trailing\r\nk=4\r\n"
    "[open\r\nk=5\r\n"
    "; [comment]\r\nc=6\r\n"
    "[]\r\nhidden=7\r\n";

const std::string kNul =
    "[N]\r\n"
    "cut=ab\0cd\r\n"s
    "blank=ab \0cd\r\n"s
    "quoted=\"ab\"\0x\r\n"s
    "key\0junk=v\r\n"s
    "\0lost=v\r\n"s
    "after=ok\r\n"
    "[T\0X]\r\nk=t\r\n"s;

TEST_F(ProfileTest, ReadsAsThePlatformDoes) {
  const ReadCase cases[] = {
      // Names match without regard to ASCII case, trimmed on both sides.
      {"name case", kNames, "section", "KEY", "-", "value"},
      {"request trimmed", kNames, " Section ", " key ", "-", "value"},
      {"blanks around key and value", kNames, "Section", "spaced", "-",
       "padded value"},
      {"tabs", kNames, "Section", "tabbed", "-", "tab"},
      {"VT and FF are blanks", kNames, "Section", "vt", "-", "form"},
      {"0xA0 is no blank", kNames, "Section", "nbsp", "-", "\xA0x\xA0"},
      // Only ASCII folds: 0xE9 and 0xC9 are different names.
      {"non-ASCII case differs", kNames, "S\xC9", "k", "-", "-"},
      {"non-ASCII same", kNames, "S\xE9", "k", "-", "accented"},

      // One pair of the same quote is dropped.
      {"double quotes", kQuotes, "Q", "double", "-", "quoted"},
      {"single quotes", kQuotes, "Q", "single", "-", "quoted"},
      {"outer pair only", kQuotes, "Q", "inner", "-", "a\"b"},
      {"blanks inside quotes", kQuotes, "Q", "spaced", "-", " spaced "},
      {"empty quotes", kQuotes, "Q", "empty", "-", ""},
      {"opening quote only", kQuotes, "Q", "open", "-", "\"value"},
      {"closing quote only", kQuotes, "Q", "close", "-", "value\""},
      {"mixed quotes", kQuotes, "Q", "mixed", "-", "\"value'"},
      {"a lone quote", kQuotes, "Q", "one", "-", "\""},

      // A quoted value needs two bytes more than its length; one more than
      // its length gives one byte less (the caller's margin of 2).
      {"quoted, size = length", kQuotes, "Q", "five", "-", "abcd", 5},
      {"quoted, size = length + 1", kQuotes, "Q", "five", "-", "abcd", 6},
      {"quoted, size = length + 2", kQuotes, "Q", "five", "-", "abcde", 7},
      {"quoted, size 2", kQuotes, "Q", "five", "-", "a", 2},
      {"unquoted, size = length", kQuotes, "Q", "plain", "-", "abcd", 5},
      {"unquoted, size = length + 1", kQuotes, "Q", "plain", "-", "abcde", 6},
      {"unquoted, size = length + 2", kQuotes, "Q", "plain", "-", "abcde", 7},
      {"size 1", kQuotes, "Q", "plain", "-", "", 1},
      {"size 2", kQuotes, "Q", "plain", "-", "a", 2},

      // Defaults: trailing spaces trimmed (not its first byte, not a TAB),
      // leading blanks kept, quotes treated as a value's, cut to the buffer.
      {"missing section", kNames, "Other", "Key", "dflt", "dflt"},
      {"missing key", kNames, "Section", "other", "dflt", "dflt"},
      {"default trimmed at the end", kNames, "Section", "x", "  d f  ",
       "  d f"},
      {"default keeps a TAB", kNames, "Section", "x", "d\t ", "d\t"},
      {"default of spaces keeps one", kNames, "Section", "x", "  ", " "},
      {"null default", kNames, "Section", "x", nullptr, ""},
      {"quoted default", kNames, "Section", "x", "\"d\"", "d"},
      {"default cut", kNames, "Section", "x", "default", "def", 4},
      {"empty value is no default", "[E]\r\nk=\r\n", "E", "k", "-", ""},
      {"blank value is no default", "[E]\r\nk=  \t\r\n", "E", "k", "-", ""},

      // A line without '=' is a key without a value that hides later ones.
      {"bare key", "[B]\r\njustakey\r\njustakey=v\r\n", "B", "justakey", "-",
       "-"},

      // ';' only hides a line from requests that do not name it.
      {"comment", "[C]\r\n;key=hidden\r\n", "C", "key", "-", "-"},
      {"comment named", "[C]\r\n;key=hidden\r\n", "C", ";key", "-", "hidden"},
      {"# is no comment", "[C]\r\n#key=x\r\n", "C", "#key", "-", "x"},
      {"';' in a value", "[C]\r\nk=value ; note\r\n", "C", "k", "-",
       "value ; note"},

      {"header trimmed", kHeaders, "spaced", "k", "-", "1"},
      {"brackets in a name", kHeaders, "[double]", "k", "-", "2"},
      {"name up to the last ]", kHeaders, "a]b", "k", "-", "3"},
      {"text after ] ignored", kHeaders, "tail", "k", "-", "4"},
      {"no ], no header", kHeaders, "open", "k", "-", "-"},
      {"commented header", kHeaders, "comment", "c", "-", "-"},
      {"commented header's lines", kHeaders, "tail", "c", "-", "6"},
      {"empty header hides its keys", kHeaders, "", "hidden", "-", "-"},

      {"lines before the first header", "k=pre\r\n[S]\r\nother=1\r\n", "S", "k",
       "-", "-"},
      {"first of two sections", "[D]\r\na=1\r\n[d]\r\na=2\r\nb=2\r\n", "D", "a",
       "-", "1"},
      {"second section unreachable", "[D]\r\na=1\r\n[d]\r\na=2\r\nb=2\r\n", "D",
       "b", "-", "-"},
      {"first of two keys", "[K]\r\nk=first\r\nK=second\r\n", "K", "k", "-",
       "first"},

      // Every line end ends a line; blank lines and a missing final line
      // end are fine.
      {"LF", "[S]\na=1\n\nb=2", "S", "b", "-", "2"},
      {"CR", "[S]\ra=1\r\rb=2", "S", "b", "-", "2"},
      {"CR CR LF", "[S]\r\r\na=1\r\r\nb=2\r\r\n", "S", "b", "-", "2"},
      {"LF CR", "[S]\n\ra=1\n\rb=2\n\r", "S", "a", "-", "1"},

      // A NUL ends a name or value; the line around it still counts.
      {"NUL cuts a value", kNul, "N", "cut", "-", "ab"},
      {"NUL after blanks", kNul, "N", "blank", "-", "ab "},
      {"quotes before a NUL", kNul, "N", "quoted", "-", "ab"},
      {"NUL in a key", kNul, "N", "key", "-", "v"},
      {"NUL first", kNul, "N", "lost", "-", "-"},
      {"lines after NULs", kNul, "N", "after", "-", "ok"},
      {"NUL in a header", kNul, "T", "k", "-", "t"},

      {"'=' in a value", "[S]\r\nk=a=b==c\r\n", "S", "k", "-", "a=b==c"},
      {"'/' in a key", "[S]\r\nquery/url=x\r\n", "S", "query/url", "-", "x"},
      {"key is not split", "[S]\r\nquery/url=x\r\n", "S", "url", "-", "-"},
      {"bytes that are not UTF-8", "[S]\r\nk=\xE9t\xE9\r\n", "S", "k", "-",
       "\xE9t\xE9"},

      {"UTF-8 BOM", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "-", "v"},
      {"UTF-16LE", Utf16(u"[S]\r\nk=v\r\n", false), "S", "k", "-", "v"},
      {"UTF-16BE", Utf16(u"[S]\r\nk=v\r\n", true), "S", "k", "-", "v"},
#ifndef _WIN32
      // Non-ASCII text from a file with a BOM reaches the caller in the
      // ANSI code page: UTF-8 here, 1252 on the Windows test machine.
      {"UTF-8 BOM, accented", "\xEF\xBB\xBF[S]\r\nk=caf\xC3\xA9\r\n", "S", "k",
       "-", "caf\xC3\xA9"},
      {"UTF-16LE, accented", Utf16(u"[S]\r\nk=caf\u00E9 \u65E5\r\n", false),
       "S", "k", "-", "caf\xC3\xA9 \xE6\x97\xA5"},
#endif
  };
  int index = 0;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A file per case: the platform may keep a file it read in memory and
    // miss a rewrite within its clock's resolution.
    const std::string name = "read" + std::to_string(index++) + ".ini";
    WriteFile(c.file, name);
    EXPECT_EQ(c.expected, Get(c.section, c.key, c.def, c.size, name));
  }
}

TEST_F(ProfileTest, SizeZeroLeavesTheBufferAlone) {
  WriteFile("[S]\r\nk=value\r\n");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(
      0u, GetPrivateProfileStringA("S", "k", "-", buffer, 0, PathOf().c_str()));
  EXPECT_EQ('#', buffer[0]);
}

TEST_F(ProfileTest, MissingFileReadsAsDefault) {
  EXPECT_EQ("dflt", Get("S", "k", "dflt"));
  EXPECT_EQ("dflt", Get("S", "k", "dflt", 64, "no-such-dir/search.ini"));
}

TEST_F(ProfileTest, LongValueHasNoLineLimit) {
  const std::string value(100000, 'v');
  WriteFile("[S]\r\nk=" + value + "x\r\nnext=1\r\n");
  const DWORD length = static_cast<DWORD>(value.size() + 1);
  EXPECT_EQ(value + "x", Get("S", "k", "-", length + 1));
  EXPECT_EQ(value, Get("S", "k", "-", length));
  EXPECT_EQ("1", Get("S", "next", "-"));
}

// ---- Lists of names, on both platforms ------------------------------------

// A null section asks for the names of all sections, a null key for the
// names of the keys of a section: each name ends in a NUL, the list in one
// more. Where Wine's answer differs from the one that Windows documents and
// this layer gives, the case holds Wine's too: Wine ends a list that does
// not fit in one NUL, not two, and answers a key list cut to nothing with
// the default.
struct ListCase {
  const char* what;
  std::optional<std::string> file;  // none: no file
  const char* section;
  const char* key;
  DWORD size;
  DWORD count;
  std::string bytes;  // the buffer's bytes up to the last one written
  std::optional<std::pair<DWORD, std::string>> wine = std::nullopt;
};

const std::string kListed =
    "pre=1\r\n"
    "[A]\r\n"
    "k1=v\r\n"
    ";c=1\r\n"
    "bare\r\n"
    "=e\r\n"
    " k2 = x \r\n"
    "K1=dup\r\n"
    "[B]\r\n"
    "b=1\r\n"
    "[]\r\n"
    "h=1\r\n"
    "[a]\r\n"
    "k3=1\r\n"
    "  [ C ] x\r\n";

TEST_F(ProfileTest, ListsNamesAsThePlatformDoes) {
  const ListCase cases[] = {
      // Every header, a second copy too; not the lines before the first
      // header, nor a section without a name. A key does not matter.
      {"sections", kListed, nullptr, nullptr, 64, 8, "A\0B\0a\0C\0\0"s},
      {"sections, a key given", kListed, nullptr, "k1", 64, 8,
       "A\0B\0a\0C\0\0"s},
      {"sections, size 0", kListed, nullptr, nullptr, 0, 0, ""},
      {"sections, size 1", kListed, nullptr, nullptr, 1, 0, "\0"s},
      {"sections, size 2", kListed, nullptr, nullptr, 2, 0, "\0\0"s,
       std::pair(0, "\0"s)},
      {"sections, size 3", kListed, nullptr, nullptr, 3, 1, "A\0\0"s,
       std::pair(1, "A\0"s)},
      {"sections, one byte short", kListed, nullptr, nullptr, 8, 6,
       "A\0B\0a\0\0\0"s, std::pair(6, "A\0B\0a\0\0"s)},
      // A buffer of just the list's bytes counts as too small.
      {"sections, size = count + 1", kListed, nullptr, nullptr, 9, 7,
       "A\0B\0a\0C\0\0"s, std::pair(7, "A\0B\0a\0C\0"s)},
      {"sections, size = count + 2", kListed, nullptr, nullptr, 10, 8,
       "A\0B\0a\0C\0\0"s},
      {"a section's name cut", "[abcdefghij]\r\n[x]\r\n", nullptr, nullptr, 5,
       3, "abc\0\0"s, std::pair(3, "abc\0"s)},
      {"no file: an empty list", std::nullopt, nullptr, nullptr, 64, 0, "\0"s},
      {"no header", "k=1\r\n[]\r\nh=1\r\n", nullptr, nullptr, 64, 0, "\0"s},
      {"a NUL in a header", "[N\0X]\r\n[\0Y]\r\n[M]\r\n"s, nullptr, nullptr, 64,
       4, "N\0M\0\0"s},
      {"sections, UTF-8 BOM", "\xEF\xBB\xBF[U]\r\n[V]\r\n", nullptr, nullptr,
       64, 4, "U\0V\0\0"s},
      {"sections, UTF-16", Utf16(u"[W]\r\nk=1\r\n[X]\r\n", false), nullptr,
       nullptr, 64, 4, "W\0X\0\0"s},

      // The keys of the first section of the name, in their order and
      // spelling, duplicates and an empty name too; not a comment, nor a
      // line without '='.
      {"keys", kListed, "A", nullptr, 64, 10, "k1\0\0k2\0K1\0\0"s},
      {"keys of the first copy", kListed, "a", nullptr, 64, 10,
       "k1\0\0k2\0K1\0\0"s},
      // Unlike a read of a key, a list takes the section's name untrimmed.
      {"keys, the name untrimmed", kListed, " A ", nullptr, 64, 3, "def\0"s},
      {"keys before the first header", kListed, "", nullptr, 64, 4, "pre\0\0"s},
      {"keys, size 0", kListed, "A", nullptr, 0, 0, ""},
      {"keys, size 1", kListed, "A", nullptr, 1, 0, "\0"s},
      {"keys, size 2", kListed, "A", nullptr, 2, 0, "\0\0"s,
       std::pair(1, "d\0"s)},
      {"keys, size 3", kListed, "A", nullptr, 3, 1, "k\0\0"s,
       std::pair(1, "k\0"s)},
      {"keys, one byte short", kListed, "A", nullptr, 10, 8, "k1\0\0k2\0K\0\0"s,
       std::pair(8, "k1\0\0k2\0K\0"s)},
      {"keys, size = count + 1", kListed, "A", nullptr, 11, 9,
       "k1\0\0k2\0K1\0\0"s, std::pair(9, "k1\0\0k2\0K1\0"s)},
      {"keys, size = count + 2", kListed, "A", nullptr, 12, 10,
       "k1\0\0k2\0K1\0\0"s},
      {"a NUL in a key", "[N]\r\nk\0y=1\r\n\0z=2\r\n"s, "N", nullptr, 64, 3,
       "k\0\0\0"s},
      {"quotes kept", "[Q]\r\n\"k\"=1\r\n", "Q", nullptr, 64, 4, "\"k\"\0\0"s},
      {"keys, UTF-16", Utf16(u"[W]\r\nk=1\r\nl=2\r\n", false), "W", nullptr, 64,
       4, "k\0l\0\0"s},
      // Nothing to list gives the default, as a missing key does.
      {"keys of a missing section", kListed, "Z", nullptr, 64, 3, "def\0"s},
      {"keys of a section without keys", kListed, "C", nullptr, 64, 3,
       "def\0"s},
      {"keys, a missing file", std::nullopt, "A", nullptr, 64, 3, "def\0"s},
      {"keys, only comments and bare lines", "[S]\r\n;c=1\r\nbare\r\n", "S",
       nullptr, 64, 3, "def\0"s},
      {"keys, the first name empty", "[S]\r\n=e\r\nk=1\r\n", "S", nullptr, 64,
       3, "def\0"s},
      {"keys, the default cut", kListed, "Z", nullptr, 3, 2, "de\0"s},
  };
  int index = 0;
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "list" + std::to_string(index++) + ".ini";
    if (c.file) WriteFile(*c.file, name);
    std::string buffer(c.size + 8, '#');
    const DWORD count = GetPrivateProfileStringA(
        c.section, c.key, "def", buffer.data(), c.size, PathOf(name).c_str());
    EXPECT_EQ(std::string(8, '#'), buffer.substr(c.size)) << "past the buffer";
    buffer.resize(c.size);
    buffer.erase(buffer.find_last_not_of('#') + 1);
    std::pair<DWORD, std::string> expected(c.count, c.bytes);
#ifdef _WIN32
    if (c.wine) expected = *c.wine;
#endif
    EXPECT_EQ(expected, std::pair(count, buffer));
  }
}

// A null key deletes the first section of the name, whatever the value;
// the sections around it, and a later copy of it, stay.
TEST_F(ProfileTest, NullKeyDeletesTheSection) {
  const std::string before =
      "pre=1\r\n[A]\r\nk=1\r\n; note\r\n[B]\r\nb=1\r\n[a]\r\nk=2\r\n";
  struct Case {
    const char* what;
    const char* section;
    const char* value;
    std::string sections;  // the list of section names after it
    std::string a_k, b_b, pre;
  } cases[] = {
      {"the first copy", "A", nullptr, "B\0a\0"s, "2", "1", "1"},
      {"a value does not matter", "A", "v", "B\0a\0"s, "2", "1", "1"},
      {"the name in any case", "a", nullptr, "B\0a\0"s, "2", "1", "1"},
      {"the name untrimmed", " A ", nullptr, "A\0B\0a\0"s, "1", "1", "1"},
      {"a section between", "B", nullptr, "A\0a\0"s, "1", "-", "1"},
      {"the lines before the first header", "", nullptr, "A\0B\0a\0"s, "1", "1",
       "-"},
      {"a missing section", "Z", nullptr, "A\0B\0a\0"s, "1", "1", "1"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "delete" + std::to_string(index++) + ".ini";
    WriteFile(before, name);
    EXPECT_TRUE(WritePrivateProfileStringA(c.section, nullptr, c.value,
                                           PathOf(name).c_str()));
    char list[64];
    const DWORD count = GetPrivateProfileStringA(
        nullptr, nullptr, "", list, sizeof list, PathOf(name).c_str());
    EXPECT_EQ(c.sections, std::string(list, count));
    EXPECT_EQ(c.a_k, Get("A", "k", "-", 64, name));
    EXPECT_EQ(c.b_b, Get("B", "b", "-", 64, name));
    EXPECT_EQ(c.pre, Get("", "pre", "-", 64, name));
  }
  // Nothing to delete in a missing file, and nothing is made.
  EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr,
                                         PathOf("absent.ini").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
            GetFileAttributesA(PathOf("absent.ini").c_str()));
  // Without a section there is nothing to write.
  WriteFile(before, "unnamed.ini");
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v",
                                          PathOf("unnamed.ini").c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr,
                                          PathOf("unnamed.ini").c_str()));
  EXPECT_EQ("1", Get("A", "k", "-", 64, "unnamed.ini"));
  EXPECT_EQ(before, ReadFile("unnamed.ini"));
}

#ifndef _WIN32

// ---- Writing, Linux only --------------------------------------------------

BOOL Write(const char* section, const char* key, const char* value,
           const std::string& path) {
  return WritePrivateProfileStringA(section, key, value, path.c_str());
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // none: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST_F(ProfileTest, WriteChangesOnlyWhatItMust) {
  const WriteCase cases[] = {
      {"replaced in place, spellings and spacing kept",
       "; sites\r\n[searchdef-youtube]\r\nname=YouTube\r\n"
       "Query/URL = old ; x \r\nmaxpages=5\r\n\r\n[Other]\r\nquery/url=o\r\n",
       "SEARCHDEF-YouTube", "query/url", "new",
       "; sites\r\n[searchdef-youtube]\r\nname=YouTube\r\n"
       "Query/URL = new \r\nmaxpages=5\r\n\r\n[Other]\r\nquery/url=o\r\n"},
      {"blanks and quotes around the old value", "[S]\r\n  key\t=\t\"v\"  \r\n",
       "S", "key", "new", "[S]\r\n  key\t=\tnew  \r\n"},
      {"empty value", "[S]\r\nk=\r\n", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"bare key gets its value", "[S]\r\njustakey\r\njustakey=old\r\n", "S",
       "justakey", "v", "[S]\r\njustakey=v\r\njustakey=old\r\n"},
      {"stored quotes are part of the value", "[S]\r\nk=\"q\"\r\n", "S", "k",
       "q", "[S]\r\nk=q\r\n"},
      {"leading blanks of the value dropped", "[S]\r\nk=x\r\n", "S", "k",
       "  sp  ", "[S]\r\nk=sp  \r\n"},
      {"new key after comments, before blank lines and the next header",
       "[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=1\r\n", "A", "n", "v",
       "[A]\r\na=1\r\n; note\r\nn=v\r\n\r\n[B]\r\nb=1\r\n"},
      {"new key in the first of two sections", "[A]\r\na=1\r\n[a]\r\nn=old\r\n",
       "A", "n", "v", "[A]\r\na=1\r\nn=v\r\n[a]\r\nn=old\r\n"},
      {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "n", "v",
       "[A]\r\nn=v\r\n[B]\r\n"},
      {"new key after a last line without line end", "[A]\r\na=1", "A", "n",
       "v", "[A]\r\na=1\r\nn=v\r\n"},
      {"missing section appended", "[A]\r\na=1\r\n\r\n", "B", "k", "v",
       "[A]\r\na=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"missing section after a last line without line end", "[A]\r\na=1", "B",
       "k", "v", "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
      {"new file", std::nullopt, "SEARCHDEF-YouTube", "query/url", "x",
       "[SEARCHDEF-YouTube]\r\nquery/url=x\r\n"},
      {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"LF kept for a new key", "[A]\na=1\n[B]\n", "A", "n", "v",
       "[A]\na=1\nn=v\n[B]\n"},
      {"LF kept for a new section", "[A]\na=1", "B", "k", "v",
       "[A]\na=1\n[B]\nk=v\n"},
      {"CR kept for a new key", "[A]\ra=1\r", "A", "n", "v", "[A]\ra=1\rn=v\r"},
      {"CR kept for a new section", "[A]\ra=1\r", "B", "k", "v",
       "[A]\ra=1\r[B]\rk=v\r"},
      {"deleted", "[A]\r\na=1\r\nb=2\r\n", "A", "a", nullptr, "[A]\r\nb=2\r\n"},
      {"deleted last line", "[A]\r\na=1\r\nb=2", "A", "b", nullptr,
       "[A]\r\na=1\r\n"},
      {"odd bytes elsewhere kept",
       "; caf\xE9\r\n[A]\r\nz=\xFF\xFE\0x\r\n\0\r\na=1\r\n"s, "A", "a", "2",
       "; caf\xE9\r\n[A]\r\nz=\xFF\xFE\0x\r\n\0\r\na=2\r\n"s},
      {"UTF-8 BOM kept", "\xEF\xBB\xBF[A]\r\na=1\r\n", "A", "n", "caf\xC3\xA9",
       "\xEF\xBB\xBF[A]\r\na=1\r\nn=caf\xC3\xA9\r\n"},
      {"UTF-16LE kept", Utf16(u"[A]\r\na=1\r\n", false), "A", "a",
       "\xC3\xA9\xE6\x97\xA5", Utf16(u"[A]\r\na=\u00E9\u65E5\r\n", false)},
      {"UTF-16BE kept", Utf16(u"[A]\r\na=1\r\n", true), "B", "k", "v",
       Utf16(u"[A]\r\na=1\r\n[B]\r\nk=v\r\n", true)},
      {"UTF-16: overlong forms of LF and NUL are no characters",
       Utf16(u"[A]\r\na=1\r\n", false), "A", "a", "x\xC0\x8Ay=\xE0\x80\x80",
       Utf16(u"[A]\r\na=x\uFFFD\uFFFDy=\uFFFD\uFFFD\uFFFD\r\n", false)},

      // A null key deletes the section's header and its lines up to the
      // next header; the blank lines before the header belong to the
      // section before.
      {"section deleted, its comments and blank lines too",
       "; top\r\n[A]\r\na=1\r\n\r\n[B]\r\n; about b\r\nb=1\r\n\r\n"
       "[C]\r\nc=1\r\n",
       "B", nullptr, nullptr, "; top\r\n[A]\r\na=1\r\n\r\n[C]\r\nc=1\r\n"},
      {"last section deleted", "[A]\r\na=1\r\n\r\n[B]\r\nb=1", "b", nullptr,
       nullptr, "[A]\r\na=1\r\n\r\n"},
      {"only the first copy deleted", "[A]\r\na=1\r\n[a]\r\na=2\r\n", "A",
       nullptr, "v", "[a]\r\na=2\r\n"},
      {"header with blanks and trailing text",
       "[A]\r\na=1\r\n  [ B ] x\r\nb=1\r\n", "B", nullptr, nullptr,
       "[A]\r\na=1\r\n"},
      {"lines before the first header deleted",
       "; top\r\nk=1\r\n[A]\r\na=1\r\n", "", nullptr, nullptr,
       "[A]\r\na=1\r\n"},
      {"section deleted, lone CRs", "[A]\ra=1\r[B]\rb=1\r", "A", nullptr,
       nullptr, "[B]\rb=1\r"},
      {"section deleted, UTF-8 BOM kept", "\xEF\xBB\xBF[A]\r\na=1\r\n[B]\r\n",
       "A", nullptr, nullptr, "\xEF\xBB\xBF[B]\r\n"},
      {"section deleted, UTF-16", Utf16(u"[A]\r\na=1\r\n[B]\r\nb=1\r\n", true),
       "A", nullptr, nullptr, Utf16(u"[B]\r\nb=1\r\n", true)},
  };
  int index = 0;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "write" + std::to_string(index++) + ".ini";
    if (c.before) WriteFile(*c.before, name);
    EXPECT_TRUE(Write(c.section, c.key, c.value, PathOf(name)));
    EXPECT_EQ(c.after, ReadFile(name));
  }
}

TEST_F(ProfileTest, WriteReadsBackWhatItWrote) {
  const std::string path = PathOf();
  ASSERT_TRUE(Write("S", "quoted", "\"a b\"", path));
  ASSERT_TRUE(Write("S", "spaced", "v  ", path));
  ASSERT_TRUE(Write("S", "gone", "x", path));
  ASSERT_TRUE(Write("S", "gone", nullptr, path));
  EXPECT_EQ("a b", Get("S", "quoted", "-"));
  EXPECT_EQ("v", Get("S", "spaced", "-"));
  EXPECT_EQ("-", Get("S", "gone", "-"));
}

// These writes change nothing, so the file is not even rewritten.
TEST_F(ProfileTest, WriteThatChangesNothingLeavesTheFileAlone) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"same value", "S", "k", "v"},
      {"same value, other case of names", " s ", " K ", "v"},
      {"same raw value with quotes", "S", "q", "\"q\""},
      {"same value after leading blanks", "S", "k", "  v"},
      {"delete a missing key", "S", "missing", nullptr},
      {"delete in a missing section", "Other", "k", nullptr},
      {"delete a missing section", "Other", nullptr, nullptr},
      {"delete the lines before the first header, when there are none", "",
       nullptr, nullptr},
  };
  const std::string before = "[S]\r\nk=v\r\nq=\"q\"\r\n";
  WriteFile(before);
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, PathOf().c_str(), old_times, 0));
  const struct stat st = StatOf(PathOf());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Write(c.section, c.key, c.value, PathOf()));
    const struct stat now = StatOf(PathOf());
    EXPECT_EQ(st.st_ino, now.st_ino);
    EXPECT_EQ(st.st_mtim.tv_sec, now.st_mtim.tv_sec);
    EXPECT_EQ(before, ReadFile());
  }
  EXPECT_TRUE(Write("S", "k", nullptr, PathOf("absent.ini")));
  EXPECT_TRUE(Write("S", nullptr, nullptr, PathOf("absent.ini")));
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries());
}

// A name or value that would break the file's lines, or not read back as
// written, is refused rather than written.
TEST_F(ProfileTest, WriteRefusesWhatWouldNotReadBack) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"line break in the value", "S", "k", "x\r\n[S]\r\nk=injected"},
      {"CR in the value", "S", "k", "x\ry=1"},
      {"line break in the key", "S", "k\nz", "v"},
      {"line break in the section", "S]\n[T", "k", "v"},
      {"'=' in the key", "S", "a=b", "v"},
      {"key that starts a header", "S", "[T]", "v"},
      {"null section", nullptr, "k", "v"},
      // Wine fails here; Windows flushes its cache for three nulls, and
      // nothing is cached here.
      {"null section and key", nullptr, nullptr, "v"},
      {"three nulls", nullptr, nullptr, nullptr},
  };
  const std::string before = "[S]\r\nk=v\r\n";
  WriteFile(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Write(c.section, c.key, c.value, PathOf()));
    EXPECT_EQ(before, ReadFile());
  }
}

// A null file name, which means win.ini on Windows, names no file here: it
// reads as a missing file and takes no write.
TEST_F(ProfileTest, NullFileNameIsNoFile) {
  char buffer[8] = "#######";
  EXPECT_EQ(4u, GetPrivateProfileStringA("S", "k", "dflt", buffer,
                                         sizeof buffer, nullptr));
  EXPECT_STREQ("dflt", buffer);
  EXPECT_EQ(0u, GetPrivateProfileStringA(nullptr, nullptr, "dflt", buffer,
                                         sizeof buffer, nullptr));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", nullptr));
  EXPECT_FALSE(WritePrivateProfileStringA("S", nullptr, nullptr, nullptr));
}

TEST_F(ProfileTest, WriteFailsWhereNoFileCanBe) {
  EXPECT_FALSE(Write("S", "k", "v", PathOf("missing/search.ini")));
  EXPECT_FALSE(fs::exists(PathOf("missing")));
  // A path that the platform cannot reach (a network share).
  const char* share = "\\\\server\\share\\search.ini";
  EXPECT_FALSE(Write("S", "k", "v", share));
  char buffer[8];
  EXPECT_EQ(4u, GetPrivateProfileStringA("S", "k", "dflt", buffer,
                                         sizeof buffer, share));
  EXPECT_TRUE(Entries().empty());
}

// ---- Safety of the Linux service ------------------------------------------

// Runs body in a child process; its exit status, or -1 when it crashed or
// had to be killed after the timeout (so a blocking call fails the test).
int RunInChild(const std::function<int()>& body, int seconds = 30) {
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

TEST_F(ProfileTest, WriteReplacesTheFileWhole) {
  WriteFile("[S]\r\nk=old\r\n");
  const ino_t old_inode = StatOf(PathOf()).st_ino;
  int fd = open(PathOf().c_str(), O_RDONLY);  // a reader holding it open
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Write("S", "k", "new", PathOf()));
  EXPECT_NE(old_inode, StatOf(PathOf()).st_ino);
  char held[32] = {};
  EXPECT_EQ(12, read(fd, held, sizeof held));
  EXPECT_STREQ("[S]\r\nk=old\r\n", held) << "the open file was changed";
  close(fd);
  EXPECT_EQ("[S]\r\nk=new\r\n", ReadFile());
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries());
}

// Files may not grow past 4 KiB: writing the new content fails. Past the
// limit the kernel also sends SIGXFSZ, which by default ends a process; the
// write fails all the same and the process lives on, its signal mask and
// pending signals as they were.
TEST_F(ProfileTest, WriteThatFailsMidwayLeavesTheOldFile) {
  const std::string before = "[S]\r\nk=old\r\nother=1\r\n";
  const std::string big(20000, 'x');
  for (auto action : {SIG_IGN, SIG_DFL}) {
    SCOPED_TRACE(action == SIG_IGN ? "signal ignored" : "signal's default");
    WriteFile(before);
    int status = RunInChild([&] {
      signal(SIGXFSZ, action);
      const struct rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      sigset_t mask_before, mask_after, pending;
      sigprocmask(SIG_SETMASK, nullptr, &mask_before);
      if (Write("S", "k", big.c_str(), PathOf())) return 1;
      sigprocmask(SIG_SETMASK, nullptr, &mask_after);
      if (sigismember(&mask_after, SIGXFSZ) !=
          sigismember(&mask_before, SIGXFSZ))
        return 2;
      sigpending(&pending);
      return sigismember(&pending, SIGXFSZ) ? 3 : 0;
    });
    EXPECT_EQ(0, status) << "1: the write did not fail, 2: mask changed, "
                            "3: signal left pending, -1: the process died";
    EXPECT_EQ(before, ReadFile());
    EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries());
  }
}

// A writer killed between naming its temporary file and the rename leaves
// that file behind; the next write in the folder removes it, and nothing
// else: not a file of that name that is a link, has other names, or
// belongs to another user, nor one of this process (another thread's
// write in progress).
TEST_F(ProfileTest, WriteRemovesTemporaryFilesOfWritersThatDied) {
  WriteFile("[S]\r\nk=old\r\n");
  const std::string digits = "0123456789abcdef";
  const std::vector<std::string> leftovers = {
      ".profile-1-" + digits + ".tmp", ".profile-4194304-" + digits + ".tmp"};
  std::vector<std::string> kept = {
      ".profile-1-" + digits + ".tmp.bak",
      "x.profile-1-" + digits + ".tmp",
      ".profile-01-" + digits + ".tmp",
      ".profile--1-" + digits + ".tmp",
      ".profile-1-" + digits.substr(1) + ".tmp",
      ".profile-1-0123456789ABCDEF.tmp",
      ".profile-1-0.tmp",
      "other.ini",
      "search.ini",
      ".profile-" + std::to_string(getpid()) + "-" + digits + ".tmp"};
  for (const std::string& name : leftovers) WriteFile("x", name);
  for (const std::string& name : kept) {
    if (name != "search.ini") WriteFile("x", name);
  }
  // A link of the name, to a file elsewhere: neither goes.
  fs::create_directories(dir_ / "elsewhere");
  WriteFile("x", "elsewhere/" + leftovers[0]);
  const std::string link = ".profile-2-" + digits + ".tmp";
  ASSERT_EQ(
      0, symlink(("elsewhere/" + leftovers[0]).c_str(), PathOf(link).c_str()));
  kept.push_back(link);
  kept.push_back("elsewhere");
  // One with a second name.
  const std::string linked = ".profile-3-" + digits + ".tmp";
  WriteFile("x", linked);
  ASSERT_EQ(0, ::link(PathOf(linked).c_str(), PathOf("second").c_str()));
  kept.push_back(linked);
  kept.push_back("second");
  std::vector<std::string> gone = leftovers;
  // Another user's, where the test can give it away: a writer of root's
  // leaves its temporary file with the owner of the file it replaces, and
  // root removes it.
  if (geteuid() == 0) {
    const std::string theirs = ".profile-5-" + digits + ".tmp";
    WriteFile("x", theirs);
    ASSERT_EQ(0, chown(PathOf(theirs).c_str(), 4321, 4321));
    gone.push_back(theirs);
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> all = kept;
  all.insert(all.end(), gone.begin(), gone.end());
  std::sort(all.begin(), all.end());

  // A write that changes nothing writes nothing in the folder.
  ASSERT_TRUE(Write("S", "k", "old", PathOf()));
  EXPECT_EQ(all, Entries());
  ASSERT_TRUE(Write("S", "k", "new", PathOf()));
  EXPECT_EQ(kept, Entries());
  EXPECT_EQ("[S]\r\nk=new\r\n", ReadFile());
  EXPECT_EQ("x", ReadFile("elsewhere/" + leftovers[0]));
}

// A folder that takes no new file, even from root (immutable), while its
// file may be written: the file is written in place, as the platform
// writes it, the same file with its owner, mode and attributes.
TEST_F(ProfileTest, WriteIsInPlaceWhereNoTemporaryFileCanBeMade) {
  const std::string before = "[S]\r\nk=old\r\n";
  WriteFile(before);
  ASSERT_EQ(0, chmod(PathOf().c_str(), 0604));
  ASSERT_EQ(0, setxattr(PathOf().c_str(), "user.origin", "kept", 4, 0));
  const struct stat st = StatOf(PathOf());
  int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  int flags = 0;
  if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    close(folder);
    GTEST_SKIP() << "no file attributes here";
  }
  flags |= FS_IMMUTABLE_FL;
  if (ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0) {
    close(folder);
    GTEST_SKIP() << "cannot make the folder immutable";
  }
  const BOOL longer = Write("S", "k", "a longer value", PathOf());
  const std::string after_longer = ReadFile();
  const BOOL shorter = Write("S", "k", "v", PathOf());
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(folder, FS_IOC_SETFLAGS, &flags);
  close(folder);
  EXPECT_TRUE(longer);
  EXPECT_EQ("[S]\r\nk=a longer value\r\n", after_longer);
  EXPECT_TRUE(shorter);
  EXPECT_EQ("[S]\r\nk=v\r\n", ReadFile());
  const struct stat after = StatOf(PathOf());
  EXPECT_EQ(st.st_ino, after.st_ino) << "replaced, not written in place";
  EXPECT_EQ(st.st_mode, after.st_mode);
  EXPECT_EQ(st.st_uid, after.st_uid);
  char origin[8] = {};
  EXPECT_EQ(4,
            getxattr(PathOf().c_str(), "user.origin", origin, sizeof origin));
  EXPECT_STREQ("kept", origin);
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries());
}

TEST_F(ProfileTest, WriteThroughSymbolicLinkKeepsTheLink) {
  fs::create_directories(dir_ / "real");
  fs::create_directories(dir_ / "link");
  WriteFile("[S]\r\nk=old\r\n", "real/search.ini");
  ASSERT_EQ(0,
            symlink("../real/search.ini", PathOf("link/search.ini").c_str()));
  ASSERT_TRUE(Write("S", "k", "new", PathOf("link/search.ini")));
  EXPECT_TRUE(S_ISLNK(StatOf(PathOf("link/search.ini")).st_mode));
  EXPECT_EQ("../real/search.ini",
            fs::read_symlink(PathOf("link/search.ini")).string());
  EXPECT_EQ("[S]\r\nk=new\r\n", ReadFile("real/search.ini"));
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries("real"));
  // A dangling link: nothing is created through a link.
  ASSERT_EQ(0, symlink("real/new.ini", PathOf("dangling.ini").c_str()));
  EXPECT_FALSE(Write("S", "k", "v", PathOf("dangling.ini")));
  EXPECT_TRUE(S_ISLNK(StatOf(PathOf("dangling.ini")).st_mode));
  EXPECT_FALSE(fs::exists(PathOf("real/new.ini")));
}

TEST_F(ProfileTest, WriteKeepsPermissionsAndOwner) {
  WriteFile("[S]\r\nk=old\r\n");
  ASSERT_EQ(0, chmod(PathOf().c_str(), 0640));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(PathOf().c_str(), 4321, 8765));
  }
  const struct stat before = StatOf(PathOf());
  ASSERT_TRUE(Write("S", "k", "new", PathOf()));
  const struct stat after = StatOf(PathOf());
  EXPECT_NE(before.st_ino, after.st_ino) << "not replaced";
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);

  // A new file: 0666 less the umask.
  const mode_t old_mask = umask(027);
  const BOOL created = Write("S", "k", "v", PathOf("new.ini"));
  umask(old_mask);
  ASSERT_TRUE(created);
  EXPECT_EQ(0640u, StatOf(PathOf("new.ini")).st_mode & 07777);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoUpdate) {
  WriteFile("[Shared]\r\nbase=1\r\n");
  constexpr int kWriters = 8, kRounds = 50;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t pid = fork();
    if (pid == 0) {
      const std::string key = "writer" + std::to_string(writer);
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = std::to_string(round);
        if (!Write("Shared", key.c_str(), value.c_str(), PathOf())) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::string key = "writer" + std::to_string(writer);
    EXPECT_EQ(std::to_string(kRounds - 1), Get("Shared", key.c_str(), "lost"))
        << key;
  }
  EXPECT_EQ("1", Get("Shared", "base", "lost"));
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries());
}

TEST_F(ProfileTest, FileWithoutOwnerWriteBitIsReadOnly) {
  const std::string before = "[S]\r\nk=old\r\n";
  WriteFile(before);
  ASSERT_EQ(0, chmod(PathOf().c_str(), 0444));
  EXPECT_FALSE(Write("S", "k", "new", PathOf()));
  EXPECT_FALSE(Write("S", "k", nullptr, PathOf()));
  EXPECT_FALSE(Write("S", nullptr, nullptr, PathOf()));
  EXPECT_EQ(before, ReadFile());
  EXPECT_EQ("old", Get("S", "k", "-"));
  EXPECT_EQ(0444u, StatOf(PathOf()).st_mode & 07777);
}

// Root may read any file; the service still treats a file whose owner may
// not read it as unreadable: it reads as missing, and a write, which would
// have to keep the lines it cannot read, fails.
TEST_F(ProfileTest, FileWithoutOwnerReadBitIsUnreadable) {
  const std::string before = "[S]\r\nk=old\r\n";
  for (mode_t mode : {0200, 0000, 0244}) {
    SCOPED_TRACE(mode);
    WriteFile(before);
    ASSERT_EQ(0, chmod(PathOf().c_str(), mode));
    EXPECT_EQ("-", Get("S", "k", "-"));
    EXPECT_FALSE(Write("S", "k", "new", PathOf()));
    EXPECT_FALSE(Write("S", "k", nullptr, PathOf()));
    EXPECT_FALSE(Write("S", "other", "v", PathOf()));
    ASSERT_EQ(0, chmod(PathOf().c_str(), 0600));
    EXPECT_EQ(before, ReadFile());
  }
}

// A FIFO, folder or device named like the file reads as missing, takes no
// write and blocks nothing; it stays what it was.
TEST_F(ProfileTest, OnlyRegularFilesAreProfiles) {
  ASSERT_EQ(0, mkfifo(PathOf("fifo.ini").c_str(), 0666));
  fs::create_directories(dir_ / "folder.ini");
  // The null device, made here so that a fault cannot touch the system's.
  if (mknod(PathOf("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    ASSERT_EQ(0, symlink("null", PathOf("device.ini").c_str()));
  }
  const auto before = Entries();
  for (const std::string name : {"fifo.ini", "folder.ini", "device.ini"}) {
    if (!fs::exists(fs::symlink_status(PathOf(name)))) continue;
    SCOPED_TRACE(name);
    const std::string path = PathOf(name);
    EXPECT_EQ(0, RunInChild([&] {
                char buffer[16];
                GetPrivateProfileStringA("S", "k", "dflt", buffer,
                                         sizeof buffer, path.c_str());
                bool read_ok = std::string(buffer) == "dflt";
                bool write_failed = !Write("S", "k", "v", path);
                return read_ok && write_failed ? 0 : 1;
              }));
  }
  EXPECT_EQ(before, Entries());
  EXPECT_TRUE(S_ISFIFO(StatOf(PathOf("fifo.ini")).st_mode));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.ini"));
}

TEST_F(ProfileTest, EveryReadSeesTheFileAsItIsNow) {
  WriteFile("[S]\r\nk=one\r\n");
  EXPECT_EQ("one", Get("S", "k", "-"));
  WriteFile("[S]\r\nk=two\r\n");  // same size, same second
  EXPECT_EQ("two", Get("S", "k", "-"));
  ASSERT_TRUE(Write("S", "k", "three", PathOf()));
  EXPECT_EQ("three", Get("S", "k", "-"));
}

// ---- Files that another user holds -----------------------------------------

// The test runs as root; the other user is a number, its files given to it.
constexpr uid_t kOther = 4321;

class OtherUserTest : public ProfileTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to give files to another user";
    }
    ProfileTest::SetUp();
  }
};

// The file that a write checks is the file it reads and replaces. Here the
// other user swaps their file and a set-user-id file of root's back and
// forth under the name while root writes: what comes out must have the
// owner and mode of the file whose content it holds, never root's
// set-user-id mode with the other user's content, nor root's content in
// a file of theirs.
TEST_F(OtherUserTest, WriteTakesModeAndContentFromOneFile) {
  auto put = [&](const std::string& name, const std::string& content,
                 uid_t owner, mode_t mode) {
    WriteFile(content, "new.tmp");
    chown(PathOf("new.tmp").c_str(), owner, owner);
    chmod(PathOf("new.tmp").c_str(), mode);
    rename(PathOf("new.tmp").c_str(), PathOf(name).c_str());
  };
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      renameat2(AT_FDCWD, PathOf().c_str(), AT_FDCWD,
                PathOf("theirs.ini").c_str(), RENAME_EXCHANGE);
    }
  });
  int mixed = 0;
  for (int i = 0; i < 1000 && mixed == 0; ++i) {
    put("search.ini", "[S]\r\nroot=1\r\n", 0, 04755);
    put("theirs.ini", "[S]\r\ntheirs=1\r\n", kOther, 0666);
    Write("S", "k", "v", PathOf());
    // Each file looked at through one descriptor: the names keep moving.
    for (const char* name : {"search.ini", "theirs.ini"}) {
      const int fd = open(PathOf(name).c_str(), O_RDONLY);
      struct stat st;
      char content[256] = {};
      if (fd < 0 || fstat(fd, &st) != 0 ||
          read(fd, content, sizeof content - 1) < 0) {
        if (fd >= 0) close(fd);
        continue;
      }
      close(fd);
      const bool roots = strstr(content, "root=1") != nullptr;
      if ((st.st_uid == 0) != roots || ((st.st_mode & S_ISUID) && !roots)) {
        ++mixed;
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(0, mixed) << "a file with the owner of one and content of another";
}

// A replace keeps what the old file had besides its bytes: its ACL and
// extended attributes. A file with a second name is left alone (a replace
// would part it from that name), as is one whose owner the writer may not
// keep: a member of the file's group does not make the file its own.
TEST_F(OtherUserTest, WriteKeepsAttributesOrLeavesTheFileAlone) {
  const std::string before = "[S]\r\nk=old\r\n";
  WriteFile(before);
  ASSERT_EQ(0, chown(PathOf().c_str(), kOther, kOther));
  ASSERT_EQ(0, chmod(PathOf().c_str(), 0664));
  if (setxattr(PathOf().c_str(), "user.origin", "theirs", 6, 0) != 0) {
    GTEST_SKIP() << "no extended attributes here";
  }
  // An ACL as setfacl stores it: user::rw-, user:4322:rw-, group::r--,
  // mask::rw-, other::r--.
  const unsigned char acl[] = {
      2,    0, 0, 0,                           // version
      0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // user::rw-
      0x02, 0, 6, 0, 0xe2, 0x10, 0,    0,      // user:4322:rw-
      0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,   // group::r--
      0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // mask::rw-
      0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};  // other::r--
  ASSERT_EQ(0, setxattr(PathOf().c_str(), "system.posix_acl_access", acl,
                        sizeof acl, 0));
  auto attribute = [&](const char* name) {
    std::string value(256, '\0');
    const ssize_t n =
        getxattr(PathOf().c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return value;
  };
  const std::string acl_before = attribute("system.posix_acl_access");
  const struct stat st = StatOf(PathOf());
  ASSERT_TRUE(Write("S", "k", "new", PathOf()));
  EXPECT_EQ("[S]\r\nk=new\r\n", ReadFile());
  const struct stat after = StatOf(PathOf());
  EXPECT_NE(st.st_ino, after.st_ino) << "not replaced";
  EXPECT_EQ(kOther, after.st_uid);
  EXPECT_EQ(kOther, after.st_gid);
  EXPECT_EQ(st.st_mode, after.st_mode);
  EXPECT_EQ("theirs", attribute("user.origin"));
  EXPECT_EQ(acl_before, attribute("system.posix_acl_access"));

  // A member of the file's group, which may write it, but may not keep its
  // owner on a new file. The folder takes the member's new files (where it
  // takes none, the file is written in place).
  WriteFile(before);
  ASSERT_EQ(0, chmod(dir_.c_str(), 0777));
  const int member = RunInChild([&] {
    const gid_t groups[] = {kOther};
    if (setgroups(1, groups) != 0 || setresgid(4322, 4322, 4322) != 0 ||
        setresuid(4322, 4322, 4322) != 0) {
      return 2;
    }
    return Write("S", "k", "new", PathOf()) ? 1 : 0;
  });
  EXPECT_EQ(0, member) << "1: written, 2: could not become the member";
  EXPECT_EQ(before, ReadFile());
  EXPECT_EQ(kOther, StatOf(PathOf()).st_uid);

  // A file with a second name.
  ASSERT_EQ(0, ::link(PathOf().c_str(), PathOf("other-name.ini").c_str()));
  EXPECT_FALSE(Write("S", "k", "new", PathOf()));
  EXPECT_EQ(before, ReadFile());
  EXPECT_EQ(StatOf(PathOf()).st_ino, StatOf(PathOf("other-name.ini")).st_ino);
}

// A file of more than 16 MiB is neither read nor written, and costs
// nothing to pass: here 4 GiB that take no disk until written.
TEST_F(ProfileTest, FileOverTheSizeBoundIsLeftAlone) {
  WriteFile("[S]\r\nk=old\r\n");
  ASSERT_EQ(0, truncate(PathOf().c_str(), 4LL << 30));
  const struct stat before = StatOf(PathOf());
  EXPECT_EQ("-", Get("S", "k", "-"));
  EXPECT_FALSE(Write("S", "k", "new", PathOf()));
  const struct stat after = StatOf(PathOf());
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_size, after.st_size);
  EXPECT_EQ(before.st_blocks, after.st_blocks);
  // Just within the bound, it is read.
  WriteFile("[S]\r\nk=old\r\n");
  ASSERT_EQ(0, truncate(PathOf().c_str(), 16 << 20));
  EXPECT_EQ("old", Get("S", "k", "-"));
}

// Temporary files cannot be blocked by names made before them, and, where
// the file system has no unnamed files, named ones do the same work and
// leave nothing behind.
TEST_F(ProfileTest, TemporaryFilesNeitherBlockedNorLeft) {
  WriteFile("[S]\r\nk=old\r\n");
  for (int n = 0; n < 100; ++n) {
    WriteFile("x", ".profile-" + std::to_string(getpid()) + "-" +
                       std::to_string(n) + ".tmp");
  }
  EXPECT_TRUE(Write("S", "k", "new", PathOf()));
  EXPECT_EQ("[S]\r\nk=new\r\n", ReadFile());
  fs::remove_all(dir_);
  fs::create_directories(dir_);

  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed ones");
    win32::UseNamedTemporaryFilesOnly(named);
    WriteFile("[S]\r\nk=old\r\n");
    ASSERT_EQ(0, chmod(PathOf().c_str(), 0640));
    const BOOL replaced = Write("S", "k", "new", PathOf());
    const BOOL created = Write("S", "k", "v", PathOf("new.ini"));
    // Nothing is created over a name that appears meanwhile.
    win32::UseNamedTemporaryFilesOnly(false);
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(created);
    EXPECT_EQ("[S]\r\nk=new\r\n", ReadFile());
    EXPECT_EQ(0640u, StatOf(PathOf()).st_mode & 07777);
    EXPECT_EQ("[S]\r\nk=v\r\n", ReadFile("new.ini"));
    EXPECT_EQ((std::vector<std::string>{"new.ini", "search.ini"}), Entries());
    fs::remove(PathOf("new.ini"));
  }
}

#endif  // !_WIN32

}  // namespace
