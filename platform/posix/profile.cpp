// Profile (INI) files: GetPrivateProfileStringA and WritePrivateProfileStringA
// as the host application sees them under Wine, plus the safety that a file
// shared with a running program needs.
//
// Reading. A line ends at CR LF, LF or a lone CR. It is trimmed of blanks
// (space, TAB, VT, FF; nothing else). A line that then starts with '[' and
// holds a ']' is a section header: the name is the text between the '[' and
// the last ']', trimmed; text after that ']' is ignored. Any other non-blank
// line is a key line: the key is the text before the first '=', the value the
// text after it, both trimmed. A line without '=' is a key without a value: it
// reads as missing, yet hides a later line of the same key. Names compare
// case-insensitively in ASCII only, and the requested names are trimmed too.
// A name or value ends at a NUL byte; the rest of that line is ignored. The
// lines before the first header form a section with the empty name, which
// hides every later "[]" section. Only the first section of a name and its
// first line of a key count. ';' starts no comment of its own: "; x=y" is the
// key "; x", which no ordinary request names. A value of two or more bytes
// whose first and last bytes are the same quote (" or ') is returned without
// them, and then a buffer one byte longer than the value gets one byte less
// than would fit: callers therefore treat a count of size - 2 as possibly cut.
// A value longer than the buffer is cut to size - 1 bytes. A missing file,
// section or key gives the default with its trailing spaces trimmed (its
// first byte always stays) and its quotes treated as a value's; an empty
// value is no missing value. Encoding: no BOM, the bytes as they are (UTF-8
// is the ANSI code page here); a UTF-8 BOM is skipped; a file with a UTF-16
// BOM (either order) is read as UTF-16 and reaches the caller as UTF-8.
// Nothing is cached: every call reads the file as it is now. The file is
// reached under the rules of reach_file.cpp, which say what is read; a file
// they refuse reads as missing, and nothing blocks.
//
// Writing changes only the bytes it must. An existing key gets the new value
// in place of its old one on its own line, keeping the key's spelling and the
// blanks around '='; a key without a value gets "=value". A new key goes on a
// line after the last non-blank line of its section; a missing section is
// appended at the end of the file as "[section]" and "key=value" lines; a
// missing file is created holding just those. A null value deletes the key's
// line. New lines end as the file's first line does (CR LF in a new file).
// Leading blanks of the value are not stored. A write whose value equals the
// stored one (trimmed, quotes kept), or that deletes a key that is not there,
// succeeds without touching the file. The file keeps its BOM and encoding.
// Refused (FALSE) rather than written: a line break in a name or value, and a
// key containing '=' or starting with '[', none of which would read back as
// written.
//
// Safety. A changed file is written to a temporary file in the same folder
// (replace_file.cpp), synced and renamed over the old one, so that a reader
// or a crash sees the old file or the new, never half of one (the folder is
// not synced: a crash may undo the last changes, but never mixes old and
// new). The new file keeps the old one's owner, group, mode, ACL and
// extended attributes, or the write fails. A new file gets 0666 & ~umask.
// The file is reached for writing under the rules of reach_file.cpp: links
// judged, nothing created through a link, a read-only or hard-linked file
// left alone, and the folder held (flock on the folder itself, so no lock
// file is left behind) for the read-modify-write, so that concurrent
// writers lose no update, with a bounded wait. A write fails when the
// folder is missing or takes no new file. A write that the disk or the
// process's file-size limit cuts short fails and leaves the old file; the
// limit's signal does not end the process. A process that holds the folder
// already, as an editor holding its file for a whole patch does (a lock of
// the file, files.cpp), does not wait for itself. A call that fails leaves
// the reason as the last error.
//
// Only what the components call is provided: reads and writes of one key of
// a named section. A null section or key (the listing of names, deleting a
// whole section) gives the default or FALSE.
#include <string.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_or_fail.h"
#include "last_error.h"
#include "reach_file.h"
#include "replace_file.h"
#include "utf8.h"
#include "win32.h"

