// What the tests of root's runs over another user's folders share. That user
// (a second identity: files given to its id with chown, processes started
// with setpriv, the system's user list untouched) places links, locks,
// FIFOs and huge files where root's run goes. The runs are traced
// (DEFPATCH_TRACE), and a test checks the rule that passed a file over.
#ifndef TESTS_OWNERSHIP_OWNERSHIP_FIXTURE_H_
#define TESTS_OWNERSHIP_OWNERSHIP_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "defpatch_run.h"
#include "run_program.h"
#include "scoped_temp_dir.h"

/// The other user, known only by its number, and a third.
inline constexpr uid_t kOther = 4321;
inline constexpr uid_t kThird = 4322;

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override;

  /// A folder of the other user's, holding an outdated search.ini of theirs.
  std::filesystem::path TheirFolder(const std::string& name,
                                    bool with_file = true);
  /// A folder only root may enter, with an outdated search.ini of root's.
  std::filesystem::path RootFolder(const std::string& name);
  /// Gives path (a link itself, not what it leads to) to user.
  static void Give(const std::filesystem::path& path, uid_t user = kOther);
  /// A link that the other user made.
  static void TheirLink(const std::filesystem::path& target,
                        const std::filesystem::path& link);
  /// Has the other user lock folder (flock(1)) until the test ends, and
  /// waits until it does.
  void HoldAsOther(const std::filesystem::path& folder);

  /// Runs defpatch as user, with arguments.
  static ProgramResult RunAs(uid_t user,
                             const std::vector<std::string>& arguments);
  /// Runs defpatch with arguments while the test holds folder, as another
  /// program writing its files would. Once the run has opened the folder's
  /// search.ini for its patch, it waits for that hold (an editor holds the
  /// folder of its file for the whole patch), and nothing of the patch has
  /// been read or written yet: the test calls meanwhile, lets go of the
  /// folder and waits for the run's end. Null when the run does not open
  /// the file within a minute or does not end within a minute after.
  static std::unique_ptr<ChildProcess> RunWhileTheFolderIsHeld(
      const std::vector<std::string>& arguments,
      const std::filesystem::path& folder,
      const std::function<void()>& meanwhile);

  ScopedTempDir dir_;

 private:
  /// Starts a program as the other user, in folder, until the test ends
  /// (the process that ends then is the last that the command execs).
  void StartAsOther(std::vector<std::string> command,
                    const std::filesystem::path& folder);

  std::vector<std::unique_ptr<StartedProgram>> others_;
  std::unique_ptr<ScopedTrace> trace_;
};

#endif  // TESTS_OWNERSHIP_OWNERSHIP_FIXTURE_H_
