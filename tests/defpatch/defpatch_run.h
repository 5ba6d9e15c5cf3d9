// Running the built defpatch and reading what it printed.
#ifndef TESTS_DEFPATCH_DEFPATCH_RUN_H_
#define TESTS_DEFPATCH_DEFPATCH_RUN_H_

#include <stdio.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "search_definitions.h"
#include "win32.h"

// The runtime's text mode ends lines with CR LF on Windows.
#ifdef _WIN32
#define EOL "\r\n"
#else
#define EOL "\n"
#endif

inline ProgramResult RunDefpatch(const std::vector<std::string>& arguments,
                                 const std::string& directory = "") {
  return RunProgram(DEFPATCH_EXE, arguments, directory);
}

/// What a run that patched count files prints.
inline std::string Summary(int count) {
  return "Patch search.ini for youtube" EOL + std::to_string(count) +
         " files has been made patching successfully" EOL;
}

/// The keys of [SEARCHDEF-YouTube] that a patch writes, in the order in
/// which it writes them and the trace names them.
inline constexpr const char* kPatchedKeys[] = {"query/url", "res2/url",
                                               "nextpage1", "nextpage2"};

/// What a run prints when it cannot open the registry's Uninstall key.
inline constexpr char kKeyOpenError[] =
    "Patch search.ini for youtube" EOL "key open error" EOL;

/// Sets DEFPATCH_TRACE (null: removes it) for the runs started while the
/// guard lives.
class ScopedTrace {
 public:
  explicit ScopedTrace(const char* value = "1") {
    SetEnvironment("DEFPATCH_TRACE", value);
  }
  ~ScopedTrace() { SetEnvironment("DEFPATCH_TRACE", nullptr); }
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;
};

/// The trace's lines, each "defpatch: " and text.
inline std::string TraceLines(const std::vector<std::string>& texts) {
  std::string lines;
  for (const std::string& text : texts) lines += "defpatch: " + text + EOL;
  return lines;
}

/// A text as the trace quotes it (texts here hold no control characters).
inline std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

/// A reason as the trace gives it: the code and the system's message for
/// it (the Linux build's own for a rule of its layer).
inline std::string Reason(DWORD code) {
  char number[16];
  snprintf(number, sizeof number, code & 0x20000000 ? "0x%08lX" : "%lu",
           static_cast<unsigned long>(code));
  char message[512];
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, message, sizeof message, nullptr);
  while (length > 0 &&
         (message[length - 1] == '\r' || message[length - 1] == '\n')) {
    --length;
  }
  return std::string("error ") + number + ": " + std::string(message, length);
}

/// The trace's line for a list on which the rule passed the file over.
inline std::string NotFoundFor(DWORD rule) {
  return "no search.ini found: " + Reason(rule);
}

/// The trace's line for a key that was not written, and why.
inline std::string NotWritten(const char* key, DWORD reason) {
  return Quoted(key) + " not written: " + Reason(reason);
}

/// Whether the trace err holds the line "defpatch: " + text.
inline bool TraceHas(const std::string& err, const std::string& text) {
  return err.find("defpatch: " + text + EOL) != std::string::npos;
}

/// ASCII text as the bytes of a UTF-16LE file, its byte order mark first.
inline std::string Utf16Le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 * ascii.size() + 2);
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

/// A search.ini of the host application with the video site's old
/// addresses, and the same file brought up to date.
inline constexpr char kOutdatedSearchIni[] =
    "[SEARCHDEF-Vimeo]\r\n"
    "query/url=https://vimeo.com/search?q=[QUERY:UTF8]\r\n"
    "[SEARCHDEF-YouTube]\r\n"
    "name=YouTube\r\n"
    "query/url=http://www.youtube.com/results?search_query=[QUERY:UTF8]\r\n"
    "res2/url=www.youtube.com/results?(*&)search_type=*\r\n"
    "nextpage1=www.youtube.com/results?(*&)page=*\r\n"
    "nextpage2=www.youtube.com/results?(*&)search_query=*&page=*\r\n"
    "maxpages=5\r\n";
inline constexpr char kCurrentSearchIni[] =
    "[SEARCHDEF-Vimeo]\r\n"
    "query/url=https://vimeo.com/search?q=[QUERY:UTF8]\r\n"
    "[SEARCHDEF-YouTube]\r\n"
    "name=YouTube\r\n"
    "query/url=" NEW_QUERY_URL
    "\r\n"
    "res2/url=" NEW_RES2_URL
    "\r\n"
    "nextpage1=" NEW_NEXTPAGE1
    "\r\n"
    "nextpage2=" NEW_NEXTPAGE2
    "\r\n"
    "maxpages=5\r\n";

#endif  // TESTS_DEFPATCH_DEFPATCH_RUN_H_
