// Replacement of a profile file by a write: whole or, where the folder
// takes no new file, in place; with the old file's owner, mode, ACL and
// attributes, or not at all; never half written by a failure; and the
// temporary files of writers that died removed.
#include "posix/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "profile_fixture.h"
#include "small_disk.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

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
    ASSERT_EQ(0, chown(PathOf(theirs).c_str(), kOther, kOther));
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
  BOOL longer, shorter;
  std::string after_longer;
  {
    const NoNewFiles no_new_files(dir_);
    if (!no_new_files.done()) GTEST_SKIP() << "no such folder to be had here";
    longer = Write("S", "k", "a longer value", PathOf());
    after_longer = ReadFile();
    shorter = Write("S", "k", "v", PathOf());
  }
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
    ASSERT_EQ(0, chown(PathOf().c_str(), kOther, 8765));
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
    if (!BecomeMemberOfOthersGroup()) return 2;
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

// A write in place takes the room that the new bytes need before it writes
// any of them: on a full disk it fails and leaves the old file whole, not a
// new beginning over an old end. The disk is a small file system of the
// child's own; the writer is the file's owner, whom root's folder refuses
// a new file.
TEST_F(OtherUserTest, WriteInPlaceOnAFullDiskLeavesTheOldFile) {
  const std::string before = "[S]\r\nk=old\r\nrest=1\r\n";
  const std::string value(20000, 'n');
  const std::string disk = PathOf("disk");
  const std::string file = disk + "/search.ini";
  fs::create_directories(disk);
  const int status = RunInChild([&] {
    const SmallDisk small_disk(disk, "size=64k,mode=0755");
    if (!small_disk.mounted()) return 2;
    WriteFileBytes(file, before);
    if (chown(file.c_str(), kOther, kOther) != 0) return 2;
    // Fill the disk to its last page.
    const int filler =
        open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string page(4096, 'f');
    while (write(filler, page.data(), page.size()) > 0) {
    }
    close(filler);
    if (setresgid(kOther, kOther, kOther) != 0 ||
        setresuid(kOther, kOther, kOther) != 0) {
      return 2;
    }
    const BOOL written = Write("S", "k", value.c_str(), file);
    const DWORD error = GetLastError();
    if (written) return 1;
    if (error != ERROR_DISK_FULL) return 3;
    return ReadFileBytes(file) == before ? 0 : 4;
  });
  if (status == 2) GTEST_SKIP() << "cannot mount a file system of its own";
  EXPECT_EQ(0, status) << "1: written, 3: another error, 4: the file changed";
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
}  // namespace
