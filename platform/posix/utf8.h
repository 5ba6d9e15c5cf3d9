// UTF-8, the ANSI code page of the Linux build, and the UTF-16 that files,
// the registry and resources hold: the one conversion between the two.
#ifndef PLATFORM_POSIX_UTF8_H_
#define PLATFORM_POSIX_UTF8_H_

#include <stddef.h>

#include <string>
#include <string_view>

namespace win32 {

/// What a surrogate outside a high-low pair becomes. The registry and
/// resources replace it with U+FFFD, as the platform's conversion does; a
/// profile file keeps it as the three UTF-8 bytes of its value, which read
/// back as the same unit, so that text a write leaves alone goes back into
/// a UTF-16 file as it was.
enum class LoneSurrogate { kReplace, kKeep };

constexpr char32_t kReplacementCharacter = 0xFFFD;

/// True for a high (leading) surrogate unit.
constexpr bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit < 0xDC00;
}

/// True for a low (trailing) surrogate unit.
constexpr bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit < 0xE000;
}

/// True for a surrogate unit of either kind.
constexpr bool IsSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit < 0xE000;
}

/// The code point of a high and a low surrogate unit side by side.
constexpr char32_t FromSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// The character of the UTF-8 sequence at text[*pos], moving *pos past it.
/// A byte that starts no valid sequence (a stray continuation byte, C0, C1,
/// F5 and above, a cut or overlong sequence, beyond U+10FFFF) is U+FFFD and
/// is passed alone. Overlong forms are no characters: C0 8A would otherwise
/// be a line break that no check for line breaks sees. The three bytes of a
/// surrogate are its unit with kKeep, and invalid with kReplace.
inline char32_t DecodeUtf8(std::string_view text, size_t* pos,
                           LoneSurrogate lone) {
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(*pos);
  if (lead < 0x80) {
    ++*pos;
    return lead;
  }
  size_t length;
  char32_t code;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    ++*pos;
    return kReplacementCharacter;
  }
  bool valid = text.size() - *pos >= length;
  for (size_t i = 1; valid && i < length; ++i) {
    valid = (byte(*pos + i) & 0xC0) == 0x80;
    code = code << 6 | (byte(*pos + i) & 0x3F);
  }
  if (!valid || code < least || code > 0x10FFFF ||
      (IsSurrogate(code) && lone == LoneSurrogate::kReplace)) {
    ++*pos;
    return kReplacementCharacter;
  }
  *pos += length;
  return code;
}

/// The character of the UTF-16 units at *pos of count units, moving *pos
/// past them; unit_at(i) reads unit i (from bytes of either order, or an
/// unaligned record). A high and a low surrogate side by side are one
/// character; any other surrogate is U+FFFD, or itself with kKeep.
template <typename UnitAt>
char32_t DecodeUtf16(const UnitAt& unit_at, size_t count, size_t* pos,
                     LoneSurrogate lone) {
  const char32_t unit = unit_at(*pos);
  ++*pos;
  if (!IsSurrogate(unit)) return unit;
  if (IsHighSurrogate(unit) && *pos < count) {
    const char32_t next = unit_at(*pos);
    if (IsLowSurrogate(next)) {
      ++*pos;
      return FromSurrogates(unit, next);
    }
  }
  return lone == LoneSurrogate::kKeep ? unit : kReplacementCharacter;
}

/// The number of bytes of the UTF-8 form of code: 1 to 4.
constexpr size_t Utf8Length(char32_t code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

/// Writes the UTF-8 form of code (at most 0x10FFFF; a surrogate's value
/// takes three bytes like any other) into bytes; returns its length, 1 to 4.
inline size_t EncodeUtf8(char32_t code, char bytes[4]) {
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | code >> 6);
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | code >> 12);
    bytes[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | code >> 18);
  bytes[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

/// Writes the UTF-16 form of code (at most 0x10FFFF) into units; returns
/// its length, 1 or 2.
inline size_t EncodeUtf16(char32_t code, char16_t units[2]) {
  if (code < 0x10000) {
    units[0] = static_cast<char16_t>(code);
    return 1;
  }
  units[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  return 2;
}

/// Appends the UTF-8 form of code to out.
inline void AppendUtf8(std::string& out, char32_t code) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(code, bytes));
}

/// text, UTF-8, as UTF-16 (see DecodeUtf8).
inline std::u16string Utf16FromUtf8(std::string_view text, LoneSurrogate lone) {
  std::u16string out;
  for (size_t pos = 0; pos < text.size();) {
    char16_t units[2];
    out.append(units, EncodeUtf16(DecodeUtf8(text, &pos, lone), units));
  }
  return out;
}

/// units, UTF-16, as UTF-8 (see DecodeUtf16).
inline std::string Utf8FromUtf16(std::u16string_view units,
                                 LoneSurrogate lone) {
  std::string out;
  const auto unit_at = [&](size_t i) { return units[i]; };
  for (size_t pos = 0; pos < units.size();)
    AppendUtf8(out, DecodeUtf16(unit_at, units.size(), &pos, lone));
  return out;
}

}  // namespace win32

#endif  // PLATFORM_POSIX_UTF8_H_
