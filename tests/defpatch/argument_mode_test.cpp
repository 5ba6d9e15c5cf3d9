// defpatch given directory lists on its command line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "defpatch_run.h"
#include "scoped_temp_dir.h"
#include "search_definitions.h"

#ifndef _WIN32
#include "posix/last_error.h"
#endif

namespace fs = std::filesystem;

namespace {

// Folders old1 and old2 hold outdated files, current an up-to-date one,
// empty none.
class ArgumentModeTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  void Reset() {
    WriteFileBytes(Ini("old1"), kOutdatedSearchIni);
    WriteFileBytes(Ini("old2"), kOutdatedSearchIni);
    WriteFileBytes(Ini("current"), kCurrentSearchIni);
    fs::create_directories(dir_.path() / "empty");
  }

  fs::path Ini(const char* folder) const {
    return dir_.path() / folder / "search.ini";
  }
  std::string In(const char* folder) const { return dir_.Path(folder); }

  ScopedTempDir dir_;
};

TEST_F(ArgumentModeTest, CountsTheFilesItChanged) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int count;
  } cases[] = {
      {"one outdated folder", {In("old1")}, 1},
      {"two outdated folders", {In("old1"), In("old2")}, 2},
      {"the same folder twice", {In("old1"), In("old1")}, 1},
      {"three of which one counts",
       {In("empty"), In("old1"), In("current")},
       1},
      {"an up-to-date folder", {In("current")}, 0},
      {"option-like arguments", {"-h", "/?", "--help"}, 0},
      {"an empty argument", {""}, 0},
      {"a folder that does not exist", {In("missing")}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    const ProgramResult run = RunDefpatch(c.arguments, In("empty"));
    EXPECT_EQ(Summary(c.count), run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(c.count > 0 ? 0 : 1, run.status);
  }
}

TEST_F(ArgumentModeTest, SecondRunFindsTheFileCurrent) {
  ProgramResult first = RunDefpatch({In("old1")});
  EXPECT_EQ(Summary(1), first.out);
  EXPECT_EQ(0, first.status);
  ProgramResult second = RunDefpatch({In("old1")});
  EXPECT_EQ(Summary(0), second.out);
  EXPECT_EQ(1, second.status);
}

TEST_F(ArgumentModeTest, ListPatchesOnlyItsFirstFile) {
  const ProgramResult run =
      RunDefpatch({In("empty") + ";" + In("old1") + ";" + In("old2")});
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_NE(kOutdatedSearchIni, ReadFileBytes(Ini("old1")));
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(Ini("old2")));
}

TEST_F(ArgumentModeTest, PatchedFileHoldsTheNewAddresses) {
  // Only the four values change; every other byte stays (the file is in
  // the layout that Wine, which rewrites whole files, keeps as well).
  EXPECT_EQ(0, RunDefpatch({In("old1")}).status);
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(Ini("old1")));
}

// A file that cannot be written keeps its values and is not counted, so a
// run whose only file is read-only reports nothing done.
TEST_F(ArgumentModeTest, ReadOnlyFileIsNotCounted) {
  ReadOnlyFile read_only(Ini("old1"));
  ASSERT_TRUE(read_only.done());
  const ProgramResult run = RunDefpatch({In("old1")});
  EXPECT_EQ(Summary(0), run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(Ini("old1")));
}

// A folder that takes no new file, holding a search.ini that may be written
// (a layout some installers leave): the file is written in place, as the
// platform writes it, and counted; nothing is left in the folder.
TEST_F(ArgumentModeTest, FileInAFolderThatTakesNoNewFileIsWritten) {
  ProgramResult run;
  {
    const NoNewFiles no_new_files(dir_.path() / "old1");
    if (!no_new_files.done()) GTEST_SKIP() << "no such folder to be had here";
    run = RunDefpatch({In("old1")});
  }
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(Ini("old1")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "old1")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"search.ini"}, names);
}

