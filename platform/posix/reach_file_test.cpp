// The rules by which the Linux layer passes over a file, each made to
// refuse one and known by its reason: the code that the call leaves (the
// last error, or the registry's status), whose message names the rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "posix/folder_lock.h"
#include "posix/last_error.h"
#include "profile_fixture.h"
#include "scoped_temp_dir.h"
#include "win32.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the rule tests: each test gets its own temporary folder, and its cases run through
// Expect.
class RuleTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(dir_.path() / name, bytes);
  }

  // Whether a read of the file gave the default, and why.
  static bool ReadFails(const std::string& file) {
    // Sixteen bytes hold "dflt" and its NUL; a read that finds no value leaves the default there,
    // so equality with "dflt" means the read failed.
    char value[16];
    GetPrivateProfileStringA("S", "k", "dflt", value, sizeof value,
                             file.c_str());
    return std::string(value) == "dflt";
  }
  static bool WriteFails(const std::string& file, const char* value = "new") {
    return !WritePrivateProfileStringA("S", "k", value, file.c_str());
  }
  // SearchPathA returns 0 when no folder in the list gives a search.ini that passes the rules.
  static bool SearchFails(const std::string& list) {
    char found[MAX_PATH];
    LPSTR part;
    return SearchPathA(list.c_str(), "search.ini", nullptr, MAX_PATH, found,
                       &part) == 0;
  }

  // Runs each case: its set-up, then its call, which must fail and leave
  // the rule's code.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<bool()> fails;
    DWORD rule;
  };
  // Each case's set-up runs before its call, and the cases share the one folder, so every case
  // must use names of its own.
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      if (c.make) c.make();
      // Cleared before the call, so a code left by the set-up or by an earlier case cannot pass
      // for the rule's.
      SetLastError(0);
      const bool failed = c.fails();
      // Read at once, before SCOPED_TRACE or the expectations can run other code.
      const DWORD error = GetLastError();
      SCOPED_TRACE(c.what);
      EXPECT_TRUE(failed);
      // Both codes go through Describe, so the expectation compares the codes' messages rather
      // than their numbers.
      EXPECT_EQ(Describe(c.rule), Describe(error));
    }
  }

  ScopedTempDir dir_;
};

TEST_F(RuleTest, EachRuleGivesItsCode) {
  const std::string ini = "[S]\r\nk=old\r\n";
  Expect({
      {"a network path", nullptr,
       [] { return SearchFails("\\\\server\\share"); }, win32::kNetworkPath},
      {"a link that leads nowhere",
       [&] { fs::create_symlink("missing.ini", Path("dangling.ini")); },
       [&] { return WriteFails(Path("dangling.ini")); }, win32::kLinkToNothing},
      {"links in a circle",
       [&] {
         // one.ini and two.ini point at each other, so the walk never reaches a file.
         fs::create_symlink("two.ini", Path("one.ini"));
         fs::create_symlink("one.ini", Path("two.ini"));
       },
       [&] { return ReadFails(Path("one.ini")); }, win32::kLinkLoop},
      {"a FIFO named like the file",
       [&] {
         fs::create_directories(Path("fifo"));
         // The FIFO sits in a folder of its own, so the search list can name just that folder.
         ASSERT_EQ(0, mkfifo(Path("fifo/search.ini").c_str(), 0666));
       },
       [&] { return SearchFails(Path("fifo")); }, win32::kNotRegularFile},
      {"a file its owner may not read",
       [&] {
         Write("unreadable.ini", ini);
         // Only owner_write is left (mode 0200), so the owner lacks the read bit.
         fs::permissions(Path("unreadable.ini"), fs::perms::owner_write);
       },
       [&] { return ReadFails(Path("unreadable.ini")); },
       win32::kOwnerMayNotRead},
      {"a file its owner may not write",
       [&] {
         Write("read-only.ini", ini);
         // Only owner_read is left (mode 0400), so the owner lacks the write bit.
         fs::permissions(Path("read-only.ini"), fs::perms::owner_read);
       },
       [&] { return WriteFails(Path("read-only.ini")); },
       win32::kOwnerMayNotWrite},
      {"a file with another name",
       [&] {
         Write("linked.ini", ini);
         // The second name raises the link count to 2, and Check asks for exactly 1.
         fs::create_hard_link(Path("linked.ini"), Path("other-name.ini"));
       },
       [&] { return WriteFails(Path("linked.ini")); }, win32::kOtherHardLinks},
      {"a file over 16 MiB",
       [&] {
         Write("large.ini", ini);
         // 16 << 20 is 16777216; one byte more is the smallest size over the bound, since a file
         // of exactly 16 MiB is still read.
         fs::resize_file(Path("large.ini"), (16 << 20) + 1);
       },
       [&] { return ReadFails(Path("large.ini")); }, win32::kTooLarge},
      {"a value that breaks the line", [&] { Write("plain.ini", ini); },
       [&] { return WriteFails(Path("plain.ini"), "a\r\nk=b"); },
       win32::kWouldNotReadBack},
  });
}

