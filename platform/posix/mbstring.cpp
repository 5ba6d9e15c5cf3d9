// Multibyte text of the Linux build. The ANSI code page here is UTF-8, in
// which no byte of a multibyte character can be taken for an ASCII one, so
// the comparisons and searches are the plain byte-wise ones. A null text,
// which the runtime answers through its invalid-parameter handler, gets the
// result that the handler's default leaves.
#include <limits.h>
#include <stdarg.h>
#include <string.h>

#include "win32.h"

// The code pages that mean UTF-8 here: the ANSI, OEM and locale ones, UTF-8
// itself, and the single-byte rule, which byte-wise functions keep anyway.
int _setmbcp(int codepage) {
  switch (codepage) {
    case -4:  // _MB_CP_LOCALE
    case _MB_CP_ANSI:
    case -2:  // _MB_CP_OEM
    case 0:   // _MB_CP_SBCS
    case 65001:
      return 0;
    default:
      return -1;
  }
}

int _mbscmp(const unsigned char* a, const unsigned char* b) {
  if (a == nullptr || b == nullptr) return INT_MAX;  // _NLSCMPERROR
  return strcmp(reinterpret_cast<const char*>(a),
                reinterpret_cast<const char*>(b));
}

// As in the platform's single-byte code pages, c is taken as a byte: only
// its low eight bits count.
unsigned char* _mbschr(const unsigned char* text, unsigned int c) {
  if (text == nullptr) return nullptr;
  return reinterpret_cast<unsigned char*>(
      const_cast<char*>(strchr(reinterpret_cast<const char*>(text), c)));
}

LPSTR lstrcpyA(LPSTR dest, LPCSTR src) {
  if (dest == nullptr || src == nullptr) return nullptr;
  return strcpy(dest, src);
}

// Writes at most count characters (all that fit with _TRUNCATE) and always
// terminates. Returns the length written, or -1 when the output was cut.
// Output that needs more than the buffer while count would allow it leaves
// an empty text and returns -1, where the Windows runtime would call its
// invalid-parameter handler.
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format,
                ...) {
  if (buffer == nullptr || size == 0 || format == nullptr) return -1;
  const bool cut_to_count = count != _TRUNCATE && count < size;
  const size_t limit = cut_to_count ? count + 1 : size;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, limit, format, args);
  va_end(args);
  if (n < 0 ||
      (count != _TRUNCATE && !cut_to_count && static_cast<size_t>(n) >= size)) {
    buffer[0] = '\0';
    return -1;
  }
  return static_cast<size_t>(n) < limit ? n : -1;
}