// DEFPATCH_TRACE names every list, the file found on it, and what became
// of each key, with the system's reason for a key not written. Standard
// output stays as it is; unset or empty, the variable changes nothing.
TEST_F(ArgumentModeTest, TraceSaysWhatBecameOfEachFile) {
  ReadOnlyFile read_only(Ini("old2"));
  ASSERT_TRUE(read_only.done());
  const std::vector<std::string> arguments = {
      In("old1"), In("current"), In("empty") + ";" + In("missing"), In("old2")};
  const auto found = [&](const char* folder) {
    return "found " + Quoted(Ini(folder).string());
  };
  std::vector<std::string> expected = {"search " + Quoted(arguments[0]),
                                       found("old1")};
  for (const char* key : kPatchedKeys)
    expected.push_back(Quoted(key) + " written");
  expected.insert(expected.end(),
                  {"search " + Quoted(arguments[1]), found("current")});
  for (const char* key : kPatchedKeys)
    expected.push_back(Quoted(key) + " current");
  expected.insert(
      expected.end(),
      {"search " + Quoted(arguments[2]), NotFoundFor(ERROR_FILE_NOT_FOUND),
       "search " + Quoted(arguments[3]), found("old2")});
  // Read-only: on Linux by the layer's rule, under Wine as Windows says.
#ifdef _WIN32
  const DWORD read_only_reason = ERROR_ACCESS_DENIED;
#else
  const DWORD read_only_reason = win32::kOwnerMayNotWrite;
#endif
  for (const char* key : kPatchedKeys) {
    expected.push_back(NotWritten(key, read_only_reason));
  }

  const ProgramResult untraced = RunDefpatch(arguments, In("empty"));
  EXPECT_EQ(Summary(1), untraced.out);
  EXPECT_EQ("", untraced.err);
  for (const char* value : {"", "1", "no"}) {
    SCOPED_TRACE(std::string("DEFPATCH_TRACE=") + value);
    Reset();
    const ScopedTrace trace(value);
    const ProgramResult run = RunDefpatch(arguments, In("empty"));
    EXPECT_EQ(untraced.out, run.out);
    EXPECT_EQ(untraced.status, run.status);
    EXPECT_EQ(*value ? TraceLines(expected) : "", run.err);
  }
}

// Another run that is in the middle of patching a file holds it; this run
// waits for it rather than interleave its reads and writes with the other's.
class HeldFileTest : public ArgumentModeTest {
 protected:
  // Starts a holder of old1's file that waits seconds, then writes the
  // key-value pairs; returns when it holds the file.
  std::unique_ptr<StartedProgram> Hold(int seconds,
                                       std::vector<std::string> pairs = {}) {
    const fs::path ready = dir_.path() / "held";
    std::vector<std::string> arguments = {Ini("old1").string(), ready.string(),
                                          std::to_string(seconds)};
    arguments.insert(arguments.end(), pairs.begin(), pairs.end());
    auto holder =
        std::make_unique<StartedProgram>(HOLD_SEARCH_INI_EXE, arguments);
    EXPECT_TRUE(holder->started());
    for (int waited = 0; waited < 3000 && !fs::exists(ready); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(ready)) << "the holder did not get the file";
    return holder;
  }
};

// The holder patches the file itself before it lets go: this run then finds
// it current, so the two count the file once between them.
TEST_F(HeldFileTest, RunFindsTheFileAsTheHolderLeftIt) {
  auto holder =
      Hold(2, {"query/url", NEW_QUERY_URL, "res2/url", NEW_RES2_URL,
               "nextpage1", NEW_NEXTPAGE1, "nextpage2", NEW_NEXTPAGE2});
  const ProgramResult run = RunDefpatch({In("old1")});
  EXPECT_EQ(Summary(0), run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(Ini("old1")));
}

// A holder that keeps the file far longer than a patch takes: the run waits
// a while, leaves that file as it is, uncounted, and patches the next.
TEST_F(HeldFileTest, RunPassesAFileHeldTooLong) {
  auto holder = Hold(300);
  const ProgramResult run = RunDefpatch({In("old1"), In("old2")});
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(Ini("old1")));
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(Ini("old2")));
}

// A holder that dies lets the file go with it.
TEST_F(HeldFileTest, RunGoesOnWhenTheHolderDies) {
  auto holder = Hold(300);
  std::atomic<bool> done{false};
  ProgramResult run;
  std::thread runner([&] {
    run = RunDefpatch({In("old1")});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(done) << "the run did not wait for the holder";
  EXPECT_EQ(kOutdatedSearchIni, ReadFileBytes(Ini("old1")));
  holder->Kill();
  runner.join();
  EXPECT_EQ(Summary(1), run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kCurrentSearchIni, ReadFileBytes(Ini("old1")));
}

}  // namespace
