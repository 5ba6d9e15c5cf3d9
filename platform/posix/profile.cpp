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
// A null section asks for the names of all sections: every header's but
// "[]"'s, duplicates too. A null key asks for the names of the keys of the
// first section of the name: those of its lines with '=' whose key does not
// start with ';', duplicates and an empty name too, in their spelling; the
// section's name is taken untrimmed, as the platform trims it for a key
// only. Each name ends in a NUL and the list in one more; a list that does
// not fit is cut to size - 2 bytes and ends in two NULs (so, as for a quoted
// value, the buffer must be two bytes longer than the count). No key to list,
// or a first name that is empty, gives the default; the list of sections is
// never the default. A null file name (win.ini on Windows) names no file.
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
// line. A null key deletes the first section of the name (untrimmed, as for
// a list): its header and every line up to the next header, comments and
// blank lines among them; the blank lines before its header belong to the
// section before and stay. New lines end as the file's first line does (CR
// LF in a new file). Leading blanks of the value are not stored. A write
// whose value equals the stored one (trimmed, quotes kept), or that deletes
// a key or section that is not there, succeeds without touching the file
// (and makes none). The file keeps its BOM and encoding. Refused (FALSE)
// rather than written: a line break in a name or value, and a key containing
// '=' or starting with '[', none of which would read back as written; a
// write without a section or file name.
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
// Lines are found in one pass and never gathered: reading and writing a file
// take a few times its size in memory, however many lines it holds.
#include <string.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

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

// ---- Lines and what they mean ---------------------------------------------

struct Line {
  size_t begin;  // first byte of the line
  size_t end;    // end of its text: its line end, or the end of the file
  size_t next;   // first byte after its line end
};

// The lines of a text, one after the other, from a line's first byte on.
// Each kind of line end is looked for again only once the lines have passed
// the one found last, so that every byte is searched once for a CR and once
// for an LF however the lines end: a file of lone CRs, searched for the LF
// that ends each line, would cost its length for every line. (Two searches
// for one byte each are many times faster than one for either byte.)
class Lines {
 public:
  explicit Lines(std::string_view text, size_t from = 0)
      : text_(text), pos_(from), cr_(Find('\r')), lf_(Find('\n')) {}

  bool Next(Line& line) {
    if (pos_ >= text_.size()) return false;
    if (cr_ < pos_) cr_ = Find('\r');
    if (lf_ < pos_) lf_ = Find('\n');
    const size_t end = cr_ < lf_ ? cr_ : lf_;
    size_t next = end;  // no line end: the text's end
    if (end < text_.size()) next = end + 1;
    if (end == cr_ && next == lf_ && lf_ < text_.size()) ++next;  // CR LF
    line = {pos_, end, next};
    pos_ = next;
    return true;
  }

 private:
  // The first c at or after pos_, or the end of the text.
  size_t Find(char c) const {
    if (pos_ >= text_.size()) return text_.size();
    if (text_[pos_] == c) return pos_;  // a blank line: no search
    const void* at = memchr(text_.data() + pos_, c, text_.size() - pos_);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text_.data())
              : text_.size();
  }

  std::string_view text_;
  size_t pos_;
  size_t cr_, lf_;  // the next CR and LF at or after where they were sought
};

