/* The data of CPemrik for hosts built with Microsoft's compiler (see
   msvc_abi.cpp): the object, its table and the type information that such
   a host's runtime reads for typeid and dynamic_cast, laid out as
   Microsoft's compiler lays out those of
     struct CPemrik0 { virtual ... = 0; };
     struct CPemrik : CPemrik0 { ...; int m_nValue = 4; };
   On i686 the type information points with addresses; on x86_64 with
   offsets from the module's base (RVAs), which no C++ initialiser can
   express. Its assembler names are C's (with i686's leading underscore):
   the .def files export them under Microsoft's names. */

#ifdef __x86_64__
#define POINTER .quad
#define REFERENCE .rva
#define LOCATOR_SIGNATURE 1
#define C_NAME(name) name
#else
#define POINTER .long
#define REFERENCE .long
#define LOCATOR_SIGNATURE 0
#define C_NAME(name) _##name
#endif

/* ?g_Pemrik@@3UCPemrik@@A: the table, then the integer. */
  .data
  .balign 8
  .globl C_NAME(msvc_g_Pemrik)
C_NAME(msvc_g_Pemrik):
  POINTER C_NAME(msvc_cpemrik_table)
  .long 4
  .balign 8

/* ??_7CPemrik@@6B@: the complete object locator, then the six slots. Slots
   0 to 2 are msvc_abi.cpp's, 3 to 5 GCC's CPemrik members themselves. */
  .section .rdata,"dr"
  .balign 8
  POINTER locator
  .globl C_NAME(msvc_cpemrik_table)
C_NAME(msvc_cpemrik_table):
  POINTER C_NAME(_ZN11MsvcCPemrik14LocateResourceEP11ResourceRefPKcS3_)
  POINTER C_NAME(_ZN11MsvcCPemrik16LoadResourceDataEPKcS1_)
  POINTER C_NAME(_ZN11MsvcCPemrik16CopyResourceDataEPKcS1_)
  POINTER C_NAME(_ZN7CPemrik8LoadTextEjPci)
  POINTER C_NAME(_ZN7CPemrik7GetTextEj)
  POINTER C_NAME(_ZN7CPemrik11GetTextLineEji)

/* The complete object locator: the table is the whole object's own (at
   offset 0), of type CPemrik, in CPemrik's class hierarchy; on x86_64 also
   its own offset, from which the runtime finds the module's base. */
  .balign 4
locator:
  .long LOCATOR_SIGNATURE, 0, 0
  REFERENCE type_cpemrik
  REFERENCE hierarchy_cpemrik
#ifdef __x86_64__
  REFERENCE locator
#endif

/* Class hierarchy descriptors (no multiple or virtual inheritance): the
   number of classes and their base class descriptors, the class first. */
hierarchy_cpemrik:
  .long 0, 0, 2
  REFERENCE bases_cpemrik
bases_cpemrik:
  REFERENCE base_cpemrik, base_cpemrik0
  .long 0
hierarchy_cpemrik0:
  .long 0, 0, 1
  REFERENCE bases_cpemrik0
bases_cpemrik0:
  REFERENCE base_cpemrik0
  .long 0

/* Base class descriptors: the type, the number of its own bases, where it
   lies in the object (offset 0, no virtual base: -1, 0) and, as attribute
   0x40 says, its own hierarchy descriptor. */
base_cpemrik:
  REFERENCE type_cpemrik
  .long 1, 0, -1, 0, 0x40
  REFERENCE hierarchy_cpemrik
base_cpemrik0:
  REFERENCE type_cpemrik0
  .long 0, 0, -1, 0, 0x40
  REFERENCE hierarchy_cpemrik0

/* Type descriptors: writable, since the runtime keeps the undecorated name
   that type_info::name() makes in the second word. The first word would
   point to the table of the runtime's class type_info; nothing calls
   through it, and this module links no runtime of Microsoft's C++ that
   holds one. */
  .data
  .balign 8
type_cpemrik:
  POINTER 0, 0
  .asciz ".?AUCPemrik@@"
  .balign 8
type_cpemrik0:
  POINTER 0, 0
  .asciz ".?AUCPemrik0@@"