namespace {

// ---- Text -----------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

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

ProfileText Decode(std::string_view bytes) {
  ProfileText file;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    file.encoding = Encoding::kUtf8Bom;
    file.text = bytes.substr(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE" ||
             bytes.substr(0, 2) == "\xFE\xFF") {
    bool big_endian = bytes[0] == '\xFE';
    file.encoding = big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le;
    std::string_view units = bytes.substr(2);
    if (units.size() % 2) file.odd_byte = units.substr(units.size() - 1);
    file.text = Utf16ToUtf8(units, big_endian);
  } else {
    file.text = bytes;
  }
  return file;
}

std::string Encode(const ProfileText& file) {
  switch (file.encoding) {
    case Encoding::kBytes:
      return file.text;
    case Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + file.text;
    case Encoding::kUtf16Le:
      return "\xFF\xFE" + Utf8ToUtf16(file.text, false) + file.odd_byte;
    case Encoding::kUtf16Be:
      return "\xFE\xFF" + Utf8ToUtf16(file.text, true) + file.odd_byte;
  }
  return file.text;
}

// ---- Lines and what they mean ---------------------------------------------

struct Line {
  size_t begin;  // first byte of the line
  size_t end;    // end of its text: its line end, or the end of the file
  size_t next;   // first byte after its line end
};

// The first CR or LF at or after pos, or npos. (find_first_of would look
// each byte up in the set with a call of its own; two searches for one byte
// each are many times faster.)
size_t FindLineEnd(std::string_view text, size_t pos) {
  if (pos >= text.size()) return std::string_view::npos;
  const char* start = text.data() + pos;
  const size_t rest = text.size() - pos;
  const void* lf = memchr(start, '\n', rest);
  const size_t before_lf =
      lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : rest;
  const void* cr = memchr(start, '\r', before_lf);
  if (cr) return pos + (static_cast<const char*>(cr) - start);
  return lf ? pos + before_lf : std::string_view::npos;
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = FindLineEnd(text, pos);
    if (end == std::string_view::npos) {
      lines.push_back({pos, text.size(), text.size()});
      break;
    }
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

// The line end that new lines get: the file's first one, CR LF in a file
// that has none.
std::string_view LineEndOf(std::string_view text) {
  size_t end = FindLineEnd(text, 0);
  if (end == std::string_view::npos) return "\r\n";
  if (text.substr(end, 2) == "\r\n") return "\r\n";
  return text.substr(end, 1);
}

struct Entry {
  enum Kind { kBlank, kHeader, kKey } kind = kBlank;
  std::string_view name;   // section or key name, up to a NUL
  bool has_value = false;  // a key line with '='
  size_t value_begin = 0;  // the value's bytes (offsets into the text),
  size_t value_end = 0;    // trimmed; for a key without '=' the end of the key
};

Entry ParseLine(std::string_view text, const Line& line) {
  Entry entry;
  const std::string_view whole = text.substr(line.begin, line.end - line.begin);
  const std::string_view content = Trim(whole);
  if (content.empty()) return entry;
  const size_t begin = line.begin + (content.data() - whole.data());
  const size_t end = begin + content.size();
  const size_t close = content.rfind(']');
  if (content.front() == '[' && close != std::string_view::npos) {
    entry.kind = Entry::kHeader;
    entry.name = UpToNul(Trim(content.substr(1, close - 1)));
    return entry;
  }
  entry.kind = Entry::kKey;
  const size_t equals = content.find('=');
  if (equals == std::string_view::npos) {
    entry.name = UpToNul(content);
    entry.value_begin = entry.value_end = end;
    return entry;
  }
  entry.name = UpToNul(Trim(content.substr(0, equals)));
  entry.has_value = true;
  // The content ends in a non-blank byte, so only the value's front needs
  // trimming.
  std::string_view value = TrimLeft(content.substr(equals + 1));
  entry.value_begin = end - value.size();
  entry.value_end = end;
  return entry;
}

std::string_view ValueOf(std::string_view text, const Entry& entry) {
  return UpToNul(
      text.substr(entry.value_begin, entry.value_end - entry.value_begin));
}

// Where a key of a section is, or where it would go.
struct Place {
  bool section_found = false;
  size_t insert_at = 0;  // after the section's last non-blank line
  bool insert_needs_line_end = false;  // that line is the last, unended one
  std::optional<Line> key_line;
  Entry key;
};

Place Find(std::string_view text, const std::vector<Line>& lines,
           std::string_view section, std::string_view key) {
  Place place;
  // The lines before the first header form a section of their own.
  bool inside = NamesEqual(section, "");
  place.section_found = inside;
  for (const Line& line : lines) {
    // Outside the section only a header matters, and a header starts with
    // '[': most lines of a large file are passed over at their first byte.
    if (!inside) {
      size_t first = line.begin;
      while (first < line.end && IsBlank(text[first])) ++first;
      if (first == line.end || text[first] != '[') continue;
    }
    const Entry entry = ParseLine(text, line);
    if (entry.kind == Entry::kBlank) continue;
    if (entry.kind == Entry::kHeader) {
      if (place.section_found) break;  // only the first copy counts
      inside = place.section_found = NamesEqual(section, entry.name);
    } else if (inside && !place.key_line && NamesEqual(key, entry.name)) {
      place.key_line = line;
      place.key = entry;
    }
    if (!inside) continue;
    // A new key goes after the section's last non-blank line or its header.
    place.insert_at = line.next;
    place.insert_needs_line_end = line.next == line.end;
  }
  return place;
}

// Applies a write to the text. False when the text stays as it is.
bool Edit(std::string& text, std::string_view section, std::string_view key,
          std::optional<std::string_view> value) {
  const std::vector<Line> lines = SplitLines(text);
  const Place place = Find(text, lines, section, key);
  if (!value) {
    if (!place.key_line) return false;
    text.erase(place.key_line->begin,
               place.key_line->next - place.key_line->begin);
    return true;
  }
  if (place.key_line) {
    const Entry& entry = place.key;
    if (!entry.has_value) {
      text.insert(entry.value_end, "=" + std::string(*value));
      return true;
    }
    if (ValueOf(text, entry) == *value) return false;
    text.replace(entry.value_begin, entry.value_end - entry.value_begin,
                 *value);
    return true;
  }
  const std::string eol(LineEndOf(text));
  const std::string key_line = std::string(key) + "=" + std::string(*value);
  if (place.section_found) {
    text.insert(place.insert_at,
                (place.insert_needs_line_end ? eol : "") + key_line + eol);
    return true;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += eol;
  text += "[" + std::string(section) + "]" + eol + key_line + eol;
  return true;
}

// Names and values that would not read back as written, or would break the
// file's lines, are not written.
bool Writable(std::string_view section, std::string_view key,
              std::optional<std::string_view> value) {
  auto breaks_line = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (breaks_line(section) || breaks_line(key)) return false;
  if (key.find('=') != std::string_view::npos) return false;
  if (!key.empty() && key.front() == '[') return false;
  return !value || !breaks_line(*value);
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
                  std::string_view key, std::optional<std::string_view> value) {
  win32::ReachedFile reached;
  if (!win32::ReachFile(file, win32::FileUse::kWrite, reached)) return false;
  std::string bytes;
  if (reached.file.ok() && !win32::ReadAll(reached, bytes)) return false;
  ProfileText text = Decode(bytes);
  if (!Edit(text.text, section, key, value)) return true;
  return win32::ReplaceFile(reached.folder.get(), reached.name, Encode(text),
                            reached.file.get(), reached.st);
}

// The value that file holds for section and key, if it holds one.
std::optional<std::string> StoredValue(LPCSTR section, LPCSTR key,
                                       LPCSTR file) {
  if (!section || !key || !file) return std::nullopt;
  const std::optional<std::string> bytes = ReadProfile(file);
  if (!bytes) return std::nullopt;
  const std::string text = Decode(*bytes).text;
  const Place place = Find(text, SplitLines(text), Trim(section), Trim(key));
  if (!place.key_line || !place.key.has_value) return std::nullopt;
  return std::string(ValueOf(text, place.key));
}

BOOL WriteValue(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !key || !file) return FALSE;
  std::optional<std::string_view> stored;
  if (value) stored = TrimLeft(value);
  if (!Writable(Trim(section), Trim(key), stored)) {
    return win32::Fail(win32::kWouldNotReadBack);
  }
  return WriteProfile(file, Trim(section), Trim(key), stored) ? TRUE : FALSE;
}

}  // namespace

// A read that runs out of memory gives the default, a write fails.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                               LPSTR buffer, DWORD size, LPCSTR file) {
  const std::optional<std::string> stored =
      win32::CallOrFail(std::optional<std::string>(),
                        [&] { return StoredValue(section, key, file); });
  return CopyOut(
      stored ? std::string_view(*stored) : DefaultValue(default_value), buffer,
      size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                LPCSTR file) {
  return win32::CallOrFail(
      FALSE, [&] { return WriteValue(section, key, value, file); });
}
