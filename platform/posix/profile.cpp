// Profile (INI) files: GetPrivateProfileStringA and WritePrivateProfileStringA
// as the host application sees them under Wine, plus the safety that a file
// shared with a running program needs. What the lines of a file mean, and
// what a write changes in them, is kept in profile_text.cpp; this file
// reaches the file, decodes it, and hands out or writes back the result.
//
// Reading. The requested names are trimmed as the file's are. A value of two
// or more bytes whose first and last bytes are the same quote (" or ') is
// returned without them, and then a buffer one byte longer than the value
// gets one byte less than would fit: callers therefore treat a count of
// size - 2 as possibly cut. A value longer than the buffer is cut to
// size - 1 bytes. A missing file, section or key gives the default with its
// trailing spaces trimmed (its first byte always stays) and its quotes
// treated as a value's; an empty value is no missing value. Encoding: no
// BOM, the bytes as they are (UTF-8 is the ANSI code page here); a UTF-8 BOM
// is skipped; a file with a UTF-16 BOM (either order) is read as UTF-16 and
// reaches the caller as UTF-8. A null section asks for the names of all
// sections, a null key for the names of the keys of the first section of the
// name, taken untrimmed, as the platform trims it for a key only. Each name
// ends in a NUL and the list in one more; a list that does not fit is cut to
// size - 2 bytes and ends in two NULs (so, as for a quoted value, the buffer
// must be two bytes longer than the count). No key to list, or a first name
// that is empty, gives the default; the list of sections is never the
// default. A null file name (win.ini on Windows) names no file. Nothing is
// cached: every call reads the file as it is now. The file is reached under
// the rules of reach_file.cpp, which say what is read; a file they refuse
// reads as missing, and nothing blocks.
//
// Writing. A missing file is created holding just the new section and key.
// A null value deletes the key's line; a null key deletes the first section
// of the name (untrimmed, as for a list). Leading blanks of the value are
// not stored. A write whose value equals the stored one (trimmed, quotes
// kept), or that deletes a key or section that is not there, succeeds
// without touching the file (and makes none). The file keeps its BOM and
// encoding. Refused (FALSE) rather than written: a line break in a name or
// value, and a key containing '=' or starting with '[', none of which would
// read back as written; a write without a section or file name.
//
// Safety. The file is reached for reading or writing under the rules of
// reach_file.cpp, which judge links, owners and the kind of file, and hold
// the folder (folder_lock.cpp) for a read-modify-write, so that concurrent
// writers lose no update. A changed file is replaced whole, or written in
// place where its folder takes no new file, by replace_file.cpp, which says
// what each way promises to a reader and after a crash. A new file gets
// 0666 & ~umask. A call that fails leaves the reason as the last error.
//
// Reading and writing a file take a few times its size in memory, however
// many lines it holds.
#include <string.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "posix/call_or_fail.h"
#include "posix/last_error.h"
#include "posix/profile_text.h"
#include "posix/reach_file.h"
#include "posix/replace_file.h"
#include "posix/utf8.h"
#include "win32.h"

namespace {

// ---- Encodings ------------------------------------------------------------

enum class Encoding { kBytes, kUtf8Bom, kUtf16Le, kUtf16Be };

// A profile file as text: its content after the BOM, in UTF-8 for a UTF-16
// file, and what it takes to write the same bytes back.
struct ProfileText {
  Encoding encoding = Encoding::kBytes;
  std::string text;
  std::string odd_byte;  // a UTF-16 file's odd last byte, kept as it was
};

// A lone surrogate stays the three bytes of its value, so that text which a
// write does not change turns back into the same code units. Bytes that are
// not UTF-8 (only a caller's value can hold them) become U+FFFD, as the
// platform substitutes what a code page cannot convert; an overlong form is
// no character, so that C0 8A cannot put a line break, nor C0 80 a NUL, into
// a UTF-16 file behind the check for line breaks.
constexpr auto kKeep = win32::LoneSurrogate::kKeep;

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  const auto unit_at = [&](size_t i) -> char16_t {
    const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    return big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  std::string out;
  const size_t count = bytes.size() / 2;
  for (size_t i = 0; i < count;)
    win32::AppendUtf8(out, win32::DecodeUtf16(unit_at, count, &i, kKeep));
  return out;
}

std::string Utf8ToUtf16(std::string_view text, bool big_endian) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char16_t units[2];
    const size_t count =
        win32::EncodeUtf16(win32::DecodeUtf8(text, &i, kKeep), units);
    for (size_t k = 0; k < count; ++k) {
      const char high = static_cast<char>(units[k] >> 8);
      const char low = static_cast<char>(units[k] & 0xFF);
      out += big_endian ? high : low;
      out += big_endian ? low : high;
    }
  }
  return out;
}

// Takes the bytes: the text of a file without a BOM is the bytes themselves.
ProfileText Decode(std::string bytes) {
  ProfileText file;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    file.encoding = Encoding::kUtf8Bom;
    bytes.erase(0, 3);
    file.text = std::move(bytes);
  } else if (bytes.compare(0, 2, "\xFF\xFE") == 0 ||
             bytes.compare(0, 2, "\xFE\xFF") == 0) {
    bool big_endian = bytes[0] == '\xFE';
    file.encoding = big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le;
    std::string_view units = std::string_view(bytes).substr(2);
    if (units.size() % 2) file.odd_byte = units.substr(units.size() - 1);
    file.text = Utf16ToUtf8(units, big_endian);
  } else {
    file.text = std::move(bytes);
  }
  return file;
}

