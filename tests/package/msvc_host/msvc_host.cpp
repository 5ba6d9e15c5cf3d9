// A host of Pemrik.dll built for the other C++ ABI of Windows (Microsoft's,
// here by clang for i686-pc-windows-msvc), as a host of that compiler uses
// it: it loads the DLL, binds g_Pemrik, fnPemrik and nPemrik by their
// exported names and calls the operations whose convention both ABIs share,
// printing one line for each. Built without a C runtime, so it formats its
// own output.
#include "Pemrik.h"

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
  do *--first = static_cast<char>('0' + rest % 10); while ((rest /= 10) != 0);
  if (number < 0) *--first = '-';
  Print(first);
}

// Bytes in hexadecimal, each after a space.
void PrintBytes(const void* data, DWORD count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (DWORD i = 0; i < count; ++i) {
    const char hex[] = {' ', "0123456789abcdef"[bytes[i] >> 4],
                        "0123456789abcdef"[bytes[i] & 15], '\0'};
    Print(hex);
  }
}

int Run() {
  HMODULE module = LoadLibraryA("Pemrik.dll");
  auto* pemrik = reinterpret_cast<CPemrik0*>(GetProcAddress(module, "g_Pemrik"));
  auto* fn = reinterpret_cast<int (*)()>(GetProcAddress(module, "_Z8fnPemrikv"));
  auto* integer = reinterpret_cast<int*>(GetProcAddress(module, "nPemrik"));
  if (pemrik == nullptr || fn == nullptr || integer == nullptr) {
    Print("Pemrik.dll or its exports cannot be bound\n");
    return 1;
  }
  Print("fnPemrik ");
  PrintNumber(fn());
  Print(", nPemrik ");
  PrintNumber(*integer);
  Print(", m_nValue ");
  PrintNumber(static_cast<CPemrik*>(pemrik)->m_nValue);
  Print("\n");

  char buffer[256];
  int length = pemrik->LoadText(279, buffer, sizeof buffer);
  Print("LoadText(279) ");
  PrintNumber(length);
  Print(" ");
  Print(buffer);
  Print("\nGetText(137) ");
  Print(pemrik->GetText(137));
  // Shift-JIS in the Japanese code page, written out as bytes.
  Print("\nGetTextLine(20385, 2)");
  const char* line = pemrik->GetTextLine(20385, 2);
  PrintBytes(line, Length(line));

  HGLOBAL loaded = pemrik->LoadResourceData(MAKEINTRESOURCEA(706), RT_DIALOG);
  Print("\nLoadResourceData(706) starts");
  if (loaded != nullptr) PrintBytes(LockResource(loaded), 4);
  HGLOBAL copy = pemrik->CopyResourceData(MAKEINTRESOURCEA(110), RT_BITMAP);
  Print("\nCopyResourceData(110) ");
  PrintNumber(static_cast<long>(GlobalSize(copy)));
  Print(" bytes\n");
  GlobalFree(copy);
  return 0;
}

}  // namespace

extern "C" void __cdecl Start() {
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  ExitProcess(static_cast<UINT>(Run()));
}
