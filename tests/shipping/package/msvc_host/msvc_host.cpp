// A host of Pemrik.dll built for Microsoft's C++ ABI (clang for
// *-pc-windows-msvc, as cl.exe builds it) from the Windows development
// package alone. It uses the module as a host of GCC's ABI does
// (tests/shipping/package/consumer): it links to the exports and calls each
// operation of g_Pemrik directly; constructs, copies, moves and assigns
// CPemrik objects of its own, local and on the heap; derives classes that
// replace an operation, which the operations that reach it follow; binds
// the object by its exported name and calls all six operations through a
// CPemrik0 pointer; and asks the runtime for the objects' types (typeid,
// dynamic_cast). It prints one line for each result. Built without a C
// runtime, so it formats its own output and allocates from the process
// heap.
#include "Pemrik.h"
#include "runtime.h"

// Every text in brackets: GetText and GetTextLine, which reach LoadText
// through the table, hand out the bracketed text.
struct BracketedTexts : CPemrik {
  int LoadText(UINT id, LPSTR buffer, int capacity) override {
    if (capacity < 3) return 0;
    int length = CPemrik::LoadText(id, buffer + 1, capacity - 2);
    buffer[0] = '[';
    buffer[length + 1] = ']';
    buffer[length + 2] = '\0';
    return length + 2;
  }
};

// Every resource is the title picture: LoadResourceData and
// CopyResourceData, which reach LocateResource through the table, follow.
struct OnlyThePicture : CPemrik {
  ResourceRef LocateResource(LPCSTR, LPCSTR) override {
    return CPemrik::LocateResource(MAKEINTRESOURCEA(110), RT_BITMAP);
  }
};

TypeNameList g_type_names;
// Nothing calls through it: type_info's one virtual member is its
// destructor, and no type_info is destroyed.
const void* const type_info_table[1] = {};

void* operator new(decltype(sizeof 0) size) {
  return HeapAlloc(GetProcessHeap(), 0, size);
}
void operator delete(void* block) noexcept {
  HeapFree(GetProcessHeap(), 0, block);
}
void operator delete(void* block, decltype(sizeof 0)) noexcept {
  HeapFree(GetProcessHeap(), 0, block);
}

