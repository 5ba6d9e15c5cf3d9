// The interface object and its resource and string operations.
#include "Pemrik.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "module_handles.h"
#include "resource_chain.h"

constinit CPemrik g_Pemrik;
int nPemrik = 0;

int fnPemrik() { return 42; }

namespace {

// The second attempt of LocateResource reads a name or type given through
// the 8-bit signature as 16-bit text. Only a pointer arrives, so an 8-bit
// name cannot be told from a 16-bit one for sure: a one-character 8-bit
// name at an even address is also how a 16-bit name starts, and reading it
// on up to a zero unit would run past its storage. So the text is never
// read on its own: it is compared, a byte at a time, with the types and
// names that the module holds, and each comparison stops at the first byte
// that differs. No more of it is read than the name it is compared with
// has. An 8-bit name is read past its terminator only where the module
// holds a name that begins with the name's bytes taken two at a time, and
// is longer: for a one-character name, a longer name that begins with that
// character ("#" and a number for a numbered one). Text at an odd address
// is no 16-bit text.
struct WideSearch {
  LPCSTR name;
  LPCSTR type;
  HRSRC found = nullptr;
};

// Whether text, read as 16-bit text (little-endian), names what own names,
// letter case aside as the loader compares names; a numbered own as "#" and
// its number.
bool ReadsAs(LPCSTR text, LPCWSTR own) {
  WCHAR number[8];
  if (IS_INTRESOURCE(own)) {
    char digits[8] = {};  // all of it is copied below
    snprintf(digits, sizeof digits, "#%u",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(own)));
    for (size_t i = 0; i < sizeof digits; ++i) number[i] = digits[i];
    own = number;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0;; ++i) {
    const unsigned low = own[i] & 0xFF, high = own[i] >> 8;
    const unsigned byte = bytes[2 * i];
    const bool letter =
        high == 0 && ((low | 0x20) >= 'a' && (low | 0x20) <= 'z');
    if (letter ? (byte | 0x20) != (low | 0x20) : byte != low) return false;
    if (bytes[2 * i + 1] != high) return false;
    if (own[i] == 0) return true;
  }
}

BOOL CALLBACK MatchName(HMODULE module, LPCWSTR type, LPWSTR name,
                        LONG_PTR param) {
  auto* search = reinterpret_cast<WideSearch*>(param);
  if (ReadsAs(search->name, name))
    search->found = FindResourceW(module, name, type);
  return search->found == nullptr;  // on until found
}

bool FindInType(HMODULE module, LPCWSTR type, WideSearch* search) {
  if (IS_INTRESOURCE(search->name)) {
    search->found =
        FindResourceW(module, reinterpret_cast<LPCWSTR>(search->name), type);
  } else {
    EnumResourceNamesW(module, type, MatchName,
                       reinterpret_cast<LONG_PTR>(search));
  }
  return search->found != nullptr;
}

BOOL CALLBACK MatchType(HMODULE module, LPWSTR type, LONG_PTR param) {
  auto* search = reinterpret_cast<WideSearch*>(param);
  return !ReadsAs(search->type, type) || !FindInType(module, type, search);
}

bool IsWideText(LPCSTR text) {
  return IS_INTRESOURCE(text) || reinterpret_cast<ULONG_PTR>(text) % 2 == 0;
}

// FindResourceW with name and type read as 16-bit text, as above.
HRSRC FindWide(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!IsWideText(name) || !IsWideText(type)) return nullptr;
  WideSearch search{name, type};
  if (IS_INTRESOURCE(type)) {
    FindInType(module, reinterpret_cast<LPCWSTR>(type), &search);
  } else {
    EnumResourceTypesW(module, MatchType, reinterpret_cast<LONG_PTR>(&search));
  }
  return search.found;
}

bool IsAddressTemplate(UINT id) { return id == 279 || id == 283 || id == 298; }

// Only from the host application's folder and the system folders: a bare
// name would also be searched for in the current directory, where anyone
// who can write to it could plant a library for the host to run.
HMODULE LoadLanguageModule() {
  return LoadLibraryExA("Varsel.dll", nullptr,
                        LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

// Formats address template id with the revision number: string 3 of the
// language module, else of the host module, at least 5, one more for the
// update script (283). The templates come from the edition module alone.
int FormatAddress(UINT id, LPSTR buffer, int capacity) {
  char revision_text[10] = "5";
  if (LoadStringA(g_hLanguageModule, 3, revision_text, sizeof revision_text) ==
      0)
    LoadStringA(g_hHostModule, 3, revision_text, sizeof revision_text);
  long revision = atol(revision_text);
  if (revision < 5) revision = 5;
  int number = static_cast<int>(id == 283 ? revision + 1 : revision);

  char address_template[256];
  LoadStringA(g_hEditionModule, id, address_template, sizeof address_template);
  int count = _snprintf_s(buffer, static_cast<size_t>(capacity), _TRUNCATE,
                          address_template, number);
  // Cut to capacity - 1 bytes: that is the length now in buffer.
  return count >= 0 ? count : static_cast<int>(strlen(buffer));
}

}  // namespace

ResourceRef LocateInModules(LPCSTR name, LPCSTR type) {
  const HMODULE modules[] = {g_hEditionModule, g_hHostModule};
  for (HMODULE module : modules) {
    if (HRSRC found = FindResourceA(module, name, type)) return {module, found};
    if (HRSRC found = FindWide(module, name, type)) return {module, found};
  }
  return {nullptr, nullptr};
}

HGLOBAL LoadFoundResource(ResourceRef found) {
  return LoadResource(found.module, found.resource);
}

HGLOBAL CopyFoundResource(ResourceRef found) {
  if (found.module == nullptr || found.resource == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(found.module, found.resource);
  DWORD size = SizeofResource(found.module, found.resource);
  if (loaded == nullptr || size == 0) return nullptr;
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) return nullptr;

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  void* data = GlobalLock(block);
  if (data == nullptr) {
    GlobalFree(block);  // never copy into a block we could not lock
    return nullptr;
  }
  memcpy(data, bytes, size);
  GlobalUnlock(block);
  return block;
}

ResourceRef CPemrik::LocateResource(LPCSTR name, LPCSTR type) {
  return LocateInModules(name, type);
}

HGLOBAL CPemrik::LoadResourceData(LPCSTR name, LPCSTR type) {
  return LoadFoundResource(LocateResource(name, type));
}

HGLOBAL CPemrik::CopyResourceData(LPCSTR name, LPCSTR type) {
  return CopyFoundResource(LocateResource(name, type));
}

int CPemrik::LoadText(UINT id, LPSTR buffer, int capacity) {
  // Not even the terminator fits: write nothing.
  if (buffer == nullptr || capacity < 1) return 0;
  if (g_hLanguageModule == nullptr) g_hLanguageModule = LoadLanguageModule();
  if (IsAddressTemplate(id)) return FormatAddress(id, buffer, capacity);

  // While the language module is missing, its null handle makes the first
  // lookup ask the host executable.
  int length = LoadStringA(g_hLanguageModule, id, buffer, capacity);
  if (length == 0) length = LoadStringA(g_hEditionModule, id, buffer, capacity);
  if (length == 0) length = LoadStringA(g_hHostModule, id, buffer, capacity);
  return length;
}
