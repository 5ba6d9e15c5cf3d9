// What a run did and why, one line per event on standard error, when the
// environment variable DEFPATCH_TRACE is set and not empty. Without it
// nothing is written. Each line starts with "defpatch: "; texts stand in
// double quotes as they are, control characters as \xHH; a reason is the
// system's code ("error 5", or in hex for a code of an application, as the
// Linux build's rules have) and its message.
#ifndef PATCHER_TRACE_H_
#define PATCHER_TRACE_H_

#include <string>

#include "win32.h"

/// The events of a search.ini.
void TraceSearch(const char* search_path_list);
void TraceFound(const std::string& path);
void TraceNotFound(DWORD error);
void TraceHeldElsewhere(DWORD error);

/// What became of one key: current, written, or not written and why.
enum class KeyOutcome { kCurrent, kWritten, kNotWritten };
void TraceKey(const char* key, KeyOutcome outcome, DWORD error = 0);

/// The events of registry mode.
void TraceUninstallKeyNotOpened(LONG status);
void TraceProductNotOpened(const std::string& product_code, LONG status);
void TraceNoInstallLocation(const std::string& product_code);
void TraceInstallLocationNotRead(const std::string& product_code, LONG status);
void TraceInstallLocationTooLong(const std::string& product_code, DWORD size,
                                 DWORD bound);
void TraceInstallLocation(const std::string& product_code,
                          const std::string& location);
void TraceNoFolderIn(const std::string& product_code);

#endif  // PATCHER_TRACE_H_
