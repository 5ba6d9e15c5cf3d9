// The ANSI code page of the Linux build is UTF-8; the platform layer's
// conversion is the one LoadStringA uses.
#include "ansi_text.h"

#include "posix/utf8.h"

std::string AnsiFromUtf16(const std::u16string& text) {
  return win32::Utf8FromUtf16(text, win32::LoneSurrogate::kReplace);
}
