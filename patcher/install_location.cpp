#include "install_location.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "win32.h"

bool IsDirectory(const char* path) {
  // The failure value has every bit set, the directory bit included.
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

bool IsDelimiter(char c) {
  return c == '\\' || c == ';' || c == '"' || c == ',';
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool IsAsciiLetter(char c) {
  return AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Whether name is one of the devices that the platform finds in every
// folder ("NUL", "com1.txt", "CON "): a folder of that name is then not
// seen as one, while what lies inside it is.
bool IsDeviceName(std::string_view name) {
  name = name.substr(0, std::min(name.find('.'), name.find(':')));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringCase(name, device)) return true;
  }
  return name.size() == 4 && name[3] >= '1' && name[3] <= '9' &&
         (EqualsIgnoringCase(name.substr(0, 3), "COM") ||
          EqualsIgnoringCase(name.substr(0, 3), "LPT"));
}

// Whether the candidate of the segment at start that ends before the
// backslash at pos, when it names no directory, rules out every longer
// candidate of the segment, because they name paths inside it. That holds
// for folders below a drive, the root or the current folder, but not where
// a path that fails leads on to one that exists:
// - "\\server" to "\\server\share", "\\?" to "\\?\C:\dir", "\??" to
//   "\??\C:\dir": network and device paths;
// - a drive designator alone ("D:", that drive's current folder, which may
//   be gone) to "D:\dir";
// - "gone" to "gone\..\dir" (climbs);
// - "name." or "name " to a folder "name." or "name ": the platform drops
//   trailing dots and blanks from a path's last name only; "nul" to a
//   folder of that name;
// - a name cut inside a double-byte character whose trailing byte is the
//   backslash to the name with the whole character (any last byte from
//   0x80 on);
// - on Linux, where a path that begins with '/' or has neither a backslash
//   nor a drive is the system's own: a backslash is part of a name there,
//   and letter case counts. A path beginning with "/:" is left in: on
//   Windows it lies below the root, and on Linux in the root folder, which
//   only the system's administrator changes.
bool RulesOutLongerCandidates(const std::string& text, size_t start, size_t pos,
                              bool climbs) {
  if (climbs || text[pos] != '\\') return false;
  const std::string_view path(text.data() + start, pos - start);
  const char first = text[start], second = text[start + 1];
  if (IsSeparator(first) && (IsSeparator(second) || second == '?'))
    return false;
  const bool drive = path.size() >= 2 && second == ':';
  if (first == '/' && !drive) return false;
  if (drive && path.size() == 2 && !IsSeparator(first)) {
    // A drive designator alone: the drive's current folder, which may be
    // gone while the drive is there. Without a letter it is no drive, and
    // then it is a name in the current folder on either platform.
    return !IsAsciiLetter(first) && static_cast<unsigned char>(first) < 0x80;
  }
  if (first != '\\' && first != '/' && !(drive && IsAsciiLetter(first)) &&
      path.find('\\') == std::string_view::npos)
    return false;
  // The last name, past separators that end the path.
  std::string_view named = path;
  while (named.size() > 1 && IsSeparator(named.back())) named.remove_suffix(1);
  const unsigned char last = named.back();
  if (last >= 0x80 || last == '.' || last == ' ') return false;
  const size_t cut = named.find_last_of("\\/");
  const size_t name = cut != std::string_view::npos ? cut + 1 : drive ? 2 : 0;
  return !IsDeviceName(named.substr(name));
}

// The end of the longest candidate of the segment at start that names a
// directory, or npos. Candidates end before a delimiter at least one
// character past the start; they are tried from the end backwards, so the
// longest existing directory wins.
//
// The platform's 8-bit file functions take no path longer than MAX_PATH
// characters: no longer candidate can name a directory, and none is
// queried. Otherwise every segment would query and copy the candidates up
// to the end of the whole text, and a location of a megabyte (a registry
// value may hold that much) holding many drive marks, such as a long list
// of folders, would take hours.
//
// A segment with more candidates than a real location has (a list or
// garbage, which can have a hundred in MAX_PATH characters) is tried from
// the shortest candidate instead, up to the first one that names no
// directory and rules out the longer ones (above). The last one that passed
// before it is the longest that names a directory, as the longest-first
// order finds it; only the order and number of queries differ. Such texts
// hold the same few drive marks over and over: there a drive designator
// alone ("C:") is asked once per cleanup, in designators.
using Designators = std::array<signed char, 256>;  // -1 not asked, 0, 1

size_t AcceptedEnd(const std::string& text, size_t start,
                   const DirectoryTest& is_directory,
                   Designators& designators) {
  constexpr size_t kFewCandidates = 16;
  const size_t reach = std::min(text.size(), start + MAX_PATH + 1);
  std::vector<size_t> ends;
  for (size_t pos = start + 1; pos < reach; ++pos) {
    if (IsDelimiter(text[pos])) ends.push_back(pos);
  }
  auto names_directory = [&](size_t pos) {
    return is_directory(text.substr(start, pos - start).c_str());
  };
  if (ends.size() <= kFewCandidates) {
    for (auto pos = ends.rbegin(); pos != ends.rend(); ++pos) {
      if (names_directory(*pos)) return *pos;
    }
    return std::string::npos;
  }
  const bool climbs =
      std::string_view(text.data() + start, reach - start).find("..") !=
      std::string_view::npos;
  size_t accepted = std::string::npos;
  for (size_t pos : ends) {
    bool passes;
    if (pos == start + 2 && text[start + 1] == ':') {
      signed char& known = designators[static_cast<unsigned char>(text[start])];
      if (known < 0) known = names_directory(pos);
      passes = known;
    } else {
      passes = names_directory(pos);
    }
    if (passes) {
      accepted = pos;
    } else if (RulesOutLongerCandidates(text, start, pos, climbs)) {
      break;
    }
  }
  return accepted;
}

}  // namespace

// The text is scanned byte by byte. The first segment starts at the first
// character; every later one at a drive mark ("?:\"), and each runs to the
// end of the whole text. An accepted candidate drops whatever follows it up
// to the next drive mark (a file name, arguments, a quote).
bool CleanInstallLocation(std::string& location,
                          const DirectoryTest& is_directory) {
  const std::string text(location.c_str());  // up to the first NUL
  if (is_directory(text.c_str())) return true;

  const size_t end = text.size();
  std::string list;
  Designators designators;
  designators.fill(-1);
  size_t start = 0;
  for (;;) {
    size_t resume = start;
    const size_t accepted =
        start < end ? AcceptedEnd(text, start, is_directory, designators)
                    : std::string::npos;
    if (accepted != std::string::npos) {
      if (!list.empty()) list += ';';
      list += text.substr(start, accepted - start);
      resume = accepted;
    }
    // The next drive mark lies past the resume position; its backslash may
    // be the last character of the text.
    size_t next = end;
    for (size_t t = resume + 1; t + 2 < end; ++t) {
      if (text[t + 1] == ':' && text[t + 2] == '\\') {
        next = t;
        break;
      }
    }
    if (next == end) break;
    start = next;
  }

  if (list.empty()) return false;
  location = list;
  return true;
}
