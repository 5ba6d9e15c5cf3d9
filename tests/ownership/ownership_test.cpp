// defpatch run as root over folders and a Wine prefix that another user
// holds. That user (a second identity: files given to its id with chown,
// processes started with setpriv, the system's user list untouched) places
// links, locks, FIFOs and huge files where root's run goes; the run never
// changes or creates a file that the user could not, never waits without
// bound, and patches what is theirs to have patched. The runs are traced
// (DEFPATCH_TRACE), and each names the rule that passed a file over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "defpatch_run.h"
#include "posix/last_error.h"
#include "run_program.h"
#include "scoped_temp_dir.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

namespace {

// The other user, known only by its number.
constexpr uid_t kOther = 4321;

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: the run is root's, over another user's "
                      "folders";
    }
    trace_ = std::make_unique<ScopedTrace>();
    // Everyone may pass through the test's folder, as through /home.
    ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0755));
  }

  // A folder of the other user's, holding an outdated search.ini of theirs.
  fs::path TheirFolder(const std::string& name, bool with_file = true) {
    const fs::path folder = dir_.path() / name;
    fs::create_directories(folder);
    if (with_file) WriteFileBytes(folder / "search.ini", kOutdatedSearchIni);
    Give(folder);
    if (with_file) Give(folder / "search.ini");
    return folder;
  }
  // A folder only root may enter, with an outdated search.ini of root's.
  fs::path RootFolder(const std::string& name) {
    const fs::path folder = dir_.path() / name;
    fs::create_directories(folder);
    WriteFileBytes(folder / "search.ini", kOutdatedSearchIni);
    EXPECT_EQ(0, chmod(folder.c_str(), 0700));
    return folder;
  }
  static void Give(const fs::path& path) {
    EXPECT_EQ(0, lchown(path.c_str(), kOther, kOther)) << path;
  }
  // Starts a program as the other user, in folder, until the test ends
  // (the process that ends then is the last that the command execs).
  void StartAsOther(std::vector<std::string> command, const fs::path& folder) {
    std::vector<std::string> arguments = {
        "--reuid=" + std::to_string(kOther),
        "--regid=" + std::to_string(kOther), "--clear-groups", "/bin/sh", "-c",
        "cd \"$0\" && exec \"$@\"", folder.string()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    others_.push_back(
        std::make_unique<StartedProgram>("/usr/bin/setpriv", arguments));
    ASSERT_TRUE(others_.back()->started());
  }
  // Waits until the other user's program has made file.
  static void WaitFor(const fs::path& file) {
    for (int waited = 0; waited < 3000 && !fs::exists(file); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(file)) << "the other user's program is not ready";
  }
  // A link that the other user made.
  static void TheirLink(const fs::path& target, const fs::path& link) {
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    Give(link);
  }

  ScopedTempDir dir_;
  std::vector<std::unique_ptr<StartedProgram>> others_;
  std::unique_ptr<ScopedTrace> trace_;
};

// The trace's line for a list on which the rule passed the file over.
std::string NotFoundFor(DWORD rule) {
  return "no search.ini found: " + Reason(rule);
}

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

// The other user holds the folder while the run finds its file, and then,
// before letting go, puts a link to a missing file of root's folder in its
// place. The run writes nothing through it: no file appears there.
TEST_F(OwnershipTest, LinkSwappedInWhileTheRunWaitsCreatesNothing) {
  const fs::path root = dir_.path() / "etc";
  fs::create_directories(root);
  ASSERT_EQ(0, chmod(root.c_str(), 0700));
  const fs::path theirs = TheirFolder("app");
  const fs::path ready = theirs / "ready";
  StartAsOther({"/usr/bin/flock", "-x", "-F", theirs.string(), "/bin/sh", "-c",
                "touch ready; sleep 2; rm search.ini; ln -s " +
                    (root / "ld.so.preload").string() + " search.ini"},
               theirs);
  WaitFor(ready);
  const ProgramResult run = RunDefpatch({theirs.string()});
  EXPECT_EQ(Summary(0), run.out);
  EXPECT_TRUE(fs::is_symlink(theirs / "search.ini"));
  EXPECT_TRUE(fs::is_empty(root)) << "a file was made through the link";
  EXPECT_TRUE(TraceHas(
      run.err, "\"query/url\" not written: " + Reason(win32::kLinkToNothing)))
      << run.err;
}

// A lock of the folder that another user holds, for ever: the run leaves
// that folder's file as it is after a bounded wait and goes on to the next.
TEST_F(OwnershipTest, FolderHeldByAnotherUserIsPassedAfterAWhile) {
  const fs::path held = TheirFolder("held");
  const fs::path free = TheirFolder("free");
  // flock(1), as the other user: takes the folder, then says so.
  StartAsOther({"/usr/bin/flock", "-x", "-F", held.string(), "/bin/sh", "-c",
                "touch ../held-ready; exec sleep 600"},
               held);
  Give(dir_.path());  // so that the holder may say it is ready
  WaitFor(dir_.path() / "held-ready");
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

// A prefix of another user's is not used: its drives and its registry are
// that user's to set, and here they point at root's folders.
TEST_F(OwnershipTest, PrefixOfAnotherUserIsNotUsed) {
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  const fs::path app = prefix.Folder("App");
  WriteFileBytes(app / "search.ini", kOutdatedSearchIni);
  prefix.WriteUninstallEntries(
      "[{4C8A2F10-7B3E-4D91-A6C5-19E0B7D3F421}]\n\"InstallLocation\"=" +
      TestWinePrefix::Quoted(prefix.WindowsFolder("App")) + "\n");
  // Root's own prefix is used: the same registry patches the copy.
  ProgramResult run = RunDefpatch({});
  EXPECT_EQ(Summary(1), run.out);
  WriteFileBytes(app / "search.ini", kOutdatedSearchIni);

  Give(prefix.Path());
  run = RunDefpatch({});
  EXPECT_EQ("Patch search.ini for youtube" EOL "key open error" EOL, run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(TraceHas(
      run.err, "Uninstall key not opened: " + Reason(win32::kForeignPrefix)))
      << run.err;
  run = RunDefpatch({prefix.WindowsFolder("App")});
  EXPECT_EQ(Summary(0), run.out);
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(app / "search.ini"));
  EXPECT_TRUE(TraceHas(run.err, NotFoundFor(win32::kForeignPrefix))) << run.err;
}

// A system.reg that is a FIFO is no registry; nothing waits for a writer.
TEST_F(OwnershipTest, SystemRegThatIsAFifoIsNoRegistry) {
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  const fs::path reg = fs::path(prefix.Path()) / "system.reg";
  fs::remove(reg);
  ASSERT_EQ(0, mkfifo(reg.c_str(), 0666));
  const ProgramResult run = RunDefpatch({});
  EXPECT_EQ("Patch search.ini for youtube" EOL "key open error" EOL, run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(TraceHas(run.err, "Uninstall key not opened: " +
                                    Reason(win32::kSystemRegNotAFile)))
      << run.err;
}

}  // namespace
