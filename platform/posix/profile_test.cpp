// Profile files. The reading cases, the lists of names and what the deletion
// of a section leaves to read run on both platforms: on Windows (under Wine)
// against the system's own functions, which shows that the Linux service
// reads as the platform does. The bytes that writes leave and the safety of
// the Linux service are tested on Linux only (Wine rewrites whole files):
// profile_write_test.cpp, replace_file_test.cpp and folder_lock_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "profile_fixture.h"
#include "win32.h"

namespace {

using namespace std::string_literals;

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

}  // namespace
