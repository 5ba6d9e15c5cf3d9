// The reader of Wine's system.reg: the format and the parse of its lines.
// Every key line is parsed whole, by the one set of rules below; the value
// lines of a key that an open does not need are passed over unread.
//
// Wine keeps the machine's keys in memory and writes them out as text:
//
//   WINE REGISTRY Version 2
//   #arch=win64
//   [Software\\Wow6432Node\\Microsoft\\...] 1733912345
//   #time=1d9...
//   "InstallLocation"="C:\\x\\"
//   "Paths"=str(7):"C:\\a\0D:\\b\0"
//   "Data"=hex:01,02,ff
//
// Long hex data goes on in continuation lines after a trailing backslash.
#include "posix/system_reg.h"

#include <locale.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#include <wctype.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/line_reader.h"
#include "posix/utf8.h"

namespace win32::registry {

namespace {

// The registry holds keys at most 512 levels deep. The keys read are a tree
// whose every level is freed in a nested call, so a deeper key line (which
// no Wine writes) would run the stack out.
constexpr size_t kMaxDepth = 512;

// A line, or a value's line with its continuations, holds at most 16 MiB:
// Wine writes lines of a few hundred bytes (hex data goes on in lines of
// 80), and no value that the components read comes near it. A longer line
// is read through and stands as its first byte alone, which never parses:
// a key line so long drops its key with its values, a value line its value.
constexpr size_t kMaxLineBytes = 16 << 20;

// ---- Names -----------------------------------------------------------------

// Key and value names match case-insensitively, unit by unit in upper case,
// as the registry compares them.
char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  // glibc's C.UTF-8 locale carries Unicode's case mappings. Without it only
  // ASCII letters fold.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) return c;
  const wint_t upper = towupper_l(c, utf8);
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

}  // namespace

void Key::AddValue(std::u16string_view folded, DWORD type,
                   std::string_view data) {
  const auto append = [this](uint32_t number) {
    values_.append(reinterpret_cast<const char*>(&number), sizeof number);
  };
  append(static_cast<uint32_t>(folded.size()));
  values_.append(reinterpret_cast<const char*>(folded.data()),
                 folded.size() * sizeof(char16_t));
  append(type);
  append(static_cast<uint32_t>(data.size()));
  values_.append(data);
}

std::optional<Value> Key::FindValue(std::u16string_view folded) const {
  std::optional<Value> found;
  const auto number = [this](size_t& at) {
    uint32_t value;
    memcpy(&value, values_.data() + at, sizeof value);
    at += sizeof value;
    return value;
  };
  for (size_t at = 0; at < values_.size();) {
    const size_t name_units = number(at);
    const bool match = name_units == folded.size() &&
                       memcmp(values_.data() + at, folded.data(),
                              name_units * sizeof(char16_t)) == 0;
    at += name_units * sizeof(char16_t);
    const DWORD type = number(at);
    const size_t size = number(at);
    if (match) found = Value{type, values_.substr(at, size)};
    at += size;
  }
  return found;
}

std::u16string Fold(std::u16string text) {
  for (char16_t& c : text) c = FoldUnit(c);
  return text;
}

std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> components;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\') {
      if (i > start) {
        components.push_back(
            Fold(std::u16string(path.substr(start, i - start))));
      }
      start = i + 1;
    }
  }
  return components;
}

