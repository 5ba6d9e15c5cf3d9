#include "trace.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// Read once: the run's environment does not change.
bool On() {
  static const bool on = [] {
    const char* value = getenv("DEFPATCH_TRACE");
    return value != nullptr && *value != '\0';
  }();
  return on;
}

// Each line goes out at once, standard output's text before it, so that
// the lines stand in the order of the events where both go to one file
// (the Windows runtime buffers standard error when it is no console).
void Line(const std::string& text) {
  const std::string line = "defpatch: " + text + "\n";
  fflush(stdout);
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// "error N: message"; the code in hex where it is an application's (bit 29
// set), as those of the Linux build's rules are. No message when the
// system has none for the code.
std::string Reason(DWORD code) {
  char number[16];
  snprintf(number, sizeof number, code & 0x20000000 ? "0x%08lX" : "%lu",
           static_cast<unsigned long>(code));
  std::string reason = std::string("error ") + number;
  char message[512];
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, message, sizeof message, nullptr);
  // The system's messages end with a line end.
  while (length > 0 &&
         (message[length - 1] == '\r' || message[length - 1] == '\n' ||
          message[length - 1] == ' ')) {
    --length;
  }
  if (length > 0) reason += ": " + std::string(message, length);
  return reason;
}

std::string Product(const std::string& product_code) {
  return "product " + product_code + ": ";
}

}  // namespace

void TraceSearch(const char* search_path_list) {
  if (On()) Line("search " + Quoted(search_path_list));
}

void TraceFound(const std::string& path) {
  if (On()) Line("found " + Quoted(path));
}

void TraceNotFound(DWORD error) {
  if (On()) Line("no search.ini found: " + Reason(error));
}

void TraceHeldElsewhere(DWORD error) {
  if (On()) {
    Line("held by another program for ten seconds, left as it is: " +
         Reason(error));
  }
}

void TraceKey(const char* key, KeyOutcome outcome, DWORD error) {
  if (!On()) return;
  switch (outcome) {
    case KeyOutcome::kCurrent:
      Line(Quoted(key) + " current");
      break;
    case KeyOutcome::kWritten:
      Line(Quoted(key) + " written");
      break;
    case KeyOutcome::kNotWritten:
      Line(Quoted(key) + " not written: " + Reason(error));
      break;
  }
}

void TraceUninstallKeyNotOpened(LONG status) {
  if (On()) Line("Uninstall key not opened: " + Reason(status));
}

void TraceProductNotOpened(const std::string& product_code, LONG status) {
  if (!On()) return;
  Line(Product(product_code) + (status == ERROR_FILE_NOT_FOUND
                                    ? "absent"
                                    : "not opened: " + Reason(status)));
}

void TraceNoInstallLocation(const std::string& product_code) {
  if (On()) Line(Product(product_code) + "no InstallLocation");
}

void TraceInstallLocationNotRead(const std::string& product_code, LONG status) {
  if (On()) {
    Line(Product(product_code) + "InstallLocation not read: " + Reason(status));
  }
}

void TraceInstallLocationTooLong(const std::string& product_code, DWORD size,
                                 DWORD bound) {
  if (On()) {
    Line(Product(product_code) + "InstallLocation of " + std::to_string(size) +
         " bytes, more than " + std::to_string(bound) + ", left out");
  }
}

void TraceInstallLocation(const std::string& product_code,
                          const std::string& location) {
  if (On()) Line(Product(product_code) + "InstallLocation " + Quoted(location));
}

void TraceNoFolderIn(const std::string& product_code) {
  if (On()) Line(Product(product_code) + "no folder in the InstallLocation");
}
