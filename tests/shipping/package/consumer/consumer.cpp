// A host of Pemrik built against an installed tree or the Windows
// development package and nothing else. It calls g_Pemrik's operations
// directly, through classes derived from CPemrik, and through the object
// bound by its exported name, and prints what it receives.
#include <stdio.h>
#include <string.h>

#include "Pemrik.h"

namespace {

// Every text in brackets: GetText and GetTextLine, which reach LoadText
// through the table, hand out the bracketed text.
struct BracketedTexts : CPemrik {
  int LoadText(UINT id, LPSTR buffer, int capacity) override {
    if (capacity < 1) return 0;
    char text[4096];
    int length = CPemrik::LoadText(id, text, sizeof text);
    return snprintf(buffer, capacity, "[%.*s]", length, text) >= capacity
               ? capacity - 1
               : length + 2;
  }
};

// Every resource is the title picture: LoadResourceData and
// CopyResourceData, which reach LocateResource through the table, follow.
struct OnlyThePicture : CPemrik {
  ResourceRef LocateResource(LPCSTR, LPCSTR) override {
    return CPemrik::LocateResource(MAKEINTRESOURCEA(110), RT_BITMAP);
  }
};

const char* ModuleName(HMODULE module) {
  if (module == nullptr) return "nowhere";
  return module == GetModuleHandleA("Pemrik.dll") ? "Pemrik" : "elsewhere";
}

void PrintResources(const char* caller, CPemrik0& pemrik) {
  ResourceRef dialog = pemrik.LocateResource(MAKEINTRESOURCEA(706), RT_DIALOG);
  printf("%s: dialog 706 found in %s, %lu bytes\n", caller,
         ModuleName(dialog.module),
         static_cast<unsigned long>(
             SizeofResource(dialog.module, dialog.resource)));
  HGLOBAL loaded = pemrik.LoadResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  const auto* bytes =
      static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  if (bytes != nullptr)
    printf("%s: dialog 706 loaded, starting %02x %02x %02x %02x\n", caller,
           bytes[0], bytes[1], bytes[2], bytes[3]);
  else
    printf("%s: dialog 706 not loaded\n", caller);
  HGLOBAL copy = pemrik.CopyResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  printf("%s: copy of dialog 706, %lu bytes\n", caller,
         static_cast<unsigned long>(GlobalSize(copy)));
  GlobalFree(copy);
}

void PrintTexts(const char* caller, CPemrik0& pemrik) {
  char buffer[256];
  int length = pemrik.LoadText(279, buffer, sizeof buffer);
  printf("%s: LoadText(279) %d \"%s\"\n", caller, length, buffer);
  printf("%s: GetText(128) \"%s\"\n", caller, pemrik.GetText(128));
  printf("%s: GetTextLine(20385, 2) \"%s\"\n", caller,
         pemrik.GetTextLine(20385, 2));
}

}  // namespace

int main() {
  // Linked, so g_Pemrik, fnPemrik and nPemrik are used as declared.
  printf("fnPemrik %d, nPemrik %d, g_Pemrik.m_nValue %d\n", fnPemrik(),
         nPemrik, g_Pemrik.m_nValue);
  const char* name = g_Pemrik.GetText(137);  // "Ostrel13d"
  printf("g_Pemrik: GetText(137) \"%s\"\n", name);
  printf("g_Pemrik: GetTextLine(20365, 1) \"%s\"\n",
         g_Pemrik.GetTextLine(20365, 1));
  char buffer[256];
  int length = g_Pemrik.LoadText(279, buffer, sizeof buffer);
  printf("g_Pemrik: LoadText(279) %d \"%s\"\n", length, buffer);
  PrintResources("g_Pemrik", g_Pemrik);
  HGLOBAL picture = g_Pemrik.CopyResourceData(MAKEINTRESOURCEA(110), RT_BITMAP);
  printf("g_Pemrik: picture of %lu bytes\n",
         static_cast<unsigned long>(GlobalSize(picture)));
  GlobalFree(picture);

  BracketedTexts bracketed;
  PrintTexts("bracketed", bracketed);
  printf("bracketed, called directly: GetText(4) \"%s\"\n",
         bracketed.GetText(4));
  OnlyThePicture only_the_picture;
  PrintResources("picture", only_the_picture);

  // Bound by name, as a host that loads Pemrik does.
  HMODULE module = LoadLibraryA("Pemrik.dll");  // libPemrik.so on Linux
  if (module == nullptr) {
    printf("Pemrik cannot be loaded\n");
    return 1;
  }
  auto* pemrik = reinterpret_cast<CPemrik0*>(
      reinterpret_cast<void*>(GetProcAddress(module, "g_Pemrik")));
  if (pemrik == nullptr) {
    printf("g_Pemrik is not exported\n");
    return 1;
  }
  // One object and one integer, whichever way the host reaches them.
  void* integer = reinterpret_cast<void*>(GetProcAddress(module, "nPemrik"));
  printf("by name: %s g_Pemrik, %s nPemrik\n",
         pemrik == &g_Pemrik ? "the same object as" : "another object than",
         integer == &nPemrik ? "the same integer as" : "another integer than");
  printf("%s\n", pemrik->GetText(128));
  printf("%s\n", pemrik->GetTextLine(20385, 2));
  PrintResources("by name", *pemrik);
  FreeLibrary(module);
  return 0;
}
