// Modules of the Linux build: shared objects loaded with dlopen. A module
// handle is the dlopen handle; the executable's is dlopen(NULL)'s.
//
// Component code names libraries as on Windows ("Varsel.dll"); the file of
// such a library is the shared object that CMake builds for that target
// ("libVarsel.so"). A name with a '/' is a path to that file; a bare name is
// searched for the way dlopen searches, or, when the caller asks for the
// default directories only, in the executable's own folder.
//
// A module carries its resources as .res data under one exported symbol
// (see cmake/res_blob.S.in). The module functions own what is kept of a
// loaded module, so the index of those resources lives here and goes when
// the module is unloaded; resources.cpp reads the data.
#include "posix/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "posix/call_or_fail.h"
#include "posix/resources.h"
#include "win32.h"

namespace {

// ---- Names and files -------------------------------------------------------

// The variable of an exported name that is in use. An executable linked to
// a module keeps its own copy of each of the module's variables that it uses
// (a copy relocation), and the module's code then uses that copy too, as
// the first definition in the process's global scope; on Windows there is
// only the module's variable. So a module's variable that the global scope
// defines as a variable of the same size is taken from there.
// The symbol table entry of the variable at address, or null when no
// variable of a loaded object's dynamic symbols lies there.
const ElfW(Sym) * VariableAt(void* address) {
  Dl_info info;
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) return nullptr;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  // The type field lies in the same bits for 32- and 64-bit objects.
  return symbol != nullptr && ELF64_ST_TYPE(symbol->st_info) == STT_OBJECT
             ? symbol
             : nullptr;
}

void* VariableInUse(void* found, const char* name) {
  const ElfW(Sym)* symbol = VariableAt(found);
  if (symbol == nullptr) return found;
  void* first = dlsym(RTLD_DEFAULT, name);
  if (first == nullptr || first == found) return found;
  const ElfW(Sym)* first_symbol = VariableAt(first);
  return first_symbol != nullptr && first_symbol->st_size == symbol->st_size
             ? first
             : found;
}

// "dir/Name.dll" becomes "dir/libName.so"; other names stay as they are.
std::string SharedObjectName(const char* name) {
  std::string path = name;
  size_t slash = path.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t length = path.size() - base;
  if (length > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0)
    return path.substr(0, base) + "lib" + path.substr(base, length - 4) + ".so";
  return path;
}

bool IsBareName(const char* name) { return strchr(name, '/') == nullptr; }

// The folder of the running executable, with a trailing '/', or empty.
std::string ExecutableFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string folder(path, static_cast<size_t>(length));
  return folder.substr(0, folder.rfind('/') + 1);
}

struct LoadedSearch {
  const char* base_name;  // matched against the last part of each path
  std::string path;       // the path of the first match
};

// "libName.so" names the library whether it was loaded by that name or by a
// versioned one ("libName.so.13", its SONAME).
int MatchLoadedObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<LoadedSearch*>(data);
  const char* path = info->dlpi_name;
  if (path == nullptr || *path == '\0') return 0;  // the executable
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const size_t length = strlen(search->base_name);
  if (strncmp(base, search->base_name, length) != 0) return 0;
  if (base[length] != '\0' && base[length] != '.') return 0;
  search->path = path;
  return 1;
}

// ---- The resources each module carries ------------------------------------

constexpr char kResourceSymbol[] = "win32_module_resources";

void* HandleOf(HMODULE module) {
  return module != nullptr ? module : GetModuleHandleA(nullptr);
}

}  // namespace

// dlsym on a module's handle also searches what that module depends on (for
// the executable, every library it links), so the symbol found has to belong
// to the module asked.
bool win32::ModuleResourceData(HMODULE module, const BYTE** data,
                               size_t* size) {
  void* handle = HandleOf(module);
  void* symbol = dlsym(handle, kResourceSymbol);
  if (symbol == nullptr) return false;
  Dl_info info;
  void* entry_address = nullptr;
  if (!dladdr1(symbol, &info, &entry_address, RTLD_DL_SYMENT) ||
      entry_address == nullptr || info.dli_saddr != symbol)
    return false;
  const auto* entry = static_cast<const ElfW(Sym)*>(entry_address);
  struct link_map* owner = nullptr;
  struct link_map* asked = nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner),
               RTLD_DL_LINKMAP) ||
      dlinfo(handle, RTLD_DI_LINKMAP, &asked) != 0 || owner != asked)
    return false;
  *data = static_cast<const BYTE*>(symbol);
  *size = entry->st_size;
  return true;
}

