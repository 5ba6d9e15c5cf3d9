// Resources of the Linux build. Each module carries the .res data that
// windres compiles from its resource script; modules.cpp finds a module's
// own data and keeps the index of it (see ResourceIndex) while the module is
// loaded, so every lookup after the first, string lookups included, is a
// probe of that index and allocates nothing. This file reads the data: the
// walk over its records, the index, and the resource functions.
//
// A resource handle (HRSRC) is the address of the resource's record in that
// data and stays valid while the module is loaded; loading a resource gives
// the address of its bytes.
#include "posix/resources.h"

#include <string.h>

#include <string>
#include <vector>

#include "posix/call_or_fail.h"
#include "posix/modules.h"
#include "posix/utf8.h"
#include "win32.h"

namespace {

using win32::DecodeUtf16;
using win32::EncodeUtf8;
using win32::Utf8Length;
constexpr auto kReplace = win32::LoneSurrogate::kReplace;

uint16_t Read16(const BYTE* at) {
  uint16_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

uint32_t Read32(const BYTE* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

size_t Align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

// A resource name or type: an integer, or a 16-bit text of length units
// (unaligned, little-endian as .res data and x86 store it).
struct ResourceId {
  bool is_number = false;
  WORD number = 0;
  const BYTE* text = nullptr;
  size_t length = 0;
};

char16_t AsciiUpper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit;
}

bool SameId(const ResourceId& a, const ResourceId& b) {
  if (a.is_number || b.is_number)
    return a.is_number && b.is_number && a.number == b.number;
  if (a.length != b.length) return false;
  for (size_t i = 0; i < a.length; ++i) {
    if (AsciiUpper(Read16(a.text + 2 * i)) !=
        AsciiUpper(Read16(b.text + 2 * i)))
      return false;
  }
  return true;
}

// What the caller asks for. "#123" is the integer 123, as on Windows; a
// "#" not followed by a number from 1 to 65535 names nothing.
bool QueryId(LPCWSTR value, ResourceId* id) {
  if (IS_INTRESOURCE(value)) {
    id->is_number = true;
    id->number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
    return true;
  }
  if (value[0] == u'#') {
    unsigned long number = 0;
    const WCHAR* digit = value + 1;
    for (; *digit >= u'0' && *digit <= u'9' && number <= 0xFFFF; ++digit)
      number = number * 10 + (*digit - u'0');
    if (digit == value + 1 || *digit != 0 || number == 0 || number > 0xFFFF)
      return false;
    id->is_number = true;
    id->number = static_cast<WORD>(number);
    return true;
  }
  size_t length = 0;
  while (value[length] != 0) ++length;
  id->text = reinterpret_cast<const BYTE*>(value);
  id->length = length;
  return true;
}

// Reads the type or name field at data[*offset, end) and moves past it.
bool ReadIdField(const BYTE* data, size_t end, size_t* offset, ResourceId* id) {
  size_t at = *offset;
  if (at > end || end - at < 2) return false;
  if (Read16(data + at) == 0xFFFF) {
    if (end - at < 4) return false;
    id->is_number = true;
    id->number = Read16(data + at + 2);
    *offset = at + 4;
    return true;
  }
  for (size_t unit = at; end - unit >= 2; unit += 2) {
    if (Read16(data + unit) == 0) {
      id->is_number = false;
      id->text = data + at;
      id->length = (unit - at) / 2;
      *offset = unit + 2;
      return true;
    }
  }
  return false;
}

struct Record {
  const BYTE* start;
  ResourceId type;
  ResourceId name;
  WORD language;
};

// Calls visit for every record; false as soon as one is not well-formed.
// Each record: data size and header size (32 bits each), type, name, padding
// to 4 bytes, 16 bytes of version, flags and language, then the data, padded
// to 4 bytes. Every length is checked against the end of the data.
template <typename Visit>
bool WalkRecords(const BYTE* data, size_t size, Visit visit) {
  size_t offset = 0;
  while (offset < size) {
    size_t remaining = size - offset;
    if (remaining < 8) return false;
    size_t data_size = Read32(data + offset);
    size_t header_size = Read32(data + offset + 4);
    if (header_size < 8 || header_size > remaining ||
        data_size > remaining - header_size)
      return false;
    size_t header_end = offset + header_size;
    size_t field = offset + 8;
    Record record{data + offset, {}, {}, 0};
    if (!ReadIdField(data, header_end, &field, &record.type) ||
        !ReadIdField(data, header_end, &field, &record.name))
      return false;
    field = Align4(field);
    if (field > header_end || header_end - field < 16) return false;
    record.language = Read16(data + field + 6);
    visit(record);
    offset = Align4(header_end + data_size);
  }
  return true;
}

bool IsNeutral(WORD language) { return (language & 0x3FF) == 0; }

size_t RecordDataSize(HRSRC resource) {
  return Read32(reinterpret_cast<const BYTE*>(resource));
}

// The language of a record that WalkRecords has accepted.
WORD LanguageOf(HRSRC resource) {
  const auto* start = reinterpret_cast<const BYTE*>(resource);
  const size_t header_end = Read32(start + 4);
  size_t field = 8;
  ResourceId id;
  ReadIdField(start, header_end, &field, &id);
  ReadIdField(start, header_end, &field, &id);
  return Read16(start + Align4(field) + 6);
}

const BYTE* RecordData(HRSRC resource) {
  auto* record = reinterpret_cast<const BYTE*>(resource);
  return record + Read32(record + 4);
}

HRSRC FindInModule(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (const win32::ResourceIndex* index = win32::ModuleResourceIndex(module))
    return index->Find(name, type);
  const BYTE* data;
  size_t size;
  if (!win32::ModuleResourceData(module, &data, &size)) return nullptr;
  return win32::FindResourceRecord(data, size, name, type);
}

// Writes the UTF-8 form of units[0, length) into buffer, whole characters
// only, at most capacity - 1 bytes, and terminates it. Returns the bytes
// written. An unpaired surrogate becomes U+FFFD.
int WriteUtf8(const BYTE* units, size_t length, LPSTR buffer, int capacity) {
  const auto unit_at = [units](size_t i) { return Read16(units + 2 * i); };
  char* out = buffer;
  char* const end = buffer + (capacity - 1);
  for (size_t i = 0; i < length;) {
    if (unit_at(i) < 0x80) {  // most text: one byte, written as it is
      if (out == end) break;
      *out++ = static_cast<char>(unit_at(i++));
      continue;
    }
    const char32_t c = DecodeUtf16(unit_at, length, &i, kReplace);
    // The length that EncodeUtf8 will write, checked first: never a cut
    // character.
    if (static_cast<ptrdiff_t>(Utf8Length(c)) > end - out) break;
    out += EncodeUtf8(c, out);
  }
  *out = '\0';
  return static_cast<int>(out - buffer);
}

// Entry id & 15 of a string block: each entry is a 16-bit length and that
// many UTF-16 units. 0 for an entry that the block does not hold whole.
int StringFromBlock(HRSRC block, UINT id, LPSTR buffer, int capacity) {
  if (block == nullptr) return 0;
  const WORD number = static_cast<WORD>(id);
  const BYTE* data = RecordData(block);
  size_t size = RecordDataSize(block);
  size_t at = 0;
  for (unsigned entry = 0;; ++entry) {
    if (size - at < 2) return 0;
    size_t length = Read16(data + at);
    at += 2;
    if (length > (size - at) / 2) return 0;
    if (entry == (number & 15u))
      return WriteUtf8(data + at, length, buffer, capacity);
    at += 2 * length;
  }
}

}  // namespace

namespace win32 {

HRSRC FindResourceRecord(const void* data, size_t size, LPCWSTR name,
                         LPCWSTR type) {
  ResourceId wanted_name, wanted_type;
  if (data == nullptr || name == nullptr || type == nullptr ||
      !QueryId(name, &wanted_name) || !QueryId(type, &wanted_type))
    return nullptr;
  bool have = false;
  Record found{};
  bool well_formed =
      WalkRecords(static_cast<const BYTE*>(data), size, [&](const Record& r) {
        // The first record of every .res file is an empty one of type 0.
        if (r.type.is_number && r.type.number == 0) return;
        if (!SameId(r.type, wanted_type) || !SameId(r.name, wanted_name))
          return;
        if (!have || (!IsNeutral(found.language) && IsNeutral(r.language))) {
          found = r;
          have = true;
        }
      });
  if (!well_formed || !have) return nullptr;
  return reinterpret_cast<HRSRC>(const_cast<BYTE*>(found.start));
}

// String id is entry id & 15 of string block (id >> 4) + 1.
int LoadStringFromData(const void* resources, size_t resources_size, UINT id,
                       LPSTR buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return 0;
  buffer[0] = '\0';
  WORD number = static_cast<WORD>(id);
  HRSRC block = FindResourceRecord(resources, resources_size,
                                   MAKEINTRESOURCEW((number >> 4) + 1),
                                   MAKEINTRESOURCEW(6));  // RT_STRING
  return StringFromBlock(block, id, buffer, capacity);
}

// Records whose type and name are both integers go into a hash table by
// (type, name), each key holding the record that a walk would choose (the
// neutral language, else the first); the few with a text type or name stay
// in a list in their order. Data that is not well-formed as a whole finds
// nothing, as the walk would.
ResourceIndex::ResourceIndex(const void* data, size_t size) {
  std::vector<Record> named;
  size_t numbered = 0;
  well_formed_ =
      data != nullptr &&
      WalkRecords(static_cast<const BYTE*>(data), size, [&](const Record& r) {
        if (r.type.is_number && r.type.number == 0) return;
        if (r.type.is_number && r.name.is_number)
          ++numbered;
        else
          named.push_back(r);
      });
  if (!well_formed_) return;
  // At most half full, so that a probe ends after a step or two.
  size_t slots = 16;
  shift_ = 60;
  while (slots < 2 * numbered) slots *= 2, --shift_;
  slots_.assign(slots, Slot{0, nullptr});
  mask_ = slots - 1;
  WalkRecords(static_cast<const BYTE*>(data), size, [&](const Record& r) {
    if (r.type.is_number && r.type.number == 0) return;
    if (!r.type.is_number || !r.name.is_number) return;
    const uint32_t key = KeyOf(r.type.number, r.name.number);
    size_t at = SlotOf(key);
    while (slots_[at].key != 0 && slots_[at].key != key)
      at = (at + 1) & (slots - 1);
    Slot& slot = slots_[at];
    auto* record = reinterpret_cast<HRSRC>(const_cast<BYTE*>(r.start));
    if (slot.key == 0) {
      slot = {key, record};
    } else if (!IsNeutral(LanguageOf(slot.record)) && IsNeutral(r.language)) {
      slot.record = record;
    }
  });
  for (const Record& r : named) {
    named_.push_back(reinterpret_cast<HRSRC>(const_cast<BYTE*>(r.start)));
  }
}

HRSRC ResourceIndex::FindNumbered(WORD name, WORD type) const {
  // Type 0 is never indexed, so key 0 marks an empty slot.
  const uint32_t key = KeyOf(type, name);
  if (key == 0 || slots_.empty()) return nullptr;
  for (size_t at = SlotOf(key);; at = (at + 1) & mask_) {
    if (slots_[at].key == key) return slots_[at].record;
    if (slots_[at].key == 0) return nullptr;
  }
}

HRSRC ResourceIndex::Find(LPCWSTR name, LPCWSTR type) const {
  if (IS_INTRESOURCE(name) && IS_INTRESOURCE(type)) {
    return FindNumbered(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)),
                        static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type)));
  }
  ResourceId wanted_name, wanted_type;
  if (!well_formed_ || name == nullptr || type == nullptr ||
      !QueryId(name, &wanted_name) || !QueryId(type, &wanted_type))
    return nullptr;
  if (wanted_type.is_number && wanted_name.is_number)
    return FindNumbered(wanted_name.number, wanted_type.number);
  HRSRC found = nullptr;
  for (HRSRC record : named_) {
    const auto* start = reinterpret_cast<const BYTE*>(record);
    size_t field = 8;
    const size_t header_end = Read32(start + 4);
    ResourceId type_id, name_id;
    ReadIdField(start, header_end, &field, &type_id);
    ReadIdField(start, header_end, &field, &name_id);
    if (!SameId(type_id, wanted_type) || !SameId(name_id, wanted_name))
      continue;
    if (found == nullptr ||
        (!IsNeutral(LanguageOf(found)) && IsNeutral(LanguageOf(record))))
      found = record;
  }
  return found;
}

