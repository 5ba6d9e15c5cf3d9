// SearchPathA of the Linux build. The paths that it takes are mapped as
// paths.cpp says.
//
// It finds a file where ReachFile (reach_file.cpp), under its rules, finds
// a regular file: the rules decide what is a match, and the profile service
// later decides, under its own, whether the file is read or written.
// Nothing is opened for the search.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "posix/call_or_fail.h"
#include "posix/path_walk.h"
#include "posix/paths.h"
#include "posix/reach_file.h"
#include "win32.h"

namespace {

// Whether a regular file that the rules let the search use is at path,
// walked from from.
bool IsMatch(int from, const std::string& path) {
  win32::ReachedFile file;
  return win32::ReachFileFrom(from, path, win32::FileUse::kFind, file);
}

// folder and name as one path.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// text as a full path: a relative one goes under the current folder. Empty
// when there is none, the reason being the last error.
std::string Absolute(const std::string& text) {
  if (!text.empty() && text[0] == '/') return text;
  const std::string cwd = win32::CurrentDirectory();
  return cwd.empty() ? "" : Join(cwd, text);
}

void DropTrailingSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The full Unix path of file in the directory that entry names, or empty
// text, the reason being the last error. The file's name matches
// case-insensitively, as Wine matches it.
std::string FindIn(const std::string& entry, const std::string& file) {
  win32::MappedPath directory;
  if (entry.empty()) {
    directory.rest = directory.text = win32::CurrentDirectory();
    if (directory.text.empty()) return "";
  } else if (!win32::MapPath(entry.c_str(), directory)) {
    return "";
  }
  std::string text = Absolute(directory.text);
  if (text.empty()) return "";
  DropTrailingSlashes(text);
  DropTrailingSlashes(directory.rest);
  const int from = directory.From();
  if (IsMatch(from, Join(directory.rest, file))) return Join(text, file);
  // The reason stays the exact name's, unless another spelling is found.
  const DWORD reason = GetLastError();
  win32::WalkEnd folder;
  std::string match = file;
  if (win32::WalkPath(directory.rest, win32::Links::kFollowed, folder, from) &&
      folder.entry.ok() && S_ISDIR(folder.st.st_mode)) {
    match = win32::MatchEntry(folder.entry.get(), file);
  }
  if (match == file) {
    SetLastError(reason);
    return "";
  }
  return IsMatch(from, Join(directory.rest, match)) ? Join(text, match) : "";
}

// The directories searched for a null or empty list: the program's folder,
// the current directory, then those of PATH.
std::vector<std::string> DefaultSearchPath() {
  std::vector<std::string> entries;
  char program[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program);
  if (n > 0 && static_cast<size_t>(n) < sizeof program) {
    const std::string path(program, static_cast<size_t>(n));
    entries.push_back(path.substr(0, std::max<size_t>(path.rfind('/'), 1)));
  }
  entries.push_back("");
  if (const char* path = getenv("PATH")) {
    for (const char* p = path;;) {
      const char* colon = strchr(p, ':');
      const std::string entry = colon ? std::string(p, colon) : p;
      if (!entry.empty()) entries.push_back(entry);
      if (!colon) break;
      p = colon + 1;
    }
  }
  return entries;
}

// The entries of a ';'-separated list, untrimmed. An empty entry means the
// current directory; a single ';' at the end adds none.
std::vector<std::string> SplitSearchPath(const char* list) {
  std::vector<std::string> entries;
  for (const char* p = list;;) {
    const char* semicolon = strchr(p, ';');
    if (!semicolon) {
      if (*p != '\0' || entries.empty()) entries.push_back(p);
      break;
    }
    entries.emplace_back(p, semicolon);
    p = semicolon + 1;
    if (*p == '\0') break;
  }
  return entries;
}

// Returns the full Unix path of the first regular file found, whatever form
// the list's entries have. As on Windows, a buffer too small for it leaves
// the buffer alone and returns the size needed, terminator included.
// When nothing is found, the last error is the first reason met on the
// list that says more than that the file is not there (a rule that passed
// a file over, a folder that may not be entered), else
// ERROR_FILE_NOT_FOUND, as on Windows.
DWORD FindFile(LPCSTR path, LPCSTR file, LPCSTR extension, DWORD size,
               LPSTR buffer, LPSTR* file_part) {
  if (file == nullptr || *file == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = file;
  if (extension && *extension && name.find('.') == std::string::npos) {
    name += extension;
  }

  std::string found;
  DWORD reason = ERROR_FILE_NOT_FOUND;
  const auto note = [&reason] {
    const DWORD error = GetLastError();
    if (reason == ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      reason = error;
    }
  };
  if (strpbrk(name.c_str(), "\\/:")) {
    // A file given with a path is looked for there alone.
    win32::MappedPath mapped;
    win32::ReachedFile reached;
    if (win32::MapPath(name.c_str(), mapped) &&
        win32::ReachFileFrom(mapped.From(), mapped.rest, win32::FileUse::kFind,
                             reached)) {
      found = Absolute(mapped.text);
    } else {
      note();
    }
  } else {
    const std::vector<std::string> entries = path == nullptr || *path == '\0'
                                                 ? DefaultSearchPath()
                                                 : SplitSearchPath(path);
    for (const std::string& entry : entries) {
      found = FindIn(entry, name);
      if (!found.empty()) break;
      note();
    }
  }
  if (found.empty()) {
    SetLastError(reason);
    return 0;
  }

  if (found.size() >= size || buffer == nullptr) {
    return static_cast<DWORD>(found.size() + 1);
  }
  memcpy(buffer, found.c_str(), found.size() + 1);
  if (file_part) *file_part = buffer + found.rfind('/') + 1;
  return static_cast<DWORD>(found.size());
}

}  // namespace

// Out of memory, nothing is found.
DWORD SearchPathA(LPCSTR path, LPCSTR file, LPCSTR extension, DWORD size,
                  LPSTR buffer, LPSTR* file_part) {
  return win32::CallOrFail(0, [&] {
    return FindFile(path, file, extension, size, buffer, file_part);
  });
}
