// defpatch run as root with a Wine prefix that is not root's to trust: one
// of another user's, one reached through their link, one that anyone may
// write, a drive of root's own that leads into their folders, and a
// system.reg that is no file. Nothing of theirs decides where root's run
// goes, and the run names the rule that refused the prefix or the file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ownership_fixture.h"
#include "posix/last_error.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

namespace {

// The folder App of prefix, holding an outdated search.ini, registered as
// a copy's install location.
fs::path RegisteredOutdatedApp(const TestWinePrefix& prefix) {
  const fs::path app = prefix.Folder("App");
  WriteFileBytes(app / "search.ini", kOutdatedSearchIni);
  prefix.WriteUninstallEntries(
      "[{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F421}]\n\"InstallLocation\"=" +
      TestWinePrefix::Quoted(prefix.WindowsFolder("App")) + "\n");
  return app;
}

// A prefix of another user's is not used: its drives and its registry are
// that user's to set, and here they point at root's folders.
TEST_F(OwnershipTest, PrefixOfAnotherUserIsNotUsed) {
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  const fs::path app = RegisteredOutdatedApp(prefix);
  // Root's own prefix is used: the same registry patches the copy.
  ProgramResult run = RunDefpatch({});
  EXPECT_EQ(Summary(1), run.out);
  WriteFileBytes(app / "search.ini", kOutdatedSearchIni);

  Give(prefix.Path());
  run = RunDefpatch({});
  EXPECT_EQ(kKeyOpenError, run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(TraceHas(
      run.err, "Uninstall key not opened: " + Reason(win32::kForeignPrefix)))
      << run.err;
  run = RunDefpatch({prefix.WindowsFolder("App")});
  EXPECT_EQ(Summary(0), run.out);
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(app / "search.ini"));
  EXPECT_TRUE(TraceHas(run.err, NotFoundFor(win32::kForeignPrefix))) << run.err;
}

// A ~/.wine that is its user's own link to their own prefix folder is their
// prefix, for root as for the other user.
TEST_F(OwnershipTest, OwnLinkToOwnPrefixIsThePrefix) {
  for (const uid_t user : {uid_t{0}, kOther}) {
    SCOPED_TRACE(user);
    TestWinePrefix prefix;
    const fs::path app = RegisteredOutdatedApp(prefix);
    const fs::path home = dir_.path() / ("home" + std::to_string(user));
    fs::create_directories(home);
    ASSERT_EQ(0, symlink(prefix.Path().c_str(), (home / ".wine").c_str()));
    Give(home, user);
    Give(home / ".wine", user);
    Give(prefix.Path(), user);
    for (const auto& entry : fs::recursive_directory_iterator(prefix.Path())) {
      Give(entry.path(), user);
    }
    const ScopedVariable home_variable("HOME", home.c_str());
    const ScopedVariable prefix_variable("WINEPREFIX", nullptr);
    const ProgramResult run = user == 0 ? RunDefpatch({}) : RunAs(user, {});
    EXPECT_EQ(Summary(1), run.out) << run.err;
    EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(app / "search.ini"));
  }
}

// A prefix that root reaches through another user's link, or one that other
// users may write, is not root's: anyone may put a system.reg, and drives,
// in a folder like /tmp. Here the other user's ~/.wine is a link to such a
// folder of root's, holding their system.reg, which registers drive C:'s
// root, and their link for drive C:, which leads to a folder of root's.
TEST_F(OwnershipTest, PrefixThroughTheirLinkOrOpenToAllIsNotUsed) {
  const fs::path root = RootFolder("root");
  const fs::path open = dir_.path() / "open";
  fs::create_directories(open / "dosdevices");
  Give(open / "dosdevices");
  TheirLink(root, open / "dosdevices" / "c:");
  {
    const TestWinePrefix made;
    made.WriteUninstallEntries(
        "[{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F421}]\n\"InstallLocation\"=" +
        TestWinePrefix::Quoted("C:\\") + "\n");
    WriteFileBytes(open / "system.reg",
                   ReadFileBytes(made.Path() + "/system.reg"));
  }
  Give(open / "system.reg");
  ASSERT_EQ(0, chmod(open.c_str(), 01777));
  const fs::path home = TheirFolder("home", false);
  TheirLink(open, home / ".wine");
  struct Case {
    const char* name;
    std::string home;
    std::string prefix;  // empty: none
    DWORD reason;
  } cases[] = {
      {"their ~/.wine, a link to a folder open to all", home.string(), "",
       win32::kForeignLink},
      {"a folder of root's open to all", home.string(), open.string(),
       win32::kPrefixOpenToOthers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable home_variable("HOME", c.home.c_str());
    const ScopedVariable prefix_variable(
        "WINEPREFIX", c.prefix.empty() ? nullptr : c.prefix.c_str());
    ProgramResult run = RunDefpatch({});
    EXPECT_EQ(kKeyOpenError, run.out);
    EXPECT_TRUE(
        TraceHas(run.err, "Uninstall key not opened: " + Reason(c.reason)))
        << run.err;
    run = RunDefpatch({"C:\\"});
    EXPECT_EQ(Summary(0), run.out);
    EXPECT_TRUE(TraceHas(run.err, NotFoundFor(c.reason))) << run.err;
    EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(root / "search.ini"));
  }
}