int ResourceIndex::LoadString(UINT id, LPSTR buffer, int capacity) const {
  if (buffer == nullptr || capacity < 1) return 0;
  buffer[0] = '\0';
  const WORD number = static_cast<WORD>(id);
  return StringFromBlock(FindNumbered((number >> 4) + 1, 6),  // RT_STRING
                         id, buffer, capacity);
}

uint32_t ResourceIndex::KeyOf(WORD type, WORD name) {
  return static_cast<uint32_t>(type) << 16 | name;
}

size_t ResourceIndex::SlotOf(uint32_t key) const {
  // Fibonacci hashing: the top bits of the product spread consecutive ids
  // (string blocks are numbered in a row) evenly over the table.
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

}  // namespace win32

// Out of memory, each of these finds nothing.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (name == nullptr || type == nullptr) return nullptr;
  return win32::CallOrFail(HRSRC{},
                           [&] { return FindInModule(module, name, type); });
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) return nullptr;
  return win32::CallOrFail(HRSRC{}, [&] {
    std::u16string wide_name, wide_type;
    auto widen = [](LPCSTR value, std::u16string* text) {
      if (IS_INTRESOURCE(value)) return reinterpret_cast<LPCWSTR>(value);
      *text = win32::Utf16FromUtf8(value, kReplace);
      return static_cast<LPCWSTR>(text->c_str());
    };
    LPCWSTR name_w = widen(name, &wide_name);
    LPCWSTR type_w = widen(type, &wide_type);
    return FindInModule(module, name_w, type_w);
  });
}

