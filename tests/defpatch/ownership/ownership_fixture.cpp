/*
 * Sets up the other user's side of the ownership tests and the ways of running defpatch against
 * it. Folders and links are given to kOther with lchown, and that user's programs are started
 * through setpriv and kept in others_ for the length of the test. RunAs runs defpatch as a chosen
 * user. RunWhileTheFolderIsHeld holds the folder's flock itself and watches /proc until the run
 * has the file open. It then calls the test's step and lets go of the folder.
 */
#include "ownership_fixture.h"

#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "posix/unique_fd.h"

namespace fs = std::filesystem;

void OwnershipTest::SetUp() {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: the run is root's, over another user's "
                    "folders";
  }
  trace_ = std::make_unique<ScopedTrace>();
  // Everyone may pass through the test's folder, as through /home.
  ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0755));
}

fs::path OwnershipTest::TheirFolder(const std::string& name, bool with_file) {
  const fs::path folder = dir_.path() / name;
  fs::create_directories(folder);
  if (with_file) WriteFileBytes(folder / "search.ini", kOutdatedSearchIni);
  Give(folder);
  if (with_file) Give(folder / "search.ini");
  return folder;
}

fs::path OwnershipTest::RootFolder(const std::string& name) {
  const fs::path folder = dir_.path() / name;
  fs::create_directories(folder);
  WriteFileBytes(folder / "search.ini", kOutdatedSearchIni);
  // Mode 0700 lets only root enter, so any run that reaches this file got there through something
  // else.
  EXPECT_EQ(0, chmod(folder.c_str(), 0700));
  return folder;
}

void OwnershipTest::Give(const fs::path& path, uid_t user) {
  // lchown changes a link itself rather than its target, and the group is set to the same number
  // as the user.
  EXPECT_EQ(0, lchown(path.c_str(), user, user)) << path;
}

void OwnershipTest::TheirLink(const fs::path& target, const fs::path& link) {
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  Give(link);
}

void OwnershipTest::StartAsOther(std::vector<std::string> command,
                                 const fs::path& folder) {
  // The shell gets the folder as $0, changes into it and execs the remaining words as "$@", so the
  // command runs in that folder without any quoting of its own.
  std::vector<std::string> arguments = {"--reuid=" + std::to_string(kOther),
                                        "--regid=" + std::to_string(kOther),
                                        "--clear-groups",
                                        "/bin/sh",
                                        "-c",
                                        "cd \"$0\" && exec \"$@\"",
                                        folder.string()};
  arguments.insert(arguments.end(), command.begin(), command.end());
  others_.push_back(
      std::make_unique<StartedProgram>("/usr/bin/setpriv", arguments));
  ASSERT_TRUE(others_.back()->started());
}

namespace {

// Waits until the other user's program has made file.
void WaitFor(const fs::path& file) {
  // At most 3000 waits of 10 ms each, about 30 seconds in all.
  for (int waited = 0; waited < 3000 && !fs::exists(file); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(file)) << "the other user's program is not ready";
}

}  // namespace

void OwnershipTest::HoldAsOther(const fs::path& folder) {
  // flock(1) takes the folder, then says so in a file beside it.
  const std::string ready = folder.filename().string() + "-ready";
  // With -F, flock(1) does not fork, so the process holding the lock is the one that execs sleep.
  // The ready file is created in the folder's parent, relative to the folder as working directory.
  StartAsOther({"/usr/bin/flock", "-x", "-F", folder.string(), "/bin/sh", "-c",
                "touch ../" + ready + "; exec sleep 600"},
               folder);
  Give(folder.parent_path());  // so that the holder may say it is ready
  WaitFor(folder.parent_path() / ready);
}

ProgramResult OwnershipTest::RunAs(uid_t user,
                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"--reuid=" + std::to_string(user),
                                      "--regid=" + std::to_string(user),
                                      "--clear-groups", DEFPATCH_EXE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/setpriv", command);
}

namespace {

// Whether process has file open for reading or writing (an open with
// O_PATH only names a file, as a search for it does).
bool HasOpen(pid_t process, const fs::path& file) {
  const fs::path proc = "/proc/" + std::to_string(process);
  std::error_code error;
  for (const fs::directory_entry& fd :
       fs::directory_iterator(proc / "fd", error)) {
    // When read_symlink fails, the error makes it return an empty path, which never equals file,
    // so a descriptor closed meanwhile is skipped.
    if (fs::read_symlink(fd.path(), error) != file) continue;
    std::ifstream info(proc / "fdinfo" / fd.path().filename());
    std::string field;
    // Starting from O_PATH means a missing fdinfo file or missing flags field counts as no open.
    // The flags are read as octal, the way fdinfo prints them.
    unsigned long flags = O_PATH;
    while (info >> field && field != "flags:") {
    }
    info >> std::oct >> flags;
    if (!(flags & O_PATH)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<ChildProcess> OwnershipTest::RunWhileTheFolderIsHeld(
    const std::vector<std::string>& arguments, const fs::path& folder,
    const std::function<void()>& meanwhile) {
  // canonical is used because the links in /proc name resolved paths.
  const fs::path file = fs::canonical(folder) / "search.ini";
  win32::UniqueFd hold(
      open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // LOCK_NB makes an already held folder give null at once instead of waiting.
  if (!hold.ok() || flock(hold.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  auto run = std::make_unique<ChildProcess>(DEFPATCH_EXE, arguments);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!HasOpen(run->pid(), file)) {
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The step runs while the lock is still held, so the run has read and written nothing of the
  // patch yet.
  meanwhile();
  hold.Reset();
  if (!run->Wait(60)) return nullptr;
  return run;
}
