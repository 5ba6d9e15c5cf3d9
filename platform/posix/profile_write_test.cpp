// Writes of the Linux profile service: the bytes each write leaves, what it
// refuses, and the files it reads and writes at all. (Wine rewrites whole
// files, so these run on Linux only; the reading tests, profile_test.cpp,
// run against the platform's own functions too.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "profile_fixture.h"
#include "win32.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // none: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// A write to the file that the test has made, named for its case.
struct WriteCall {
  const char* what;
  const char* section;
  const char* key;
  const char* value;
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
  const WriteCall cases[] = {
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
  for (const WriteCall& c : cases) {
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
  const WriteCall cases[] = {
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
  for (const WriteCall& c : cases) {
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
}  // namespace