namespace {

HANDLE output;

DWORD Length(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

void Print(const char* text) {
  DWORD written;
  WriteFile(output, text, Length(text), &written, nullptr);
}

void PrintNumber(long number) {
  char digits[16];
  char* first = digits + sizeof digits;
  *--first = '\0';
  unsigned long rest = number < 0 ? 0ul - number : number;
  do *--first = static_cast<char>('0' + rest % 10);
  while ((rest /= 10) != 0);
  if (number < 0) *--first = '-';
  Print(first);
}

// Text in the ASCII range as it is, other bytes as \xNN (Shift-JIS in the
// Japanese code page).
void PrintText(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    const char shown[] = {'\\', 'x', "0123456789abcdef"[byte >> 4],
                          "0123456789abcdef"[byte & 15], '\0'};
    const char plain[] = {*c, '\0'};
    Print(byte < 0x80 ? plain : shown);
  }
}

// What the six operations gave, called directly or through the table.
struct Results {
  ResourceRef found;
  HGLOBAL loaded;
  HGLOBAL copy;
  int length;
  char buffer[128];
  const char* text;
  const char* line;
};

// Each operation called as CPemrik's exported member, not through the
// object's table.
Results CallDirectly(CPemrik& pemrik) {
  Results results;
  results.found =
      pemrik.CPemrik::LocateResource(MAKEINTRESOURCEA(706), RT_DIALOG);
  results.loaded =
      pemrik.CPemrik::LoadResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  results.copy =
      pemrik.CPemrik::CopyResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  results.length =
      pemrik.CPemrik::LoadText(279, results.buffer, sizeof results.buffer);
  results.text = pemrik.CPemrik::GetText(128);
  results.line = pemrik.CPemrik::GetTextLine(20385, 2);
  return results;
}

// Each operation called through the object's table, as a host that binds
// the object by name calls it.
Results CallThroughTable(CPemrik0& pemrik) {
  Results results;
  results.found = pemrik.LocateResource(MAKEINTRESOURCEA(706), RT_DIALOG);
  results.loaded = pemrik.LoadResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  results.copy = pemrik.CopyResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  results.length = pemrik.LoadText(279, results.buffer, sizeof results.buffer);
  results.text = pemrik.GetText(128);
  results.line = pemrik.GetTextLine(20385, 2);
  return results;
}

const char* ModuleName(HMODULE module) {
  if (module == nullptr) return "nowhere";
  return module == GetModuleHandleA("Pemrik.dll") ? "Pemrik" : "elsewhere";
}

void PrintResults(const char* caller, const Results& results) {
  Print(caller);
  Print(": LocateResource(706) in ");
  Print(ModuleName(results.found.module));
  Print(", ");
  PrintNumber(static_cast<long>(
      SizeofResource(results.found.module, results.found.resource)));
  Print(" bytes; LoadResourceData(706) starts");
  const auto* bytes = static_cast<const unsigned char*>(
      results.loaded ? LockResource(results.loaded) : nullptr);
  for (int i = 0; bytes != nullptr && i < 4; ++i) {
    const char hex[] = {' ', "0123456789abcdef"[bytes[i] >> 4],
                        "0123456789abcdef"[bytes[i] & 15], '\0'};
    Print(hex);
  }
  Print("; CopyResourceData(706) ");
  PrintNumber(static_cast<long>(GlobalSize(results.copy)));
  GlobalFree(results.copy);
  Print(" bytes\n");
  Print(caller);
  Print(": LoadText(279) ");
  PrintNumber(results.length);
  Print(" ");
  PrintText(results.buffer);
  Print("\n");
  Print(caller);
  Print(": GetText(128) ");
  PrintText(results.text);
  Print(", GetTextLine(20385, 2) ");
  PrintText(results.line);
  Print("\n");
}

// The integer, and whether the object holds the module's table (as bound
// by its exported name) or another (a derived class's).
void PrintObject(const char* name, const CPemrik& pemrik, const void* table) {
  Print(name);
  Print(": m_nValue ");
  PrintNumber(pemrik.m_nValue);
  Print(*reinterpret_cast<const void* const*>(&pemrik) == table
            ? ", the module's table\n"
            : ", a table of its own\n");
}

// A pointer that the compiler cannot follow, so that typeid and
// dynamic_cast ask the runtime, which reads the object's type information.
[[gnu::noinline]] CPemrik0* Opaque(CPemrik0* pemrik) {
  asm volatile("" : "+r"(pemrik));
  return pemrik;
}

void PrintTypes(const char* caller, CPemrik0* pemrik) {
  Print(caller);
  Print(": typeid ");
  Print(typeid(*pemrik).name());
  Print(typeid(*pemrik) == typeid(CPemrik) ? ", is CPemrik" : ", not CPemrik");
  Print(dynamic_cast<CPemrik*>(pemrik) == pemrik ? ", a CPemrik"
                                                 : ", no CPemrik");
  Print(dynamic_cast<OnlyThePicture*>(pemrik) != nullptr
            ? ", an OnlyThePicture"
            : ", no OnlyThePicture");
  Print(dynamic_cast<BracketedTexts*>(pemrik) != nullptr
            ? ", a BracketedTexts\n"
            : ", no BracketedTexts\n");
}

const char* Same(const void* a, const void* b) {
  return a == b ? "the same" : "another";
}

int Run() {
  // Linked: g_Pemrik, fnPemrik and nPemrik as declared.
  Print("fnPemrik ");
  PrintNumber(fnPemrik());
  Print(", nPemrik ");
  PrintNumber(nPemrik);
  Print(", g_Pemrik.m_nValue ");
  PrintNumber(g_Pemrik.m_nValue);
  Print("\n");
  PrintResults("g_Pemrik, directly", CallDirectly(g_Pemrik));

  // Bound by name, as a host that loads the module does.
  HMODULE module = LoadLibraryA("Pemrik.dll");
  auto bind = [module](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  };
  auto* pemrik = static_cast<CPemrik0*>(bind("?g_Pemrik@@3UCPemrik@@A"));
  const void* table = bind("??_7CPemrik@@6B@");
  if (pemrik == nullptr || table == nullptr) {
    Print("Pemrik.dll or its exports cannot be bound\n");
    return 1;
  }
  Print("by name: ");
  Print(Same(pemrik, &g_Pemrik));
  Print(" object as g_Pemrik; ");
  Print(Same(bind("?nPemrik@@3HA"), &nPemrik));
  Print(" integer as nPemrik and ");
  Print(Same(bind("nPemrik"), &nPemrik));
  Print(" as GCC's; ");
  Print(Same(bind("?fnPemrik@@YAHXZ"), bind("_Z8fnPemrikv")));
  Print(" function as GCC's; ");
  Print(Same(bind("g_Pemrik"), pemrik));
  Print(" object than GCC's\n");
  PrintObject("by name", *static_cast<CPemrik*>(pemrik), table);
  PrintResults("by name", CallThroughTable(*pemrik));

  // GCC's object hands its texts out of the same ring: the next text
  // follows the last one.
  auto* gcc_object = static_cast<CPemrik0*>(bind("g_Pemrik"));
  const char* last = pemrik->GetText(137);
  const char* next = gcc_object->GetText(4);
  Print(next == last + Length(last) + 1 ? "GCC's object: the same ring\n"
                                        : "GCC's object: another ring\n");

  // Objects of the host's own.
  CPemrik local;
  PrintObject("local", local, table);
  PrintResults("local", CallThroughTable(*Opaque(&local)));
  local.m_nValue = 7;
  CPemrik copy(local);
  PrintObject("copy", copy, table);
  CPemrik moved(static_cast<CPemrik&&>(copy));
  PrintObject("moved", moved, table);
  CPemrik assigned;
  assigned = local;
  PrintObject("assigned", assigned, table);
  assigned.m_nValue = 8;
  moved = static_cast<CPemrik&&>(assigned);
  PrintObject("move-assigned", moved, table);
  CPemrik* heap = new CPemrik;
  PrintObject("heap", *heap, table);
  PrintResults("heap", CallThroughTable(*Opaque(heap)));
  delete heap;
  heap = new CPemrik(local);
  PrintObject("heap copy", *heap, table);
  delete heap;

  // Derived classes, called through their tables and directly.
  BracketedTexts bracketed;
  PrintObject("bracketed", bracketed, table);
  PrintResults("bracketed", CallThroughTable(*Opaque(&bracketed)));
  PrintResults("bracketed, directly", CallDirectly(bracketed));
  OnlyThePicture picture;
  static_cast<CPemrik&>(picture) = local;  // the integer, not the table
  PrintObject("picture", picture, table);
  PrintResults("picture", CallThroughTable(*Opaque(&picture)));
  PrintResults("picture, directly", CallDirectly(picture));

  // Type information: the module's object's is the module's, a derived
  // object's the host's, with the module's CPemrik as its base.
  PrintTypes("by name", pemrik);
  PrintTypes("g_Pemrik", Opaque(&g_Pemrik));
  PrintTypes("local", Opaque(&local));
  PrintTypes("picture", Opaque(&picture));
  PrintTypes("bracketed", Opaque(&bracketed));
  return 0;
}

}  // namespace

extern "C" void __cdecl Start() {
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  ExitProcess(static_cast<UINT>(Run()));
}