// A relative path without a current folder names nothing.
TEST_F(RuleTest, RelativePathWithoutCurrentFolder) {
  // O_PATH keeps a way back to the current folder after it is removed.
  const int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  fs::create_directories(Path("gone"));
  ASSERT_EQ(0, chdir(Path("gone").c_str()));
  // The process now stands in a folder that no longer exists.
  fs::remove(Path("gone"));
  Expect({
      {"the current folder as an empty entry", nullptr,
       [] { return SearchFails(";"); }, win32::kNoCurrentFolder},
      {"a relative Windows path", nullptr,
       [] { return ReadFails("app\\search.ini"); }, win32::kNoCurrentFolder},
  });
  // Restores the current folder, so that the tests after this one have a current folder again.
  EXPECT_EQ(0, fchdir(back));
  close(back);
}

// The registry of a prefix whose system.reg is a FIFO, or larger than any
// real one: none, said so.
TEST_F(RuleTest, SystemRegThatIsNoRegistryFile) {
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  const std::string reg = prefix.Path() + "/system.reg";
  HKEY key;
  // 256 << 20 plus one byte is 268435457, just over the registry's bound; truncate makes the file
  // that long without writing its bytes.
  ASSERT_EQ(0, truncate(reg.c_str(), (256 << 20) + 1));
  EXPECT_EQ(Describe(win32::kSystemRegTooLarge),
            Describe(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ,
                                   &key)));
  fs::remove(reg);
  // The same name, now a FIFO, fails for its kind rather than its size.
  ASSERT_EQ(0, mkfifo(reg.c_str(), 0666));
  EXPECT_EQ(Describe(win32::kSystemRegNotAFile),
            Describe(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ,
                                   &key)));
}

// A folder that another process holds: a lock that does not wait fails as
// the platform's does, one that waits fails for the rule that bounds it.
TEST_F(RuleTest, FolderHeldByAnotherProcess) {
  // The child writes one byte on this pipe only after it has taken the lock, so the parent never
  // tests before the hold exists.
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t holder = fork();
  if (holder == 0) {
    const int folder = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY);
    // _exit keeps the forked child from running the test framework's teardown.
    if (folder < 0 || flock(folder, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "!", 1) != 1) _exit(1);
    // The child keeps its lock until the parent kills it.
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(1, read(ready[0], &byte, 1)) << "the holder did not lock";
  close(ready[0]);
  const int folder = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY);
  // A wait of 0 gives the platform's ERROR_LOCK_VIOLATION; a wait of 100 milliseconds runs out and
  // gives kFolderHeld.
  for (const int wait : {0, 100}) {
    SCOPED_TRACE(wait);
    const win32::FolderLock lock(folder, wait);
    const DWORD error = GetLastError();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(Describe(wait == 0 ? static_cast<DWORD>(ERROR_LOCK_VIOLATION)
                                 : win32::kFolderHeld),
              Describe(error));
  }
  close(folder);
  // Killing the holder frees the folder, and waitpid reaps it.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// Another program that swaps the file under its name while it is written:
// the write is not put in place of a file it did not read.
TEST_F(RuleTest, FileReplacedWhileItIsWritten) {
  Write("search.ini", "[S]\r\nk=0\r\n");
  Write("other.ini", "[S]\r\nk=other\r\n");
  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps the two names in one step, so search.ini always exists, but the file
  // behind the name keeps changing.
  std::thread swapper([&] {
    while (!stop) {
      renameat2(AT_FDCWD, Path("search.ini").c_str(), AT_FDCWD,
                Path("other.ini").c_str(), RENAME_EXCHANGE);
    }
  });
  std::set<std::string> reasons;
  // Stops once kReplacedMeanwhile has been seen, or after 1999 writes; each write stores its own
  // number.
  for (int i = 1;
       i < 2000 && !reasons.count(Describe(win32::kReplacedMeanwhile)); ++i) {
    if (WriteFails(Path("search.ini"), std::to_string(i).c_str())) {
      reasons.insert(Describe(GetLastError()));
    }
  }
  stop = true;
  swapper.join();
  // Every failure must have had this one reason; if none was seen, the set is empty and the check
  // fails.
  EXPECT_EQ(std::set<std::string>{Describe(win32::kReplacedMeanwhile)},
            reasons);
}

// ---- Rules about another user's files --------------------------------------

