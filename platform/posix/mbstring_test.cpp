// The byte-string functions of the C runtime that defpatch uses, against
// the platform's own under Wine: the bounded formatting and the multibyte
// comparisons and searches, in the code pages the layer has.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>

#include "win32.h"

namespace {

TEST(SnprintfS, TruncatesAndTerminates) {
  struct Case {
    size_t size;
    const char* text;
    int result;
  } cases[] = {
      {10, "REV07", 5},  // fits
      {6, "REV07", 5},   // exact fit with the terminator
      {5, "REV0", -1},   // cut to size - 1
      {1, "", -1},       // room for the terminator only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.result, _snprintf_s(buffer, c.size, _TRUNCATE, "REV%02d", 7));
    EXPECT_STREQ(c.text, buffer);
    EXPECT_EQ('x', buffer[c.size]) << "wrote past the buffer";
  }
}

// A count within the buffer cuts the output there; a larger one lets the
// output take the buffer, and output that needs more leaves nothing.
TEST(SnprintfS, CutsToTheCountOrFailsPastTheBuffer) {
  struct Case {
    size_t count;
    const char* output;
    const char* text;
    int result;
  } cases[] = {
      {3, "abc", "abc", 3},    // count within the buffer, output fits
      {2, "abc", "ab", -1},    // cut to the count
      {10, "ab", "ab", 2},     // count beyond the buffer, output fits
      {10, "abcdef", "", -1},  // and output that does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + c.output);
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.result, _snprintf_s(buffer, 4, c.count, "%s", c.output));
    EXPECT_STREQ(c.text, buffer);
    EXPECT_EQ('x', buffer[4]) << "wrote past the buffer";
  }
}

TEST(Mbstring, ComparesAndSearchesBytes) {
  const auto* a = reinterpret_cast<const unsigned char*>("abc\xe3\x81\x82");
  const auto* b = reinterpret_cast<const unsigned char*>("abc\xe3\x81\x83");
  EXPECT_EQ(0, _mbscmp(a, a));
  EXPECT_LT(_mbscmp(a, b), 0);
  EXPECT_GT(_mbscmp(b, a), 0);
  const auto* lines = reinterpret_cast<const unsigned char*>("A\nB");
  EXPECT_EQ(lines + 1, _mbschr(lines, '\n'));
  EXPECT_EQ(nullptr, _mbschr(lines, 'Z'));
  EXPECT_EQ(lines + 3, _mbschr(lines, '\0')) << "the terminator is found";
  // A single-byte code page takes only the low byte of c.
  EXPECT_EQ(lines + 1, _mbschr(lines, 0x10A));
}

// What the runtime's invalid-parameter handler leaves for a null text.
TEST(Mbstring, NullTextsFail) {
  const auto* text = reinterpret_cast<const unsigned char*>("abc");
  EXPECT_EQ(INT_MAX, _mbscmp(nullptr, text));
  EXPECT_EQ(INT_MAX, _mbscmp(text, nullptr));
  EXPECT_EQ(nullptr, _mbschr(static_cast<const unsigned char*>(nullptr), 'a'));
  char copy[4] = "xyz";
  EXPECT_EQ(nullptr, lstrcpyA(copy, nullptr));
  EXPECT_STREQ("xyz", copy);
  EXPECT_EQ(nullptr, lstrcpyA(nullptr, "abc"));
}

// The code pages that this build can select; the program's own choice, the
// ANSI one, among them.
TEST(Mbstring, SelectsOnlyCodePagesItHas) {
  EXPECT_EQ(0, _setmbcp(0));  // single-byte
  EXPECT_EQ(0, _setmbcp(65001));
  EXPECT_EQ(-1, _setmbcp(12345)) << "no such code page";
#ifndef _WIN32
  EXPECT_EQ(-1, _setmbcp(932)) << "Shift-JIS is not the ANSI code page here";
#endif
  EXPECT_EQ(0, _setmbcp(_MB_CP_ANSI));
}

}  // namespace