namespace {

// A type or name as the enumeration callbacks receive it: an integer in
// the pointer, else a terminated copy of the text.
class IdText {
 public:
  explicit IdText(const ResourceId& id) : id_(id) {
    if (id.is_number) return;
    for (size_t i = 0; i < id.length; ++i) text_ += Read16(id.text + 2 * i);
  }
  LPWSTR get() {
    return id_.is_number ? MAKEINTRESOURCEW(id_.number) : text_.data();
  }
  const ResourceId& id() const { return id_; }

 private:
  ResourceId id_;
  std::u16string text_;
};

// The types (type_of is null) or the names of type_of that the module's
// records hold, each once, in the order of the records.
bool ListIds(HMODULE module, LPCWSTR type_of, std::vector<IdText>* ids) {
  const BYTE* data;
  size_t size;
  ResourceId wanted;
  if (!win32::ModuleResourceData(module, &data, &size) ||
      (type_of != nullptr && !QueryId(type_of, &wanted)))
    return false;
  return WalkRecords(data, size, [&](const Record& r) {
    if (r.type.is_number && r.type.number == 0) return;
    if (type_of != nullptr && !SameId(r.type, wanted)) return;
    const ResourceId& id = type_of != nullptr ? r.name : r.type;
    for (const IdText& seen : *ids) {
      if (SameId(seen.id(), id)) return;
    }
    ids->emplace_back(id);
  });
}

}  // namespace

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW visit,
                        LONG_PTR param) {
  std::vector<IdText> types;
  if (visit == nullptr ||
      !win32::CallOrFail(false,
                         [&] { return ListIds(module, nullptr, &types); }) ||
      types.empty())
    return FALSE;
  for (IdText& type : types) {
    if (!visit(module, type.get(), param)) return FALSE;
  }
  return TRUE;
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW visit,
                        LONG_PTR param) {
  std::vector<IdText> names;
  if (visit == nullptr || type == nullptr ||
      !win32::CallOrFail(false,
                         [&] { return ListIds(module, type, &names); }) ||
      names.empty())
    return FALSE;
  for (IdText& name : names) {
    if (!visit(module, type, name.get(), param)) return FALSE;
  }
  return TRUE;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (resource == nullptr) return nullptr;
  return const_cast<BYTE*>(RecordData(resource));
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (resource == nullptr) return 0;
  return static_cast<DWORD>(RecordDataSize(resource));
}

LPVOID LockResource(HGLOBAL loaded) { return loaded; }

// The string from the module's own .res data. A capacity below 1 or no
// buffer gives 0. (Windows answers a capacity of 0 with a read-only pointer to
// the string itself; nothing here asks for that.)
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return 0;
  buffer[0] = '\0';
  return win32::CallOrFail(0, [&] {
    if (const win32::ResourceIndex* index = win32::ModuleResourceIndex(module))
      return index->LoadString(id, buffer, capacity);
    const BYTE* data;
    size_t size;
    if (!win32::ModuleResourceData(module, &data, &size)) return 0;
    return win32::LoadStringFromData(data, size, id, buffer, capacity);
  });
}