class OtherUserRuleTest : public RuleTest {
 protected:
  void SetUp() override {
    // Only root can hand files and folders to another user.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  }
};

TEST_F(OtherUserRuleTest, EachRuleGivesItsCode) {
  const std::string ini = "[S]\r\nk=old\r\n";
  TestWinePrefix prefix;
  const ScopedWinePrefix use(prefix.Path());
  Expect({
      {"their link to a file of root's",
       [&] {
         Write("roots.ini", ini);
         fs::create_symlink(Path("roots.ini"), Path("theirs.ini"));
         // lchown changes the owner of the link itself, not of roots.ini.
         ASSERT_EQ(0, lchown(Path("theirs.ini").c_str(), kOther, kOther));
       },
       [&] { return ReadFails(Path("theirs.ini")); }, win32::kForeignLink},
      {"a file of theirs whose owner a member of its group cannot keep",
       [&] {
         Write("shared.ini", ini);
         ASSERT_EQ(0, chown(Path("shared.ini").c_str(), kOther, kOther));
         // The file and its folder are open to the group, so the member's write reaches the rule
         // that refuses it.
         ASSERT_EQ(0, chmod(Path("shared.ini").c_str(), 0664));
         ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0777));
       },
       [&] {
         // The member writes in a process of its own and reports the code.
         int result[2];
         if (pipe(result) != 0) return false;
         const pid_t member = fork();
         if (member == 0) {
           // Stays 0 when the member's write succeeds or the member cannot be made, so the parent
           // reports no failure.
           DWORD error = 0;
           if (BecomeMemberOfOthersGroup() && WriteFails(Path("shared.ini"))) {
             error = GetLastError();
           }
           _exit(write(result[1], &error, sizeof error) == sizeof error ? 0
                                                                        : 1);
         }
         close(result[1]);
         DWORD error = 0;
         const bool got = read(result[0], &error, sizeof error) == sizeof error;
         close(result[0]);
         waitpid(member, nullptr, 0);
         // Sets the child's code as this process's last error, which Expect then reads.
         SetLastError(error);
         return got && error != 0;
       },
       win32::kOwnerNotKept},
      {"a link of root's with a second name",
       [&] {
         Write("target.ini", ini);
         fs::create_symlink(Path("target.ini"), Path("named.ini"));
         // With flags 0, linkat does not follow named.ini, so second.ini is a second name for the
         // link itself.
         ASSERT_EQ(0, linkat(AT_FDCWD, Path("named.ini").c_str(), AT_FDCWD,
                             Path("second.ini").c_str(), 0));
       },
       [&] { return ReadFails(Path("named.ini")); },
       win32::kLinkWithOtherNames},
      {"a missing file in their folder, for root",
       [&] {
         fs::create_directories(Path("theirs"));
         // The missing file's folder belongs to another user, so root may not make a file in it.
         ASSERT_EQ(0, chown(Path("theirs").c_str(), kOther, kOther));
       },
       [&] { return WriteFails(Path("theirs/new.ini")); },
       win32::kNoNewFileForRoot},
      {"a prefix that others may write",
       [&] { ASSERT_EQ(0, chmod(prefix.Path().c_str(), 0777)); },
       [] { return SearchFails("C:\\Program Files"); },
       win32::kPrefixOpenToOthers},
      {"a prefix of theirs",
       [&] { ASSERT_EQ(0, chown(prefix.Path().c_str(), kOther, kOther)); },
       [] { return SearchFails("C:\\Program Files"); }, win32::kForeignPrefix},
  });
  HKEY key;
  // The last case left the prefix with another owner, so opening the registry fails for the same
  // rule.
  EXPECT_EQ(Describe(win32::kForeignPrefix),
            Describe(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ,
                                   &key)));
  // The member's refused write left the shared file as it was.
  EXPECT_EQ("[S]\r\nk=old\r\n", ReadFileBytes(dir_.path() / "shared.ini"));
}

// Every rule has a message of its own, one line, as the system's end.
TEST(RuleMessages, EachRuleHasItsOwnMessage) {
  std::set<std::string> messages;
  // Walks every code from kNetworkPath to kLastRule, so each rule between them needs a message.
  for (DWORD rule = win32::kNetworkPath; rule <= win32::kLastRule; ++rule) {
    char message[512];
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        rule, 0, message, sizeof message, nullptr);
    SCOPED_TRACE(rule);
    ASSERT_GT(length, 2u);
    const std::string text(message, length);
    // The first CRLF must be the last two characters, so each message is exactly one line.
    EXPECT_EQ(text.size() - 2, text.find("\r\n"));
    messages.insert(text);
  }
  // One distinct message per code: two rules that shared a message would make the set smaller.
  EXPECT_EQ(win32::kLastRule - win32::kNetworkPath + 1, messages.size());
}

}  // namespace
