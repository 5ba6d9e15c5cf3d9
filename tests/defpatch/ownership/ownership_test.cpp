// defpatch run as root over folders that another user holds: links and
// locks of theirs. The run never changes or creates a file that the user
// could not, never waits without bound, and patches what is theirs to have
// patched; each run names the rule that passed a file over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ownership_fixture.h"
#include "posix/last_error.h"

namespace fs = std::filesystem;

namespace {

// Links in the other user's folders are followed only where that user may
// change what they lead to; nothing is created through a link.
TEST_F(OwnershipTest, LinksAreFollowedOnlyWhereTheirOwnerMayWrite) {
  struct Case {
    const char* name;
    bool patched;  // the file the link leads to
  } cases[] = {
      {"their link to a file of root's", false},
      {"their link to a file of theirs", true},
      {"their folder is a link to a folder of root's", false},
      {"root's link to a file of root's", true},
  };
  // A link refused is no match for the search.
  const std::string refused = NotFoundFor(win32::kForeignLink);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir scratch(dir_.path());
    ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
    const std::string what = c.name;
    const fs::path root = scratch.path() / "root";
    fs::create_directories(root);
    ASSERT_EQ(0, chmod(root.c_str(), 0700));
    const fs::path theirs = scratch.path() / "theirs";
    fs::create_directories(theirs);
    Give(theirs);
    fs::path argument = theirs;
    fs::path target = root / "search.ini";
    if (what == "their link to a file of root's") {
      WriteFileBytes(target, kOutdatedSearchIni);
      TheirLink(target, theirs / "search.ini");
    } else if (what == "their link to a file of theirs") {
      const fs::path own = scratch.path() / "own";
      fs::create_directories(own);
      Give(own);
      target = own / "search.ini";
      WriteFileBytes(target, kOutdatedSearchIni);
      Give(target);
      TheirLink(target, theirs / "search.ini");
    } else if (what == "their folder is a link to a folder of root's") {
      WriteFileBytes(target, kOutdatedSearchIni);
      argument = theirs / "app";
      TheirLink(root, argument);
    } else {
      WriteFileBytes(target, kOutdatedSearchIni);
      ASSERT_EQ(0, symlink(target.c_str(), (theirs / "search.ini").c_str()));
    }
    const ProgramResult run = RunDefpatch({argument.string()});
    EXPECT_EQ(Summary(c.patched ? 1 : 0), run.out);
    EXPECT_EQ(c.patched ? kCurrentSearchIni : kOutdatedSearchIni,
              ReadFileBytes(target));
    EXPECT_EQ(!c.patched, TraceHas(run.err, refused)) << run.err;
  }
}

// A link with a second name, where the system lets anyone make hard links
// to what is not theirs (fs.protected_hardlinks=0): a name in a folder says
// nothing of who made it, and the link is no one's. Here root's link to a
// file of root's and the other user's link to a file of theirs, each given
// a second name in a folder that a run goes over (by the test, as root, as
// that setting lets anyone do), and run over by the link's owner.
TEST_F(OwnershipTest, LinkWithASecondNameIsNoOnes) {
  struct Case {
    const char* name;
    uid_t owner;   // of the link and the file, who runs defpatch
    uid_t folder;  // the owner of the folder that it goes over
  } cases[] = {
      {"root's link, named in their folder", 0, kOther},
      {"their link, named in a third user's folder", kOther, kThird},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir scratch(dir_.path());
    ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
    const fs::path own = scratch.path() / "own";
    const fs::path target = own / "dotfile";
    WriteFileBytes(target, kOutdatedSearchIni);
    ASSERT_EQ(0, symlink(target.c_str(), (own / "link").c_str()));
    for (const char* name : {"", "dotfile", "link"}) Give(own / name, c.owner);
    ASSERT_EQ(0, chmod(own.c_str(), c.owner == 0 ? 0700 : 0755));
    const fs::path over = scratch.path() / "over";
    fs::create_directories(over);
    Give(over, c.folder);
    ASSERT_EQ(0, linkat(AT_FDCWD, (own / "link").c_str(), AT_FDCWD,
                        (over / "search.ini").c_str(), 0));
    const ProgramResult run = c.owner == 0 ? RunDefpatch({over.string()})
                                           : RunAs(c.owner, {over.string()});
    EXPECT_EQ(Summary(0), run.out);
    EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(target));
    EXPECT_TRUE(TraceHas(run.err, NotFoundFor(win32::kLinkWithOtherNames)))
        << run.err;
  }
}

// The folder is held while the run opens its file, and before it is let go
// the other user puts a link to a missing file of root's folder in the
// file's place. The run writes nothing through it: no file appears there.
TEST_F(OwnershipTest, LinkSwappedInWhileTheRunWaitsCreatesNothing) {
  const fs::path root = dir_.path() / "etc";
  fs::create_directories(root);
  ASSERT_EQ(0, chmod(root.c_str(), 0700));
  const fs::path theirs = TheirFolder("app");
  const auto run = RunWhileTheFolderIsHeld({theirs.string()}, theirs, [&] {
    fs::remove(theirs / "search.ini");
    TheirLink(root / "ld.so.preload", theirs / "search.ini");
  });
  ASSERT_TRUE(run);
  EXPECT_EQ(Summary(0), run->out());
  EXPECT_TRUE(fs::is_symlink(theirs / "search.ini"));
  EXPECT_TRUE(fs::is_empty(root)) << "a file was made through the link";
  EXPECT_TRUE(
      TraceHas(run->err(), NotWritten("query/url", win32::kLinkToNothing)))
      << run->err();
}

// A lock of the folder that another user holds, for ever: the run leaves
// that folder's file as it is after a bounded wait and goes on to the next.
TEST_F(OwnershipTest, FolderHeldByAnotherUserIsPassedAfterAWhile) {
  const fs::path held = TheirFolder("held");
  const fs::path free = TheirFolder("free");
  HoldAsOther(held);
  const ProgramResult run = RunDefpatch({held.string(), free.string()});
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(held / "search.ini"));
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(free / "search.ini"));
  EXPECT_TRUE(TraceHas(run.err,
                       "held by another program for ten seconds, left as it "
                       "is: " +
                           Reason(ERROR_LOCK_VIOLATION)))
      << run.err;
}

}  // namespace
