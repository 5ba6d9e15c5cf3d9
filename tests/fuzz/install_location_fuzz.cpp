// CleanInstallLocation with a directory test of the input's choosing: random
// location texts against a fake set of directories (named folders with
// their ancestors, as a file system has them, and a share of all texts
// picked by a seeded hash). Checked against the specified walk, made here
// candidate by candidate: a segment's candidates end before each delimiter
// from its second character on, no further than MAX_PATH characters past
// its start (the platform takes no longer path), and are tried from the
// longest down until one passes; the next segment starts at the first drive
// mark after the accepted candidate.
// - Where no segment has more than 16 candidates, the code makes the same
//   queries in the same order, and accepts the same candidates.
// - Elsewhere it may try them in another order, but where the directories
//   are only the named folders and their ancestors, as on a real disk, it
//   accepts the same candidates all the same.
// - The first query is the whole text up to its first NUL; when it passes
//   nothing else is asked and the location stays as it was. The result is
//   true exactly when a candidate was accepted, and the location is then the
//   accepted candidates joined by ';'; false leaves it as it was.
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "install_location.h"
#include "win32.h"

namespace {

bool IsDelimiter(char c) {
  return c == '\\' || c == ';' || c == '"' || c == ',';
}

// Longer than MAX_PATH, so that segments reach past it, with many drive
// marks and delimiters.
constexpr size_t kMaxLocation = 4096;

class FakeDirectories {
 public:
  explicit FakeDirectories(FuzzInput& in) {
    const size_t count = in.Below(6);
    for (size_t i = 0; i < count; ++i) Add(in.Bytes(32));
    share_ = in.Below(8);
    seed_ = static_cast<uint32_t>(in.Byte()) << 8 | in.Byte();
  }

  // Whether the set is closed under ancestors: no text passes by hash.
  bool AsOnDisk() const { return share_ == 0; }

  bool IsDirectory(std::string_view text) const {
    if (folders_.count(std::string(text))) return true;
    if (share_ == 0) return false;
    uint32_t hash = 2166136261u ^ seed_;  // FNV-1a
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash % share_ == 0;
  }

 private:
  // A folder, with or without a trailing backslash, and its ancestors down
  // to the bare drive designator.
  void Add(std::string folder) {
    while (!folder.empty()) {
      folders_.insert(folder);
      folders_.insert(folder + "\\");
      const size_t cut = folder.rfind('\\');
      if (cut == std::string::npos) break;
      folder.resize(cut);
    }
  }

  std::set<std::string> folders_;
  size_t share_ = 0;  // 0: no text by hash; 1: every text; n: one in n
  uint32_t seed_ = 0;
};

using Span = std::pair<size_t, size_t>;  // start, length

// The ends of the candidates of the segment at start.
std::vector<size_t> CandidateEnds(const std::string& text, size_t start) {
  std::vector<size_t> ends;
  const size_t reach = std::min(text.size(), start + MAX_PATH + 1);
  for (size_t pos = start + 1; pos < reach; ++pos) {
    if (IsDelimiter(text[pos])) ends.push_back(pos);
  }
  return ends;
}

// The segment following an accepted candidate's end (or the previous
// segment's start): the first drive mark past it, or npos.
size_t NextSegment(const std::string& text, size_t resume) {
  for (size_t t = resume + 1; t + 3 <= text.size(); ++t) {
    if (text[t + 1] == ':' && text[t + 2] == '\\') return t;
  }
  return std::string::npos;
}

struct Walk {
  std::vector<Span> queries;
  std::vector<Span> accepted;
  bool many_candidates = false;  // some segment has more than 16
};

// The queries of the specified walk, in order, and what it accepts.
Walk SpecifiedWalk(const std::string& text, const FakeDirectories& fs) {
  Walk walk;
  walk.queries.push_back({0, text.size()});
  if (fs.IsDirectory(text)) return walk;
  for (size_t start = 0; start != std::string::npos;) {
    const std::vector<size_t> ends = CandidateEnds(text, start);
    if (ends.size() > 16) walk.many_candidates = true;
    size_t resume = start;
    for (auto pos = ends.rbegin(); pos != ends.rend(); ++pos) {
      walk.queries.push_back({start, *pos - start});
      if (fs.IsDirectory(std::string_view(text).substr(start, *pos - start))) {
        walk.accepted.push_back({start, *pos - start});
        resume = *pos;
        break;
      }
    }
    start = NextSegment(text, resume);
  }
  return walk;
}

std::string Joined(const std::string& text, const std::vector<Span>& spans) {
  std::string list;
  for (const auto& [start, length] : spans) {
    if (!list.empty()) list += ';';
    list += text.substr(start, length);
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const FakeDirectories fs(in);
  std::string location = in.Rest();
  if (location.size() > kMaxLocation) location.resize(kMaxLocation);
  const std::string before = location;
  const std::string text = location.c_str();  // up to the first NUL

  const Walk expected = SpecifiedWalk(text, fs);
  const bool same_queries = !expected.many_candidates;
  size_t count = 0;
  bool whole_passed = false;
  const bool result = CleanInstallLocation(location, [&](const char* query) {
    if (same_queries) {
      FUZZ_CHECK(count < expected.queries.size());
      const auto [start, length] = expected.queries[count];
      FUZZ_CHECK_EQ(text.substr(start, length), std::string(query));
    } else if (count == 0) {
      FUZZ_CHECK_EQ(text, std::string(query));
    }
    const bool is_directory = fs.IsDirectory(query);
    if (is_directory && count == 0) whole_passed = true;
    ++count;
    return is_directory;
  });
  if (same_queries) FUZZ_CHECK_EQ(expected.queries.size(), count);

  if (whole_passed) {
    FUZZ_CHECK(result);
    FUZZ_CHECK_EQ(before, location);
    return 0;
  }
  if (same_queries || fs.AsOnDisk()) {
    FUZZ_CHECK_EQ(!expected.accepted.empty(), result);
    FUZZ_CHECK_EQ(result ? Joined(text, expected.accepted) : before, location);
  } else if (!result) {
    FUZZ_CHECK_EQ(before, location);
  }
  return 0;
}
