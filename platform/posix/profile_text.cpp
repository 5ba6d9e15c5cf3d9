// The text of a profile (INI) file: what its lines mean, where a section or
// a key lies, what a write changes, and the lists of names. profile.cpp
// reaches the file, turns its bytes into this text and back, and hands out
// what is found here.
//
// A line ends at CR LF, LF or a lone CR. It is trimmed of blanks (space,
// TAB, VT, FF; nothing else). A line that then starts with '[' and holds a
// ']' is a section header: the name is the text between the '[' and the last
// ']', trimmed; text after that ']' is ignored. Any other non-blank line is a
// key line: the key is the text before the first '=', the value the text
// after it, both trimmed. A line without '=' is a key without a value: it
// reads as missing, yet hides a later line of the same key. Names compare
// case-insensitively in ASCII only. A name or value ends at a NUL byte; the
// rest of that line is ignored. The lines before the first header form a
// section with the empty name, which hides every later "[]" section. Only
// the first section of a name and its first line of a key count. ';' starts
// no comment of its own: "; x=y" is the key "; x", which no ordinary request
// names.
//
// The list of sections holds every header's name but "[]"'s, duplicates
// too. The list of a section's keys holds those of its lines with '=' whose
// key does not start with ';', duplicates and an empty name too, in their
// spelling.
//
// A write changes only the bytes it must. An existing key gets the new
// value in place of its old one on its own line, keeping the key's spelling
// and the blanks around '='; a key without a value gets "=value". A new key
// goes on a line after the last non-blank line of its section; a missing
// section is appended at the end as "[section]" and "key=value" lines. A
// deleted key loses its line. A deleted section loses its header and every
// line up to the next header, comments and blank lines among them; the
// blank lines before its header belong to the section before and stay. New
// lines end as the text's first line does (CR LF in a text without one).
//
// Lines are found in one pass and never gathered: a text of any number of
// lines takes no memory beyond its own.
#include "posix/profile_text.h"

#include <string.h>

#include <optional>
#include <string>
#include <string_view>

namespace win32 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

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

}  // namespace

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> FindValue(std::string_view text,
                                          std::string_view section,
                                          std::string_view key) {
  const Place place = Find(text, section, key);
  if (!place.key_line || !place.key.has_value) return std::nullopt;
  return ValueOf(text, place.key);
}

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

bool ReadsBack(std::string_view section, std::string_view key,
               std::optional<std::string_view> value) {
  auto breaks_line = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (breaks_line(section) || breaks_line(key)) return false;
  if (key.find('=') != std::string_view::npos) return false;
  if (!key.empty() && key.front() == '[') return false;
  return !value || !breaks_line(*value);
}

}  // namespace win32
