// The hold of a folder that serialises the writers of its profile files.
#include "posix/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "profile_fixture.h"
#include "win32.h"

namespace {

// Whether another process can take the folder at once: 0 yes, 1 no.
int OtherProcessTakes(const std::string& folder) {
  return RunInChild([&] {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const win32::FolderLock lock(fd, 0);
    return lock.held() ? 0 : 1;
  });
}

// A process's holds of a folder nest, through any open of it, and keep
// the folder from other processes until the last one ends; a child does
// not inherit them.
TEST_F(ProfileTest, HoldsNestWithinTheProcessAndExcludeOthers) {
  const std::string folder = dir_.string();
  const int first = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const int second = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    const win32::FolderLock outer(first, 0);
    ASSERT_TRUE(outer.held());
    {
      const win32::FolderLock inner(second, 0);
      EXPECT_TRUE(inner.held()) << "the process waited for itself";
      EXPECT_EQ(1, OtherProcessTakes(folder));
    }
    EXPECT_EQ(1, OtherProcessTakes(folder)) << "released by the inner hold";
  }
  EXPECT_EQ(0, OtherProcessTakes(folder));
  close(first);
  close(second);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoUpdate) {
  WriteFile("[Shared]\r\nbase=1\r\n");
  constexpr int kWriters = 8, kRounds = 50;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t pid = fork();
    if (pid == 0) {
      const std::string key = "writer" + std::to_string(writer);
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = std::to_string(round);
        if (!Write("Shared", key.c_str(), value.c_str(), PathOf())) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::string key = "writer" + std::to_string(writer);
    EXPECT_EQ(std::to_string(kRounds - 1), Get("Shared", key.c_str(), "lost"))
        << key;
  }
  EXPECT_EQ("1", Get("Shared", "base", "lost"));
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, Entries());
}
}  // namespace