namespace {

// How many leading components of the key at path (folded components) are
// on the way to the key that steps name, or within it: all of them for a
// key on the way or within. A "Wow6432Node" before each component that is
// looked up in the 32-bit view is allowed for (whether one is taken is
// decided later, once the whole file is known). A key off the way can still
// show that a key on the way exists, as Software\Wow6432Node exists when
// only Software\Wow6432Node\Other is written.
size_t ComponentsOnTheWay(const std::vector<std::u16string>& path,
                          const std::vector<Step>& steps) {
  size_t j = 0;
  for (const Step& step : steps) {
    if (j == path.size()) return j;
    if (step.redirect && step.folded != kWow6432Node &&
        path[j] == kWow6432Node) {
      if (++j == path.size()) return j;
    }
    if (path[j] != step.folded) return j;
    ++j;
  }
  return path.size();
}

// ---- Reading system.reg ----------------------------------------------------

void SkipSpaces(std::string_view line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

bool OnlySpacesFrom(std::string_view line, size_t pos) {
  SkipSpaces(line, pos);
  return pos == line.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number of 1 to max_digits hex digits at line[pos]; false when there is
// none or more follow.
bool ParseHex(std::string_view line, size_t& pos, size_t max_digits,
              DWORD& value) {
  size_t digits = 0;
  value = 0;
  for (; pos < line.size() && HexDigit(line[pos]) >= 0; ++pos, ++digits) {
    if (digits == max_digits) return false;
    value = value << 4 | static_cast<DWORD>(HexDigit(line[pos]));
  }
  return digits > 0;
}

constexpr auto kReplace = win32::LoneSurrogate::kReplace;

// Decodes Wine's escaped text from line[pos] up to the first unescaped
// terminator and moves pos past it: \\\\ \\" \\[ \\] stand for themselves,
// \\a \\b \\e \\f \\n \\r \\t \\v for their control characters, \\ooo (up to
// 3 octal digits) and \\xhhhh (up to 4 hex digits) for one UTF-16 unit;
// other bytes are UTF-8. False when the line ends first. The text goes to
// out, unit by unit (out.Unit), except for runs of plain ASCII (out.Ascii),
// most of any file, which are their own UTF-16.
template <typename Out>
bool DecodeText(std::string_view line, size_t& pos, char terminator, Out& out) {
  static constexpr std::string_view kNamed = "abefnrtv";
  static constexpr char16_t kControls[] = {7,    8,    0x1B, 0x0C,
                                           0x0A, 0x0D, 9,    0x0B};
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == terminator) {
      ++pos;
      return true;
    }
    if (c != '\\' && static_cast<unsigned char>(c) < 0x80) {
      size_t end = pos + 1;
      while (end < line.size() && line[end] != '\\' &&
             line[end] != terminator &&
             static_cast<unsigned char>(line[end]) < 0x80) {
        ++end;
      }
      out.Ascii(line.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (c == '\\') {
      if (++pos == line.size()) return false;
      const char e = line[pos];
      unsigned unit = 0;
      if (const size_t named = kNamed.find(e);
          named != std::string_view::npos) {
        out.Unit(kControls[named]);
        ++pos;
        continue;
      }
      if (e >= '0' && e <= '7') {
        for (int digits = 0; digits < 3 && pos < line.size() &&
                             line[pos] >= '0' && line[pos] <= '7';
             ++digits, ++pos) {
          unit = unit * 8 + (line[pos] - '0');
        }
        out.Unit(static_cast<char16_t>(unit));
        continue;
      }
      if (e == 'x' && pos + 1 < line.size() && HexDigit(line[pos + 1]) >= 0) {
        ++pos;
        for (int digits = 0;
             digits < 4 && pos < line.size() && HexDigit(line[pos]) >= 0;
             ++digits, ++pos) {
          unit = unit * 16 + HexDigit(line[pos]);
        }
        out.Unit(static_cast<char16_t>(unit));
        continue;
      }
      // Any other character escaped stands for itself.
    }
    char16_t units[2];
    const size_t count =
        win32::EncodeUtf16(win32::DecodeUtf8(line, &pos, kReplace), units);
    for (size_t i = 0; i < count; ++i) out.Unit(units[i]);
  }
  return false;
}

// Decoded text as it is.
struct TextOut {
  std::u16string& text;
  void Unit(char16_t unit) { text += unit; }
  void Ascii(std::string_view run) { text.append(run.begin(), run.end()); }
};

// Decoded text as the folded components of a key path, separated by
// backslashes; empty ones are skipped. The strings of path are reused from
// line to line (a read parses hundreds of thousands), and no component
// past the deepest a key may have is kept.
struct KeyPathOut {
  std::vector<std::u16string>& path;
  size_t count = 0;
  bool in_component = false;
  bool too_deep = false;

  // The component that the text goes on in, or null past the deepest.
  std::u16string* Current() {
    if (!in_component) {
      in_component = true;
      too_deep = too_deep || count == kMaxDepth;
      if (too_deep) return nullptr;
      if (count == path.size()) path.emplace_back();
      path[count++].clear();
    }
    return too_deep ? nullptr : &path[count - 1];
  }
  void Unit(char16_t unit) {
    if (unit == u'\\') {
      in_component = false;
    } else if (std::u16string* component = Current()) {
      *component += FoldUnit(unit);
    }
  }
  void Ascii(std::string_view run) {
    std::u16string* component = Current();
    if (component == nullptr) return;
    const size_t at = component->size();
    component->resize(at + run.size());
    char16_t* units = component->data() + at;
    for (const char c : run) *units++ = FoldUnit(static_cast<char16_t>(c));
  }
};

// The folded components of a key line "[Software\\\\Wine] 1733912345" into
// path; false when the line is malformed or names a key deeper than any,
// which costs no more than its reading.
bool ParseKeyLine(std::string_view line, std::vector<std::u16string>& path) {
  size_t pos = 1;
  KeyPathOut out{path};
  if (!DecodeText(line, pos, ']', out) || out.too_deep) return false;
  path.resize(out.count);
  return true;
}

// The name of a value line, "name"= or @=, leaving pos at its data.
bool ParseValueName(std::string_view line, size_t& pos, std::u16string& name) {
  pos = 1;
  TextOut out{name};
  if (line[0] != '@' && !DecodeText(line, pos, '"', out)) return false;
  SkipSpaces(line, pos);
  if (pos == line.size() || line[pos] != '=') return false;
  ++pos;
  SkipSpaces(line, pos);
  return true;
}

// Whether the data at line[pos] is a list of hex bytes (hex: or hex(N):),
// which may go on over continuation lines.
bool IsHexData(std::string_view line, size_t pos) {
  return line.substr(pos, 4) == "hex:" || line.substr(pos, 4) == "hex(";
}

// Whether a line of hex bytes goes on in the next line: it ends with a
// backslash, which is removed.
bool TakeContinuation(std::string& line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  if (line.empty() || line.back() != '\\') return false;
  line.pop_back();
  return true;
}

void AppendUtf16Bytes(const std::u16string& text, std::string& out) {
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

// A string value, "text", of type (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ)
// from line[pos].
std::optional<Value> ParseString(std::string_view line, size_t pos,
                                 DWORD type) {
  // Wine writes a string value this way only when it ends with its NUL.
  std::u16string text;
  TextOut out{text};
  if (!DecodeText(line, ++pos, '"', out) || !OnlySpacesFrom(line, pos)) {
    return std::nullopt;
  }
  text += u'\0';
  Value value;
  value.type = type;
  AppendUtf16Bytes(text, value.data);
  return value;
}

// dword:hhhhhhhh, from line[pos] after "dword:".
std::optional<Value> ParseDword(std::string_view line, size_t pos) {
  DWORD number;
  if (!ParseHex(line, pos, 8, number) || !OnlySpacesFrom(line, pos)) {
    return std::nullopt;
  }
  Value value;
  value.type = REG_DWORD;
  for (int i = 0; i < 4; ++i) {
    value.data += static_cast<char>(number >> (8 * i) & 0xFF);
  }
  return value;
}

// hex:bytes or hex(N):bytes, from line[pos]: bytes of one or two hex digits
// separated by commas; a comma may end the list, as it does before a
// continuation.
std::optional<Value> ParseHexBytes(std::string_view line, size_t pos) {
  Value value;
  if (line.substr(pos, 4) == "hex:") {
    value.type = REG_BINARY;
    pos += 4;
  } else {
    pos += 4;  // "hex("
    if (!ParseHex(line, pos, 8, value.type) || line.substr(pos, 2) != "):") {
      return std::nullopt;
    }
    pos += 2;
  }
  for (;;) {
    SkipSpaces(line, pos);
    if (pos == line.size()) return value;
    DWORD byte;
    if (!ParseHex(line, pos, 2, byte)) return std::nullopt;
    value.data += static_cast<char>(byte);
    SkipSpaces(line, pos);
    if (pos == line.size()) return value;
    if (line[pos++] != ',') return std::nullopt;
  }
}

// The data of a value line, from line[pos]: "text", str(2):"text",
// str(7):"text", hex:bytes, hex(N):bytes, dword:hhhhhhhh.
std::optional<Value> ParseValueData(std::string_view line, size_t pos) {
  DWORD type = REG_SZ;
  if (line.substr(pos, 7) == "str(2):" || line.substr(pos, 7) == "str(7):") {
    type = line[pos + 4] - '0';
    pos += 7;
  }
  if (pos < line.size() && line[pos] == '"')
    return ParseString(line, pos, type);
  if (type != REG_SZ) return std::nullopt;
  if (line.substr(pos, 6) == "dword:") return ParseDword(line, pos + 6);
  if (IsHexData(line, pos)) return ParseHexBytes(line, pos);
  return std::nullopt;
}

// The key at the first count components of path, added with the keys on
// its way where they are missing.
std::shared_ptr<Key> AddKey(Key& root, const std::vector<std::u16string>& path,
                            size_t count) {
  Key* key = &root;
  std::shared_ptr<Key> added;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& name = path[i];
    std::shared_ptr<Key>& child = key->children[name];
    if (!child) child = std::make_shared<Key>();
    added = child;
    key = child.get();
  }
  return added;
}

// A read of system.reg for an open of steps, line by line.
class HiveReader {
 public:
  HiveReader(LineReader& reader, const std::vector<Step>& steps)
      : reader_(reader), steps_(steps) {}

  std::optional<Hive> Read() {
    std::string line;
    if (!reader_.Next(&line) || line != "WINE REGISTRY Version 2") {
      return std::nullopt;
    }
    for (int first; (first = reader_.Peek()) >= 0;) {
      // Values and marks are read for the keys kept (a key on the way may
      // turn out to be a link, its mark before its values or after them),
      // and marks for the header; every other line but key lines is passed
      // over unread.
      const bool wanted = first == '[' ||
                          (first == '#' && (in_header_ || key_)) ||
                          (key_ && (first == '"' || first == '@'));
      if (!reader_.Next(wanted ? &line : nullptr)) break;
      if (!wanted) continue;
      if (first == '[') {
        KeyLine(line);
      } else if (first == '#') {
        MarkLine(line);
      } else {
        ValueLine(line);
      }
    }
    if (reader_.failed()) return std::nullopt;
    return std::move(hive_);
  }

 private:
  // Starts the key of a key line: kept, with its values, when it is on the
  // way or within the opened key; else only its part on the way is added.
  void KeyLine(const std::string& line) {
    in_header_ = false;
    key_ = nullptr;
    if (!ParseKeyLine(line, path_)) return;
    const size_t kept = ComponentsOnTheWay(path_, steps_);
    if (kept < path_.size()) {
      if (kept > 0) AddKey(*hive_.root, path_, kept);
      return;
    }
    key_ = path_.empty() ? hive_.root : AddKey(*hive_.root, path_, kept);
  }

  void MarkLine(const std::string& line) {
    if (in_header_ && line == "#arch=win64") hive_.win64 = true;
    if (in_header_ && line == "#arch=win32") hive_.win64 = false;
    if (key_ && line == "#link") key_->link = true;
  }

  // A value of the key kept, with its continuation lines.
  void ValueLine(std::string& line) {
    std::u16string name;
    size_t pos;
    if (!ParseValueName(line, pos, name)) return;
    if (IsHexData(line, pos)) {
      std::string more;
      while (TakeContinuation(line)) {
        // A key line is never the rest of a value: the value is cut short
        // there, and the line starts its key, as every line that starts
        // with '[' does.
        if (reader_.Peek() == '[' || !reader_.Next(&more) ||
            line.size() + more.size() > kMaxLineBytes) {
          return;  // the value ends unfinished, or is too long
        }
        line += more;
      }
    }
    if (auto value = ParseValueData(line, pos)) {
      key_->AddValue(Fold(std::move(name)), value->type, value->data);
    }
  }

  LineReader& reader_;
  const std::vector<Step>& steps_;
  Hive hive_;
  bool in_header_ = true;
  std::shared_ptr<Key> key_;  // the key that the lines belong to, if kept
  std::vector<std::u16string> path_;  // the last key line's components
};

}  // namespace

std::optional<Hive> LoadHive(int fd, const std::vector<Step>& steps) {
  if (lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  auto reader =
      std::make_unique<LineReader>(fd, kMaxLineBytes, kMaxSystemRegBytes);
  return HiveReader(*reader, steps).Read();
}

}  // namespace win32::registry
