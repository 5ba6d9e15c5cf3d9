// CPemrik for hosts built with Microsoft's compiler (cl.exe, clang-cl, clang
// for *-pc-windows-msvc), in the same DLL as GCC's.
//
// Such a host follows Microsoft's C++ ABI, and GCC's object does not serve
// it: the host asks for its own compiler's names; it reads the class's type
// information from the word before the table, where GCC keeps its own; and
// it calls the one member that returns a class, LocateResource, with the
// address of the result as a hidden argument after `this`, where GCC's
// member returns the result in EDX:EAX (i686) or takes its address before
// `this` (x86_64). So the module exports a second object for such hosts,
// ?g_Pemrik@@3UCPemrik@@A, whose table and type information (msvc_abi.S)
// are laid out Microsoft's way, and CPemrik's members, constructors,
// assignments and table under Microsoft's names (msvc_abi_i686.def,
// msvc_abi_x86_64.def). Both objects hold the integer 4 and share all of
// the module's state: the language module, the ring of text and nPemrik.
//
// Every other member passes its arguments and result the same way in both
// ABIs: `this` in ECX and the callee pops the rest (i686), `this` in RCX
// (x86_64). So slots 3 to 5 of that table are CPemrik's own LoadText,
// GetText and GetTextLine, which reach each other through whichever table
// their object has; and slots 0 to 2 are the members below, which GCC
// compiles in that convention as they return no class.
#include "Pemrik.h"
#include "resource_chain.h"

// Microsoft's table of CPemrik, from its slot 0 (msvc_abi.S).
extern "C" const void* const msvc_cpemrik_table[];

// An object of Microsoft's CPemrik as GCC sees it: its first word is the
// table above (never this class's own), then the integer. Its virtual
// members are the table's first three slots, so a call to LocateResource
// goes through the object's table in Microsoft's convention and reaches a
// host's replacement.
struct MsvcCPemrik {
  virtual ResourceRef* LocateResource(ResourceRef* result, LPCSTR name,
                                      LPCSTR type);
  virtual HGLOBAL LoadResourceData(LPCSTR name, LPCSTR type);
  virtual HGLOBAL CopyResourceData(LPCSTR name, LPCSTR type);

  // The constructors and assignments; each returns this, as Microsoft's
  // do. A move is a copy: the object holds nothing to take over.
  MsvcCPemrik* Construct();
  MsvcCPemrik* ConstructCopy(const MsvcCPemrik& other);
  MsvcCPemrik* Assign(const MsvcCPemrik& other);

  int m_nValue;
};

static_assert(sizeof(MsvcCPemrik) == sizeof(CPemrik),
              "both ABIs lay CPemrik out as its table and the integer");

ResourceRef* MsvcCPemrik::LocateResource(ResourceRef* result, LPCSTR name,
                                         LPCSTR type) {
  *result = LocateInModules(name, type);
  return result;
}

HGLOBAL MsvcCPemrik::LoadResourceData(LPCSTR name, LPCSTR type) {
  ResourceRef found{};
  LocateResource(&found, name, type);
  return LoadFoundResource(found);
}

HGLOBAL MsvcCPemrik::CopyResourceData(LPCSTR name, LPCSTR type) {
  ResourceRef found{};
  LocateResource(&found, name, type);
  return CopyFoundResource(found);
}

MsvcCPemrik* MsvcCPemrik::Construct() {
  *reinterpret_cast<const void* const**>(this) = msvc_cpemrik_table;
  m_nValue = 4;
  return this;
}

MsvcCPemrik* MsvcCPemrik::ConstructCopy(const MsvcCPemrik& other) {
  *reinterpret_cast<const void* const**>(this) = msvc_cpemrik_table;
  m_nValue = other.m_nValue;
  return this;
}

// The table stays: an object keeps its own class's.
MsvcCPemrik* MsvcCPemrik::Assign(const MsvcCPemrik& other) {
  m_nValue = other.m_nValue;
  return this;
}
