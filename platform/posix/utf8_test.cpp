// The conversions between UTF-8 and UTF-16 that the layer's text and
// profile functions share.
#include "posix/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using win32::LoneSurrogate;

// Every byte that starts no character becomes U+FFFD on its own, so what
// follows it is read afresh. The three bytes of a surrogate are that unit
// only where lone surrogates are kept.
TEST(Utf8, DecodesWholeCharactersAndReplacesEveryOtherByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string replaced;  // LoneSurrogate::kReplace
    std::u16string kept;      // LoneSurrogate::kKeep
  } cases[] = {
      {"ascii", "A=b", u"A=b", u"A=b"},
      {"two bytes", "\xC3\xA9", u"\u00E9", u"\u00E9"},
      {"three bytes", "\xE3\x81\x82", u"\u3042", u"\u3042"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600"},
      {"overlong line feed", "\xC0\x8A", u"\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
      {"overlong nul", std::string("\xC0\x80", 2), u"\uFFFD\uFFFD",
       u"\uFFFD\uFFFD"},
      {"overlong in three", "\xE0\x80\x8A", u"\uFFFD\uFFFD\uFFFD",
       u"\uFFFD\uFFFD\uFFFD"},
      {"overlong in four", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead F5", "\xF5\x80", u"\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
      {"stray continuation",
       "\x80"
       "A",
       u"\uFFFD"
       "A",
       u"\uFFFD"
       "A"},
      {"cut at the end", "A\xE3\x81", u"A\uFFFD\uFFFD", u"A\uFFFD\uFFFD"},
      {"cut by ascii", "\xE3=", u"\uFFFD=", u"\uFFFD="},
      {"high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD",
       std::u16string(1, char16_t{0xD800})},
      {"low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD",
       std::u16string(1, char16_t{0xDFFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.replaced,
              win32::Utf16FromUtf8(c.bytes, LoneSurrogate::kReplace));
    EXPECT_EQ(c.kept, win32::Utf16FromUtf8(c.bytes, LoneSurrogate::kKeep));
  }
}

TEST(Utf8, EncodesPairsAndLoneSurrogatesAsAsked) {
  const char16_t high = 0xD83D, low = 0xDE00;
  struct Case {
    const char* name;
    std::u16string units;
    std::string replaced;
    std::string kept;
  } cases[] = {
      {"text", u"Caf\u00E9 \u3042", "Caf\xC3\xA9 \xE3\x81\x82",
       "Caf\xC3\xA9 \xE3\x81\x82"},
      {"pair", {high, low}, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"high at the end", {u'A', high}, "A\xEF\xBF\xBD", "A\xED\xA0\xBD"},
      {"high before text",
       {high, u'A'},
       "\xEF\xBF\xBD"
       "A",
       "\xED\xA0\xBD"
       "A"},
      {"low before high",
       {low, high},
       "\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xED\xB8\x80\xED\xA0\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.replaced,
              win32::Utf8FromUtf16(c.units, LoneSurrogate::kReplace));
    EXPECT_EQ(c.kept, win32::Utf8FromUtf16(c.units, LoneSurrogate::kKeep));
    // What is kept reads back as the same units.
    EXPECT_EQ(c.units, win32::Utf16FromUtf8(c.kept, LoneSurrogate::kKeep));
  }
}

}  // namespace
