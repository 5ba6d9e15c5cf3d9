// Every function of the layer answers with its failure value when the
// process runs out of memory; no exception reaches the caller.
#include "posix/call_or_fail.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>
#include <string>

#include "scoped_temp_dir.h"
#include "win32.h"

namespace {

// thread_local keeps the failures to the thread that makes an OutOfMemory; allocations on other
// threads go on as usual.
thread_local bool g_allocationsFail = false;

// Makes every allocation of this thread fail while it lives.
class OutOfMemory {
 public:
  OutOfMemory() { g_allocationsFail = true; }
  ~OutOfMemory() { g_allocationsFail = false; }
  OutOfMemory(const OutOfMemory&) = delete;
  OutOfMemory& operator=(const OutOfMemory&) = delete;
};

// A zero size is raised to 1 so that malloc still returns a distinct non-null block, as operator
// new must; a failed malloc throws like an armed flag.
void* Allocate(size_t size) {
  if (g_allocationsFail) throw std::bad_alloc();
  if (void* memory = malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

// These replace the global forms for the whole test program, so every allocation inside the layer
// passes through Allocate. Each delete, the sized ones included, must free what malloc gave.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }

namespace {

TEST(OutOfMemory, TheProfileServiceReadsTheDefaultAndWritesNothing) {
  ScopedTempDir dir;
  const std::string ini = dir.Path("search.ini");
  WriteFileBytes(ini, "[S]\nk=stored\n");
  char buffer[32] = "";
  // It starts TRUE, so the later EXPECT_FALSE shows that the call itself returned FALSE.
  BOOL written = TRUE;
  {
    OutOfMemory out_of_memory;
    // 7 is the length of "default": the read falls back to the default as if the key were absent.
    EXPECT_EQ(7u, GetPrivateProfileStringA("S", "k", "default", buffer,
                                           sizeof buffer, ini.c_str()));
    written = WritePrivateProfileStringA("S", "k", "new", ini.c_str());
  }
  EXPECT_STREQ("default", buffer);
  EXPECT_FALSE(written);
  EXPECT_EQ("[S]\nk=stored\n", ReadFileBytes(ini));
  // Nothing is left broken: with memory, the same calls work.
  EXPECT_EQ(6u, GetPrivateProfileStringA("S", "k", "default", buffer,
                                         sizeof buffer, ini.c_str()));
  EXPECT_STREQ("stored", buffer);
}

TEST(OutOfMemory, PathsFilesAndTheRegistryFail) {
  ScopedTempDir dir;
  const std::string folder = dir.Path();
  const std::string ini = dir.Path("search.ini");
  WriteFileBytes(ini, "[S]\n");
  char buffer[4096];
  DWORD found, attributes;
  HANDLE file;
  // It starts null, so the later check catches any key the failing call hands back.
  HKEY key = nullptr;
  LONG opened;
  {
    OutOfMemory out_of_memory;
    found = SearchPathA(folder.c_str(), "search.ini", nullptr, sizeof buffer,
                        buffer, nullptr);
    attributes = GetFileAttributesA(ini.c_str());
    file = CreateFileA(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Fennagle", 0,
                           KEY_READ, &key);
  }
  EXPECT_EQ(0u, found);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, attributes);
  EXPECT_EQ(INVALID_HANDLE_VALUE, file);
  // The registry answers with its status rather than last error, and the status expected here is
  // ERROR_OUTOFMEMORY.
  EXPECT_EQ(ERROR_OUTOFMEMORY, opened);
  EXPECT_EQ(nullptr, key);
  // The same calls succeed once memory returns, so the failures left no state behind.
  EXPECT_NE(0u, SearchPathA(folder.c_str(), "search.ini", nullptr,
                            sizeof buffer, buffer, nullptr));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ini.c_str()));
}

TEST(OutOfMemory, ModulesAndResourcesFindNothing) {
  HMODULE loaded;
  {
    OutOfMemory out_of_memory;
    loaded = LoadLibraryExA("ResTest.dll", nullptr,
                            LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  EXPECT_EQ(nullptr, loaded);
  HMODULE module =
      LoadLibraryExA("ResTest.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  ASSERT_NE(nullptr, module);
  // "x" is there beforehand, so the empty result shows that the failed LoadStringA wrote an empty
  // string.
  char text[32] = "x";
  int length;
  HRSRC found;
  {
    // The module's resources are not indexed yet: the first lookup would
    // make the index.
    OutOfMemory out_of_memory;
    length = LoadStringA(module, 1, text, sizeof text);
    found = FindResourceA(module, "MODULEDATA", "TESTDATA");
  }
  EXPECT_EQ(0, length);
  EXPECT_STREQ("", text);
  EXPECT_EQ(nullptr, found);
  // 13 is the length of "module string": the index is built now, after the failed attempt.
  EXPECT_EQ(13, LoadStringA(module, 1, text, sizeof text));
  EXPECT_STREQ("module string", text);
  EXPECT_NE(nullptr, FindResourceA(module, "MODULEDATA", "TESTDATA"));
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