// The line end that new lines get: the file's first one, CR LF in a file
// that has none.
std::string_view LineEndOf(std::string_view text) {
  Line first;
  if (!Lines(text).Next(first) || first.next == first.end) return "\r\n";
  return text.substr(first.end, first.next - first.end);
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

// Whether a line may be a header. Outside the section asked for only a
// header matters, and a header starts with '[': most lines of a large file
// are passed over at their first byte.
bool MayBeHeader(std::string_view text, const Line& line) {
  size_t first = line.begin;
  while (first < line.end && IsBlank(text[first])) ++first;
  return first < line.end && text[first] == '[';
}

std::string_view ValueOf(std::string_view text, const Entry& entry) {
  return UpToNul(
      text.substr(entry.value_begin, entry.value_end - entry.value_begin));
}

// Where the first section of a name lies, where a key of it is, and where a
// new key would go.
struct Place {
  bool section_found = false;
  size_t section_begin = 0;  // its header's first byte (0 before any header)
  size_t lines_begin = 0;    // the first byte after its header's line
  size_t section_end = 0;    // the next header's first byte, or the text's end
  size_t insert_at = 0;      // after the section's last non-blank line
  bool insert_needs_line_end = false;  // that line is the last, unended one
  std::optional<Line> key_line;
  Entry key;
};

Place Find(std::string_view text, std::string_view section,
           std::optional<std::string_view> key = std::nullopt) {
  Place place;
  // The lines before the first header form a section of their own.
  bool inside = NamesEqual(section, "");
  place.section_found = inside;
  Lines lines(text);
  for (Line line; lines.Next(line);) {
    if (line.end == line.begin) continue;  // blank
    if (!inside && !MayBeHeader(text, line)) continue;
    const Entry entry = ParseLine(text, line);
    if (entry.kind == Entry::kBlank) continue;
    if (entry.kind == Entry::kHeader) {
      if (place.section_found) {  // only the first copy counts
        place.section_end = line.begin;
        return place;
      }
      inside = place.section_found = NamesEqual(section, entry.name);
      place.section_begin = line.begin;
      place.lines_begin = line.next;
    } else if (inside && key && !place.key_line &&
               NamesEqual(*key, entry.name)) {
      place.key_line = line;
      place.key = entry;
    }
    if (!inside) continue;
    // A new key goes after the section's last non-blank line or its header.
    place.insert_at = line.next;
    place.insert_needs_line_end = line.next == line.end;
  }
  place.section_end = text.size();
  return place;
}

// Deletes the first section of the name: its header and every line up to
// the next header, blank lines and comments among them. The lines before
// the header belong to the section before, so the blank lines that parted
// it from the one deleted stay and now part it from the next.
bool DeleteSection(std::string& text, std::string_view section) {
  const Place place = Find(text, section);
  if (!place.section_found || place.section_begin == place.section_end) {
    return false;
  }
  text.erase(place.section_begin, place.section_end - place.section_begin);
  return true;
}

// Applies a write to the text: a key's value or its deletion, or without a
// key the deletion of the section. False when the text stays as it is.
bool Edit(std::string& text, std::string_view section,
          std::optional<std::string_view> key,
          std::optional<std::string_view> value) {
  if (!key) return DeleteSection(text, section);
  const Place place = Find(text, section, key);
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
  const std::string key_line = std::string(*key) + "=" + std::string(*value);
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

// ---- Lists of names -------------------------------------------------------

// The names of every section, each ended by a NUL: duplicates too, but not
// the lines before the first header nor a section without a name.
std::string SectionNames(std::string_view text) {
  std::string names;
  Lines lines(text);
  for (Line line; lines.Next(line);) {
    if (!MayBeHeader(text, line)) continue;
    const Entry entry = ParseLine(text, line);
    if (entry.kind != Entry::kHeader || entry.name.empty()) continue;
    names.append(entry.name).push_back('\0');
  }
  return names;
}

// The names of the keys of the first section of the name, each ended by a
// NUL, in their order and spelling: duplicates too, an empty name too, but
// not a line without '=' nor a comment.
std::string KeyNames(std::string_view text, std::string_view section) {
  std::string names;
  const Place place = Find(text, section);
  if (!place.section_found) return names;
  Lines lines(text.substr(0, place.section_end), place.lines_begin);
  for (Line line; lines.Next(line);) {
    const Entry entry = ParseLine(text, line);
    if (entry.kind != Entry::kKey || !entry.has_value) continue;
    if (!entry.name.empty() && entry.name.front() == ';') continue;
    names.append(entry.name).push_back('\0');
  }
  return names;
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
  if (!Edit(text.text, section, key, value)) return true;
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
  if (!section) return {true, text ? SectionNames(*text) : std::string()};
  if (!text) return {};
  if (!key) {
    // No key to list, or a list that would read as empty: the default.
    std::string names = KeyNames(*text, section);
    if (names.empty() || names.front() == '\0') return {};
    return {true, std::move(names)};
  }
  const Place place = Find(*text, Trim(section), Trim(key));
  if (!place.key_line || !place.key.has_value) return {};
  return {false, std::string(ValueOf(*text, place.key))};
}

BOOL WriteValue(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !file) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (!key) {
    // The section goes whatever the value; its name untrimmed, as a list's.
    return WriteProfile(file, section, std::nullopt, std::nullopt) ? TRUE
                                                                   : FALSE;
  }
  std::optional<std::string_view> stored;
  if (value) stored = TrimLeft(value);
  if (!Writable(Trim(section), Trim(key), stored)) {
    return win32::Fail(win32::kWouldNotReadBack);
  }
  return WriteProfile(file, Trim(section), Trim(key), stored) ? TRUE : FALSE;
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
