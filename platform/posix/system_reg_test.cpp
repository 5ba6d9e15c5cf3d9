#include "posix/system_reg.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

using win32::registry::Hive;
using win32::registry::Key;
using win32::registry::KeyLines;
using win32::registry::LoadHive;
using win32::registry::Step;

// A key tree as text, so that two trees compare at once and a difference
// shows where it is.
void Describe(const Key& key, const std::string& indent, std::string& out) {
  if (key.link) out += indent + "#link\n";
  for (const auto& [name, value] : key.values) {
    out += indent + std::string(name.begin(), name.end()) + "=" +
           std::to_string(value.type) + ":" +
           std::to_string(value.data.size()) + ":" + value.data + "\n";
  }
  for (const auto& [name, child] : key.children) {
    out += indent + "[" + std::string(name.begin(), name.end()) + "]\n";
    Describe(*child, indent + "  ", out);
  }
}

std::string Describe(const std::optional<Hive>& hive) {
  if (!hive) return "no hive";
  std::string out = hive->win64 ? "win64\n" : "win32\n";
  Describe(*hive->root, "", out);
  return out;
}

// Random system.reg files from the pieces that decide where a key line
// goes: names on and off the way in either case, the 32-bit view's key,
// escapes that spell a plain name, non-ASCII names, empty components, lines
// cut short, links, and values over continuation lines.
class RandomHive {
 public:
  explicit RandomHive(uint32_t seed) : random_(seed) {}

  std::string File() {
    std::string file = "WINE REGISTRY Version 2\n";
    file += Pick({"#arch=win64\n", "#arch=win32\n", ""});
    for (int keys = Below(30); keys > 0; --keys) {
      file += "[" + Path(1 + Below(5)) +
              Pick({"] 1733912345\n", "]\n", "\n", "] x\n"});
      for (int lines = Below(4); lines > 0; --lines) {
        file += Pick({"#link\n", "#time=1d9\n", "\"Name\"=\"C:\\\\x\"\n",
                      "@=\"default\"\n", "\"Data\"=hex:01,02,\\\n  03\n",
                      "\"Cut\"=hex:01,\\\n",
                      "\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n",
                      "\"n\"=dword:00000010\n", "garbage\n"});
      }
    }
    return file;
  }

  std::vector<Step> Steps() {
    std::vector<Step> steps;
    for (int i = 1 + Below(4); i > 0; --i) {
      std::string name =
          Pick({"SOFTWARE", "WOW6432NODE", "FENNAGLE", "CLASSES", "CAFE", "A"});
      steps.push_back(
          {std::u16string(name.begin(), name.end()), Below(4) != 0});
    }
    return steps;
  }

 private:
  std::string Path(int components) {
    std::string path;
    for (int i = 0; i < components; ++i) {
      if (i > 0) path += Pick({"\\\\", "\\\\", "\\\\", "\\\\\\\\", "\\"});
      path += Pick({"Software", "software", "Wow6432Node", "wow6432node",
                    "Wow6432Nod\\x65", "Fennagle", "Classes", "Caf\\xe9",
                    "Caf\xc3\xa9", "Cafe", "A", "a\\]", ""});
    }
    return path;
  }

  int Below(int n) { return static_cast<int>(random_() % n); }

  std::string Pick(std::initializer_list<const char*> choices) {
    return choices.begin()[Below(static_cast<int>(choices.size()))];
  }

  std::mt19937 random_;
};

// The read skips the key lines off the way by their bytes; what it keeps
// must be what parsing every line whole keeps.
TEST(SystemReg, SkimmingKeyLinesKeepsWhatParsingEachKeeps) {
  RandomHive random(20261212);
  const int fd = memfd_create("system.reg", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 3000; ++round) {
    const std::string file = random.File();
    ASSERT_EQ(0, ftruncate(fd, 0));
    ASSERT_EQ(static_cast<ssize_t>(file.size()),
              pwrite(fd, file.data(), file.size(), 0));
    const std::vector<Step> steps = random.Steps();
    std::string opened;
    for (const Step& step : steps) {
      opened += std::string(step.folded.begin(), step.folded.end()) +
                (step.redirect ? "\\" : " (64-bit view)\\");
    }
    SCOPED_TRACE("opening " + opened + " in\n" + file);
    EXPECT_EQ(Describe(LoadHive(fd, steps, KeyLines::kParseEach)),
              Describe(LoadHive(fd, steps, KeyLines::kSkim)));
  }
  close(fd);
}

}  // namespace