namespace {

// Finding a module's data (dlsym, dladdr) and walking its records would make
// every resource lookup cost as much as the module has resources. So the
// first lookup in a module indexes its records once, and the module keeps
// that index until FreeLibrary lets it go.
//
// The indexes of the modules asked so far, by module handle. Readers find
// theirs without a lock: a slot's index is published before its handle. A
// slot is filled under the lock, once per module, and emptied only when its
// module has been unloaded, when no call may use that module any more (a
// module kept loaded by another reference keeps its index). Slots are never
// given back to the allocator except there, so what is indexed stays
// reachable and bounded by the number of slots.
struct CachedModule {
  std::atomic<void*> handle{nullptr};
  std::atomic<const win32::ResourceIndex*> index{nullptr};
  // The module's dynamic section: how the loaded objects show whether the
  // module is still there (a handle cannot be asked once it is gone).
  // Guarded by the lock.
  const void* dynamic = nullptr;
};

constexpr size_t kCachedModules = 64;
CachedModule g_cachedModules[kCachedModules];
std::atomic<size_t> g_slotsInUse{0};  // slots ever filled: the ones to look at

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

const win32::ResourceIndex* CachedIndex(void* handle) {
  const size_t in_use = g_slotsInUse.load(std::memory_order_acquire);
  for (size_t i = 0; i < in_use; ++i) {
    if (g_cachedModules[i].handle.load(std::memory_order_acquire) == handle)
      return g_cachedModules[i].index.load(std::memory_order_acquire);
  }
  return nullptr;
}

// Makes the index of a module that has none yet; one thread makes it while
// the others wait. Null only when every slot holds another module: the
// caller then walks the module's records itself.
__attribute__((noinline)) const win32::ResourceIndex* MakeIndex(HMODULE module,
                                                                void* handle) {
  std::lock_guard<std::mutex> lock(CacheMutex());
  if (const win32::ResourceIndex* index = CachedIndex(handle)) return index;
  const size_t in_use = g_slotsInUse.load(std::memory_order_relaxed);
  size_t slot = 0;
  while (slot < in_use && g_cachedModules[slot].handle.load(
                              std::memory_order_relaxed) != nullptr) {
    ++slot;
  }
  if (slot == kCachedModules) return nullptr;
  const BYTE* data = nullptr;
  size_t size = 0;
  if (!win32::ModuleResourceData(module, &data, &size)) {
    data = nullptr;
    size = 0;
  }
  auto* index = new win32::ResourceIndex(data, size);
  struct link_map* map = nullptr;
  g_cachedModules[slot].dynamic =
      dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_ld : nullptr;
  g_cachedModules[slot].index.store(index, std::memory_order_release);
  g_cachedModules[slot].handle.store(handle, std::memory_order_release);
  if (slot == in_use) g_slotsInUse.store(in_use + 1, std::memory_order_release);
  return index;
}

// Marks the slots whose module is among the loaded objects.
int MarkLoaded(struct dl_phdr_info* info, size_t, void* loaded) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const void* dynamic = reinterpret_cast<const void*>(
        info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    for (size_t slot = 0; slot < kCachedModules; ++slot) {
      if (g_cachedModules[slot].dynamic == dynamic)
        static_cast<bool*>(loaded)[slot] = true;
    }
  }
  return 0;
}

// Called by FreeLibrary once it has given back its reference: the indexes of
// the modules that are no longer loaded go (their data went with them, and
// another module may later be loaded under the same handle). That is the
// freed module once its last reference is gone, and any library that only it
// kept loaded.
void ForgetUnloadedModules() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  bool loaded[kCachedModules] = {};
  dl_iterate_phdr(MarkLoaded, loaded);
  const size_t in_use = g_slotsInUse.load(std::memory_order_relaxed);
  for (size_t i = 0; i < in_use; ++i) {
    CachedModule& slot = g_cachedModules[i];
    if (slot.handle.load(std::memory_order_relaxed) == nullptr ||
        slot.dynamic == nullptr || loaded[i])
      continue;
    slot.handle.store(nullptr, std::memory_order_release);
    slot.dynamic = nullptr;
    delete slot.index.exchange(nullptr, std::memory_order_acq_rel);
  }
}

}  // namespace

const win32::ResourceIndex* win32::ModuleResourceIndex(HMODULE module) {
  void* handle = HandleOf(module);
  if (const win32::ResourceIndex* index = CachedIndex(handle)) return index;
  return MakeIndex(module, handle);
}

// ---- The functions ---------------------------------------------------------

namespace {

HMODULE Load(const char* name) {
  return static_cast<HMODULE>(
      dlopen(SharedObjectName(name).c_str(), RTLD_NOW | RTLD_LOCAL));
}

// LOAD_LIBRARY_SEARCH_DEFAULT_DIRS keeps a bare name out of every folder but
// the executable's, so a library planted in the current directory or on the
// library path is never the one loaded. Other flags load as LoadLibraryA.
HMODULE LoadWith(const char* name, DWORD flags) {
  if (!(flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) || !IsBareName(name))
    return Load(name);
  std::string folder = ExecutableFolder();
  if (folder.empty()) return nullptr;
  std::string path = folder + SharedObjectName(name);
  return static_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

bool Free(HMODULE module) {
  const bool closed = dlclose(module) == 0;
  // What is kept of a module's resources goes with the module, not with a
  // reference: another may still be in use on another thread.
  ForgetUnloadedModules();
  return closed;
}

// A loaded module by name, without taking a reference to it, as on Windows.
// A bare name matches the last part of a loaded object's path.
HMODULE FindLoaded(const char* name) {
  std::string file = SharedObjectName(name);
  if (IsBareName(name)) {
    LoadedSearch search{file.c_str(), std::string()};
    if (!dl_iterate_phdr(MatchLoadedObject, &search)) return nullptr;
    file = search.path;
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The loader's own reference keeps the module; drop the one just taken.
  if (handle != nullptr) dlclose(handle);
  return static_cast<HMODULE>(handle);
}

}  // namespace

// Out of memory, each of these fails.
HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || *name == '\0') return nullptr;
  return win32::CallOrFail(HMODULE{}, [&] { return Load(name); });
}

HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) {
  if (name == nullptr || *name == '\0') return nullptr;
  return win32::CallOrFail(HMODULE{}, [&] { return LoadWith(name, flags); });
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  return win32::CallOrFail(false, [&] { return Free(module); });
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;  // no ordinals
  void* found = dlsym(HandleOf(module), name);
  if (found != nullptr) found = VariableInUse(found, name);
  return reinterpret_cast<FARPROC>(found);
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) {
    static void* const executable = dlopen(nullptr, RTLD_NOW);
    return static_cast<HMODULE>(executable);
  }
  return win32::CallOrFail(HMODULE{}, [&] { return FindLoaded(name); });
}
