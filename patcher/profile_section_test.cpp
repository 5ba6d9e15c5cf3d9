#include "profile_section.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scoped_temp_dir.h"
#include "win32.h"

#ifdef _WIN32
#include "import_hook.h"
#endif

namespace fs = std::filesystem;

// The editor's reads, seen through the linker (Linux) or the executable's
// imports (Windows): every size it asks for.
std::vector<DWORD> g_read_sizes;
#ifdef _WIN32
decltype(&GetPrivateProfileStringA) __real_GetPrivateProfileStringA;
#else
extern "C" DWORD __real_GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPSTR,
                                                 DWORD, LPCSTR);
#endif
extern "C" DWORD WINAPI __wrap_GetPrivateProfileStringA(
    LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
    LPCSTR file) {
  g_read_sizes.push_back(size);
  return __real_GetPrivateProfileStringA(section, key, default_value, buffer,
                                         size, file);
}
#ifdef _WIN32
const ImportHook g_read_hook("KERNEL32.dll", "GetPrivateProfileStringA",
                             &__wrap_GetPrivateProfileStringA,
                             &__real_GetPrivateProfileStringA);
#endif

namespace {

class ProfileSectionTest : public ::testing::Test {
 protected:
  std::string Ini() const { return dir_.Path("search.ini"); }
  void Write(const std::string& bytes) { WriteFileBytes(Ini(), bytes); }
  std::string Bytes() const { return ReadFileBytes(Ini()); }

  ScopedTempDir dir_;
};

TEST_F(ProfileSectionTest, ReadsValuesOfAnyLength) {
  struct Case {
    std::string stored;  // the text after "k="
    std::string value;
    std::vector<DWORD> sizes;
  } cases[] = {
      {"", "", {256}},
      {std::string(253, 'a'), std::string(253, 'a'), {256}},
      {std::string(254, 'a'), std::string(254, 'a'), {256, 512}},
      {std::string(600, 'a'), std::string(600, 'a'), {256, 512, 1024}},
      // A quoted value one short of fitting comes back two characters
      // short of the buffer: read again rather than take it cut.
      {"\"" + std::string(255, 'q') + "\"", std::string(255, 'q'), {256, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    Write("[S]\r\nk=" + c.stored + "\r\n");
    CProfileSection profile(Ini().c_str());
    g_read_sizes.clear();
    EXPECT_EQ(c.value, profile.ReadValue("S", "k"));
    EXPECT_EQ(c.sizes, g_read_sizes);
  }
}

TEST_F(ProfileSectionTest, MissingReadsAsEmpty) {
  CProfileSection missing_file(dir_.Path("none.ini").c_str());
  EXPECT_EQ("", missing_file.ReadValue("S", "k"));
  EXPECT_FALSE(fs::exists(dir_.path() / "none.ini"));

  Write("[S]\r\nk=v\r\n");
  CProfileSection profile(Ini().c_str());
  EXPECT_EQ("", profile.ReadValue("T", "k"));
  EXPECT_EQ("", profile.ReadValue("S", "other"));
  EXPECT_EQ("v", profile.ReadValue("S", "k"));
}

TEST_F(ProfileSectionTest, WritesOnlyWhatDiffers) {
  const std::string kFile = "[S]\r\nk=Value\r\nempty=\r\n";
  struct Case {
    const char* key;
    const char* value;  // null: remove the key
    bool changed;
    const char* read_back;
    std::string after;  // the file's bytes
  } cases[] = {
      {"k", "Value", false, "Value", kFile},  // equal
      {"k", "value", true, "value",           // letter case counts
       "[S]\r\nk=value\r\nempty=\r\n"},
      {"k", "Other", true, "Other", "[S]\r\nk=Other\r\nempty=\r\n"},
      {"k", nullptr, true, "", "[S]\r\nempty=\r\n"},  // removed, line and all
      {"new", "v", true, "v", kFile + "new=v\r\n"},   // added
      {"new", "", false, "", kFile},                  // empty equals missing
      {"new", nullptr, false, "", kFile},
      {"empty", "", false, "", kFile},
      {"empty", nullptr, false, "", kFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(absent)"));
    Write(kFile);
    const auto written = fs::last_write_time(Ini());
    CProfileSection profile(Ini().c_str());
    profile.WriteIfDifferent("S", c.key, c.value);
    EXPECT_EQ(c.changed, profile.IsChanged());
    EXPECT_EQ(c.read_back, profile.ReadValue("S", c.key));
    EXPECT_EQ(c.after, Bytes());
    if (!c.changed) {
      EXPECT_EQ(written, fs::last_write_time(Ini()))
          << "nothing may be written";
    }
  }
}

TEST_F(ProfileSectionTest, CreatesTheSectionAndTheFile) {
  CProfileSection profile(Ini().c_str());
  profile.WriteIfDifferent("S", "k", "v").WriteIfDifferent("S", "k2", "w");
  EXPECT_TRUE(profile.IsChanged());
  EXPECT_EQ("v", profile.ReadValue("S", "k"));
  EXPECT_EQ("w", profile.ReadValue("S", "k2"));
  EXPECT_EQ("[S]\r\nk=v\r\nk2=w\r\n", Bytes());
}

TEST_F(ProfileSectionTest, ChangedStaysSetAfterEqualWrites) {
  Write("[S]\r\nk=old\r\n");
  CProfileSection profile(Ini().c_str());
  profile.WriteIfDifferent("S", "k", "new");
  profile.WriteIfDifferent("S", "k", "new");
  EXPECT_TRUE(profile.IsChanged());
}

// A write that fails is not a change: a read-only file keeps its values and
// the editor says so.
TEST_F(ProfileSectionTest, ReadOnlyFileIsNotChanged) {
  const std::string kFile = "[S]\r\nk=old\r\n";
  Write(kFile);
  bool changed;
  std::string read_back;
  {
    ReadOnlyFile read_only(Ini());
    ASSERT_TRUE(read_only.done());
    CProfileSection profile(Ini().c_str());
    profile.WriteIfDifferent("S", "k", "new");
    changed = profile.IsChanged();
    read_back = profile.ReadValue("S", "k");
  }
  EXPECT_FALSE(changed);
  EXPECT_EQ("old", read_back);
  EXPECT_EQ(kFile, Bytes());
}

#ifdef _WIN32
// In a double-byte code page, a stored value that is the wanted one with a
// lead byte at its end should compare equal and take no write. Under Wine
// (8.0) it does not: the profile read gives the lone lead byte back as a
// whole character, two bytes (U+30FB, 81 45), and _mbscmp counts a lone
// lead byte at the end of a text as a character. So the value is written
// again. This records what Wine does, so that a change on either side
// shows. It needs the Japanese code page (932): ctest runs it so.
TEST_F(ProfileSectionTest, LeadByteAtTheEndUnderWine) {
  if (GetACP() != 932) {
    // ctest's run in that code page says so, and must not pass by skipping.
    ASSERT_EQ(nullptr, getenv("PATCHER_TESTS_CODE_PAGE")) << GetACP();
    GTEST_SKIP() << "needs the ANSI code page 932";
  }
  const auto text = [](const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
  };
  EXPECT_EQ(1, _mbscmp(text("abc\x82"), text("abc")));
  Write("[S]\r\nk=abc\x82\r\n");
  CProfileSection profile(Ini().c_str());
  EXPECT_EQ("abc\x81\x45", profile.ReadValue("S", "k"));
  profile.WriteIfDifferent("S", "k", "abc");
  EXPECT_TRUE(profile.IsChanged());
  EXPECT_EQ("[S]\r\nk=abc\r\n", Bytes());
}
#endif

}  // namespace
