/*
 * Redirects the executable's own calls to one imported function: the constructor finds that
 * function's slot in the executable's import address table, hands the current address back through
 * original and writes the replacement there; the destructor writes the saved address back. Only
 * this executable's table is changed, so other modules keep calling the function itself.
 */
#include "import_hook.h"

#include <string.h>

namespace {

// The executable's import address table entry of function from dll. An
// executable may list one library in several import descriptors.
void** FindImport(const char* dll, const char* function) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.Size == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
           base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    // Module names in import descriptors are compared without regard to case.
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
      continue;
    const DWORD lookup = entry->OriginalFirstThunk ? entry->OriginalFirstThunk
                                                   : entry->FirstThunk;
    // Names and slots advance together: the nth lookup entry names the function whose address sits
    // in the nth slot.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + lookup);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name to compare, so it is skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

void Store(void** slot, void* value) {
  DWORD protection;
  // The import table may be read-only; when its protection cannot be changed, the slot is left as
  // it was.
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

ImportHook::ImportHook(const char* dll, const char* function, void* replacement,
                       void** original)
    : slot_(FindImport(dll, function)) {
  // With no slot found, *original is not written and the destructor restores nothing.
  if (slot_ == nullptr) return;
  original_ = *slot_;
  *original = original_;
  Store(slot_, replacement);
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) Store(slot_, original_);
}
