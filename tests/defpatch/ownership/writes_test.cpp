// What root's run writes in another user's folders: never a file of root's
// where theirs went missing, the file's own attributes kept, no wait longer
// than a file's, and the leftovers of an earlier run of root's cleaned up.
// Where the test acts in the middle of a run, it holds the folder of the
// file until the run has opened the file for its patch and waits for the
// folder, as an editor holds it for the whole patch.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "ownership_fixture.h"
#include "posix/last_error.h"

namespace fs = std::filesystem;

namespace {

// The file is removed once root's run has opened it for its patch: root
// makes no new file in another user's folder, so the folder is passed over.
TEST_F(OwnershipTest, FileGoneMidwayIsNotMadeAnew) {
  const fs::path theirs = TheirFolder("app");
  const auto run = RunWhileTheFolderIsHeld(
      {theirs.string()}, theirs, [&] { fs::remove(theirs / "search.ini"); });
  ASSERT_TRUE(run);
  EXPECT_EQ(Summary(0), run->out());
  EXPECT_FALSE(fs::exists(theirs / "search.ini"));
  for (const char* key : kPatchedKeys) {
    EXPECT_TRUE(TraceHas(run->err(), NotWritten(key, win32::kNoNewFileForRoot)))
        << key << "\n"
        << run->err();
  }
}

// Once root's run has opened the file for its patch, the folder is swapped
// for one that the other user holds for ever: the run holds the folder it
// opened the file in, but its writes reach the file by name, in the held
// one. It waits ten seconds for the file, not ten for each key, and the
// keys after the first wait no more.
TEST_F(OwnershipTest, FolderSwappedUnderTheHoldCostsOneWait) {
  const fs::path app = TheirFolder("app");
  const fs::path held = TheirFolder("held");
  HoldAsOther(held);
  const auto run = RunWhileTheFolderIsHeld({app.string()}, app, [&] {
    fs::rename(app, dir_.path() / "was-app");
    fs::rename(held, app);
  });
  ASSERT_TRUE(run);
  EXPECT_EQ(Summary(0), run->out());
  EXPECT_TRUE(
      TraceHas(run->err(), NotWritten(kPatchedKeys[0], win32::kFolderHeld)))
      << run->err();
  for (const char* key : {kPatchedKeys[1], kPatchedKeys[2], kPatchedKeys[3]}) {
    EXPECT_TRUE(TraceHas(run->err(), NotWritten(key, ERROR_LOCK_VIOLATION)))
        << key << "\n"
        << run->err();
  }
}

// What a file has besides its bytes stays with its new version: the
// capabilities of a file of theirs that root's run patches, the set-id bits
// of one that their own run patches. Where their run may not give back
// what the file had (capabilities, which only root may set), the file is
// left alone, and the run says why.
TEST_F(OwnershipTest, WriteKeepsCapabilitiesAndSetIdBitsOrLeavesTheFile) {
  // CAP_NET_RAW, permitted and effective, as setcap(8) stores it.
  vfs_cap_data capability = {};
  capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  capability.data[0].permitted = 1u << CAP_NET_RAW;
  struct Case {
    const char* name;
    uid_t runner;
    mode_t mode;
    bool capability;
    bool patched;
  } cases[] = {
      {"root's run, a file of theirs with capabilities", 0, 0755, true, true},
      {"their run, their set-id file", kOther, 06755, false, true},
      {"their run, their file with capabilities", kOther, 0755, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = TheirFolder("case" + std::to_string(n++));
    const fs::path file = folder / "search.ini";
    ASSERT_EQ(0, chmod(file.c_str(), c.mode));
    if (c.capability) {
      ASSERT_EQ(0, setxattr(file.c_str(), "security.capability", &capability,
                            XATTR_CAPS_SZ_2, 0));
    }
    const ProgramResult run = c.runner == 0
                                  ? RunDefpatch({folder.string()})
                                  : RunAs(c.runner, {folder.string()});
    EXPECT_EQ(Summary(c.patched ? 1 : 0), run.out);
    EXPECT_EQ(c.patched ? kCurrentSearchIni : kOutdatedSearchIni,
              ReadFileBytes(file));
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(c.mode, st.st_mode & 07777);
    EXPECT_EQ(kOther, st.st_uid);
    vfs_cap_data kept = {};
    EXPECT_EQ(
        c.capability ? XATTR_CAPS_SZ_2 : -1,
        getxattr(file.c_str(), "security.capability", &kept, sizeof kept));
    EXPECT_EQ(0,
              memcmp(&kept, c.capability ? &capability : &kept, sizeof kept));
    EXPECT_TRUE(TraceHas(
        run.err, c.patched ? Quoted(kPatchedKeys[0]) + " written"
                           : NotWritten(kPatchedKeys[0], win32::kOwnerNotKept)))
        << run.err;
  }
}

// The other user's own folder that takes no new file (0555) and their
// file that may be written (0666), a layout some installers leave: their
// run writes the file in place, the same file with its mode and attributes.
TEST_F(OwnershipTest, FileOfAFolderWithoutNewFilesIsWrittenInPlace) {
  const fs::path theirs = TheirFolder("app");
  const fs::path file = theirs / "search.ini";
  ASSERT_EQ(0, chmod(file.c_str(), 0666));
  ASSERT_EQ(0, setxattr(file.c_str(), "user.origin", "theirs", 6, 0));
  ASSERT_EQ(0, chmod(theirs.c_str(), 0555));
  struct stat before;
  ASSERT_EQ(0, stat(file.c_str(), &before));
  const ProgramResult run = RunAs(kOther, {theirs.string()});
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(file));
  struct stat after;
  ASSERT_EQ(0, stat(file.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mode, after.st_mode);
  char origin[8] = {};
  EXPECT_EQ(6, getxattr(file.c_str(), "user.origin", origin, sizeof origin));
  EXPECT_EQ(std::vector<fs::path>{file},
            std::vector<fs::path>(fs::directory_iterator(theirs),
                                  fs::directory_iterator()));
}

// A run of root's killed between naming its temporary file and putting it
// in place leaves it in the folder with the owner of the file that it was
// to replace: the next run of root's in that folder removes it, and only
// such files: not a link of that name, nor a file with a second name.
TEST_F(OwnershipTest, TemporaryFileOfAKilledRunIsRemoved) {
  const fs::path theirs = TheirFolder("app");
  const std::string digits = "0123456789abcdef";
  const fs::path leftover = theirs / (".profile-12345-" + digits + ".tmp");
  WriteFileBytes(leftover, kCurrentSearchIni);
  Give(leftover);
  const fs::path link = theirs / (".profile-2-" + digits + ".tmp");
  TheirLink(theirs / "search.ini", link);
  const fs::path named = theirs / (".profile-3-" + digits + ".tmp");
  WriteFileBytes(named, "x");
  Give(named);
  ASSERT_EQ(0, ::link(named.c_str(), (theirs / "second").c_str()));
  const ProgramResult run = RunDefpatch({theirs.string()});
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_TRUE(TraceHas(run.err, Quoted(kPatchedKeys[0]) + " written"))
      << run.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(named));
}

}  // namespace