std::string Encode(ProfileText&& file) {
  switch (file.encoding) {
    case Encoding::kBytes:
      return std::move(file.text);
    case Encoding::kUtf8Bom:
      file.text.insert(0, "\xEF\xBB\xBF");
      return std::move(file.text);
    case Encoding::kUtf16Le:
      return "\xFF\xFE" + Utf8ToUtf16(file.text, false) + file.odd_byte;
    case Encoding::kUtf16Be:
      return "\xFE\xFF" + Utf8ToUtf16(file.text, true) + file.odd_byte;
  }
  return std::move(file.text);
}

// ---- Reading the buffer ---------------------------------------------------

// The default as the platform treats it: trailing spaces go, but never its
// first byte.
std::string_view DefaultValue(const char* text) {
  std::string_view value = text ? text : "";
  while (value.size() > 1 && value.back() == ' ') value.remove_suffix(1);
  return value;
}

DWORD CopyOut(std::string_view value, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const bool quoted = value.size() >= 2 &&
                      (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  if (quoted) value = value.substr(1, value.size() - 2);
  size_t count = value.size() < size - 1 ? value.size() : size - 1;
  // The platform's quirk: a quoted value in a buffer just one byte longer
  // than the value loses its last byte. Callers rely on this margin.
  if (quoted && size == value.size() + 1 && count > 0) count = value.size() - 1;
  memcpy(buffer, value.data(), count);
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

// A list of names, each ended by a NUL, as the platform hands it out: ended
// by one more NUL, the count leaving that one out. A list that does not fit
// is cut to size - 2 bytes and ended by two NULs, and the count is size - 2;
// as for a quoted value, a buffer must be two bytes longer than the count,
// so a list that just fits is taken as cut too (its bytes are then whole).
DWORD CopyList(std::string_view names, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (names.size() + 2 <= size) {
    memcpy(buffer, names.data(), names.size());
    buffer[names.size()] = '\0';
    return static_cast<DWORD>(names.size());
  }
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  memcpy(buffer, names.data(), size - 2);
  buffer[size - 2] = buffer[size - 1] = '\0';
  return size - 2;
}

// ---- Files ----------------------------------------------------------------

// The content of the profile file that file names; none, with the reason
// as the last error, for a file that the rules refuse or that is missing.
std::optional<std::string> ReadProfile(const char* file) {
  win32::ReachedFile reached;
  std::string bytes;
  if (!win32::ReachFile(file, win32::FileUse::kRead, reached) ||
      !win32::ReadAll(reached, bytes)) {
    return std::nullopt;
  }
  return bytes;
}

bool WriteProfile(const char* file, std::string_view section,
                  std::optional<std::string_view> key,
                  std::optional<std::string_view> value) {
  win32::ReachedFile reached;
  if (!win32::ReachFile(file, win32::FileUse::kWrite, reached)) return false;
  std::string bytes;
  if (reached.file.ok() && !win32::ReadAll(reached, bytes)) return false;
  ProfileText text = Decode(std::move(bytes));
  if (!win32::Edit(text.text, section, key, value)) return true;
  return win32::ReplaceFile(reached.folder.get(), reached.name,
                            Encode(std::move(text)), reached.file.get(),
                            reached.st);
}

// The text of the profile file that file names; none when there is no file
// to read (a null name among them: it means win.ini on Windows).
std::optional<std::string> ProfileTextOf(LPCSTR file) {
  if (!file) return std::nullopt;
  std::optional<std::string> bytes = ReadProfile(file);
  if (!bytes) return std::nullopt;
  return Decode(std::move(*bytes)).text;
}

// What a read hands out: a list of names, or a value (the default when the
// file holds none).
struct Answer {
  bool is_list = false;
  std::optional<std::string> text;
};

Answer Read(LPCSTR section, LPCSTR key, LPCSTR file) {
  const std::optional<std::string> text = ProfileTextOf(file);
  if (!section)
    return {true, text ? win32::SectionNames(*text) : std::string()};
  if (!text) return {};
  if (!key) {
    // No key to list, or a list that would read as empty: the default.
    std::string names = win32::KeyNames(*text, section);
    if (names.empty() || names.front() == '\0') return {};
    return {true, std::move(names)};
  }
  const std::optional<std::string_view> value =
      win32::FindValue(*text, win32::Trim(section), win32::Trim(key));
  if (!value) return {};
  return {false, std::string(*value)};
}

BOOL WriteValue(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !file) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (!key) {
    // The section goes whatever the value; its name untrimmed, as a list's.
    return WriteProfile(file, section, std::nullopt, std::nullopt) ? TRUE
                                                                   : FALSE;
  }
  std::optional<std::string_view> stored;
  if (value) stored = win32::TrimLeft(value);
  const std::string_view trimmed_section = win32::Trim(section);
  const std::string_view trimmed_key = win32::Trim(key);
  if (!win32::ReadsBack(trimmed_section, trimmed_key, stored)) {
    return win32::Fail(win32::kWouldNotReadBack);
  }
  return WriteProfile(file, trimmed_section, trimmed_key, stored) ? TRUE
                                                                  : FALSE;
}

}  // namespace

// A read that runs out of memory gives the default, or an empty list.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                               LPSTR buffer, DWORD size, LPCSTR file) {
  const Answer failed = section ? Answer{} : Answer{true, std::string()};
  const Answer answer =
      win32::CallOrFail(failed, [&] { return Read(section, key, file); });
  if (answer.is_list) return CopyList(*answer.text, buffer, size);
  return CopyOut(answer.text ? std::string_view(*answer.text)
                             : DefaultValue(default_value),
                 buffer, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                LPCSTR file) {
  return win32::CallOrFail(
      FALSE, [&] { return WriteValue(section, key, value, file); });
}