// A drive of root's own prefix that leads into the other user's folders
// reaches there no more than the same folder given as a Unix path: here the
// drive's folder is their link to a folder of root's, which is not followed
// either way.
TEST_F(OwnershipTest, DriveIntoTheirFoldersReachesNoMoreThanTheirPath) {
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  const fs::path root = RootFolder("root");
  WriteFileBytes(root / "app" / "search.ini", kOutdatedSearchIni);
  const fs::path theirs = TheirFolder("theirs", false);
  TheirLink(root, theirs / "drive");
  ASSERT_EQ(0, symlink((theirs / "drive").c_str(),
                       (prefix.Path() + "/dosdevices/d:").c_str()));
  for (const std::string& argument :
       {std::string("D:\\app"), (theirs / "drive" / "app").string()}) {
    SCOPED_TRACE(argument);
    const ProgramResult run = RunDefpatch({argument});
    EXPECT_EQ(Summary(0), run.out);
    EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(root / "app" / "search.ini"));
    EXPECT_TRUE(TraceHas(run.err, NotFoundFor(win32::kForeignLink))) << run.err;
  }
}

// A system.reg that is a FIFO, or a link to a device or a FIFO, is no
// registry, and is never opened: nothing waits for a writer, and a device
// whose opening has effects (/dev/ptmx makes a terminal) is not touched.
TEST_F(OwnershipTest, SystemRegThatIsNoFileIsNeverOpened) {
  const fs::path fifo = dir_.path() / "fifo";
  const fs::path device = dir_.path() / "null";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  ASSERT_EQ(0, mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)));
  struct Case {
    const char* name;
    fs::path watched;
    bool link;
  } cases[] = {
      {"a FIFO", fifo, false},
      {"a link to a FIFO", fifo, true},
      {"a link to a device", device, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWinePrefix prefix;
    const ScopedWinePrefix use(prefix.Path());
    const fs::path reg = fs::path(prefix.Path()) / "system.reg";
    fs::remove(reg);
    if (c.link) {
      ASSERT_EQ(0, symlink(c.watched.c_str(), reg.c_str()));
    } else {
      ASSERT_EQ(0, rename(c.watched.c_str(), reg.c_str()));
    }
    const fs::path watched = c.link ? c.watched : reg;
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(inotify_add_watch(opens, watched.c_str(), IN_OPEN), 0);
    const ProgramResult run = RunDefpatch({});
    char events[4096];
    EXPECT_LT(read(opens, events, sizeof events), 0) << "opened";
    close(opens);
    EXPECT_EQ(kKeyOpenError, run.out);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(TraceHas(run.err, "Uninstall key not opened: " +
                                      Reason(win32::kSystemRegNotAFile)))
        << run.err;
    if (!c.link) {
      ASSERT_EQ(0, rename(reg.c_str(), c.watched.c_str()));
    }
  }
}

// A system.reg of another user's in root's prefix is no registry of root's:
// that user wrote it, or could have.
TEST_F(OwnershipTest, SystemRegOfAnotherUserIsNoRegistry) {
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  const fs::path app = RegisteredOutdatedApp(prefix);
  Give(prefix.Path() + "/system.reg");
  const ProgramResult run = RunDefpatch({});
  EXPECT_EQ(kKeyOpenError, run.out);
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(app / "search.ini"));
  EXPECT_TRUE(TraceHas(run.err, "Uninstall key not opened: " +
                                    Reason(win32::kSystemRegNotAFile)))
      << run.err;
}

}  // namespace
