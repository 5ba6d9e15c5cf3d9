// defpatch run as root over a FUSE file system that another user mounted
// and lets others into (user_allow_other in /etc/fuse.conf). Its owners and
// links are whatever its program says, and every question waits for that
// program's answer, as long as it likes: root's run asks it nothing at all.
// The mount is real (the kernel's FUSE, mounted as fusermount mounts it for
// that user); its program is a thread of the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "fuse_mount.h"
#include "ownership_fixture.h"
#include "posix/last_error.h"

namespace fs = std::filesystem;

namespace {

// Here it shows a link of root's to a file of root's, which root's run
// would follow, and, not answering, would hold the run in a wait that not
// even SIGKILL ends, until the connection ends.
TEST_F(OwnershipTest, FileSystemOfAnotherUserIsNotLookedInto) {
  const fs::path root = RootFolder("root");
  struct Case {
    const char* name;
    bool answers;
  } cases[] = {{"it answers", true}, {"it never answers", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path mount = dir_.path() / (c.answers ? "answers" : "silent");
    fs::create_directories(mount);
    Give(mount);
    const FuseMount fuse(
        mount, kOther,
        {{"app", S_IFDIR | 0755, kOther, ""},
         {"app/search.ini", S_IFLNK | 0777, 0, (root / "search.ini").string()}},
        c.answers, 20);
    if (!fuse.mounted()) GTEST_SKIP() << "no FUSE to be had here";
    ChildProcess run(DEFPATCH_EXE, {(mount / "app").string()});
    ASSERT_TRUE(run.Wait(60));
    EXPECT_FALSE(fuse.aborted()) << "the run waited for the file system";
    EXPECT_FALSE(fuse.asked()) << "the run asked the file system";
    EXPECT_EQ(Summary(0), run.out());
    EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(root / "search.ini"));
    EXPECT_TRUE(TraceHas(run.err(), NotFoundFor(win32::kForeignFileSystem)))
        << run.err();
  }
}

}  // namespace
