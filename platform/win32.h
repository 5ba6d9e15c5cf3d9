// The Win32 subset that defpatch and Pemrik call. On Windows it is the
// system's own; on Linux the declarations below are implemented in posix/,
// one file per service, with the meanings the components rely on:
//   text is UTF-8 (the ANSI code page of the Linux build),
//   Windows-form paths are mapped through the Wine prefix ($WINEPREFIX,
//   default ~/.wine) as Wine maps them, Unix paths are used as they are,
//   the registry is the prefix's system.reg, read only, in a 32-bit view,
//   a lock of a file holds its folder against other processes,
//   modules are shared objects carrying their own compiled .res data.
#ifndef PLATFORM_WIN32_H_
#define PLATFORM_WIN32_H_

#ifdef _WIN32

#include <mbctype.h>
#include <mbstring.h>
#include <stdio.h>
#include <windows.h>

// <mbctype.h> defines _M1 and _M2, names that libstdc++'s <type_traits>
// gives template parameters; nothing here uses the two masks.
#undef _M1
#undef _M2

// The SDK's winnt.h has it; MinGW's has only DECLSPEC_IMPORT.
#ifndef DECLSPEC_EXPORT
#define DECLSPEC_EXPORT __declspec(dllexport)
#endif

#else  // Linux

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

// Basic types, with the sizes of the Windows ABI where they cross it.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef char16_t WCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD REGSAM;

#define TRUE 1
#define FALSE 0
#define WINAPI
#define __cdecl
#define DECLSPEC_EXPORT __attribute__((visibility("default")))
#define DECLSPEC_IMPORT __attribute__((visibility("default")))

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;
typedef void (*FARPROC)(void);

// ---- Multibyte text (posix/mbstring.cpp) ----------------------------------
// UTF-8 needs no lead-byte handling: these are the byte-wise operations. A
// null text gets what the runtime's invalid-parameter handler leaves.
#define _MB_CP_ANSI (-3)
/// 0 for the code pages that are UTF-8 here (ANSI, OEM, locale, 65001) and
/// for the single-byte rule (0); -1 for any other, which cannot be selected.
int _setmbcp(int codepage);
/// INT_MAX (_NLSCMPERROR) when a text is null.
int _mbscmp(const unsigned char* a, const unsigned char* b);
/// Only the low byte of c counts, as in a single-byte code page.
unsigned char* _mbschr(const unsigned char* text, unsigned int c);
/// Null when either is null.
LPSTR lstrcpyA(LPSTR dest, LPCSTR src);
#define _TRUNCATE ((size_t)-1)
/// Output that needs more than the buffer, with count not within it, gives
/// -1 and an empty text (Windows calls its invalid-parameter handler).
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format,
                ...) __attribute__((format(printf, 4, 5)));

// ---- Profile files (posix/profile.cpp) ------------------------------------
/// With a null key the names of the section's keys, with a null section
/// those of all sections; a null file (win.ini on Windows) reads as missing.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                               LPSTR buffer, DWORD size, LPCSTR file);
/// A null value deletes the key, a null key the section; FALSE for a null
/// section or file (Windows flushes its cache for three nulls).
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                LPCSTR file);

// ---- Paths (posix/paths.cpp, posix/search_path.cpp) -------------------------
#define FILE_ATTRIBUTE_READONLY 0x01
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_ARCHIVE 0x20
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define MAX_PATH 260
/// Finds only a regular file: a folder of the name, a match on Windows, is
/// passed over. UNC paths are not reachable.
DWORD SearchPathA(LPCSTR path, LPCSTR file, LPCSTR extension, DWORD size,
                  LPSTR buffer, LPSTR* file_part);
/// Tells only DIRECTORY, ARCHIVE and READONLY (no owner write permission);
/// INVALID_FILE_ATTRIBUTES for a path of more than MAX_PATH characters.
DWORD GetFileAttributesA(LPCSTR path);

// ---- Open files and their locks (posix/files.cpp) -------------------------
#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x01
#define FILE_SHARE_WRITE 0x02
#define FILE_SHARE_DELETE 0x04
#define OPEN_EXISTING 3
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define LOCKFILE_FAIL_IMMEDIATELY 0x01
#define LOCKFILE_EXCLUSIVE_LOCK 0x02
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;  // where a locked range starts
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
/// GENERIC_READ and OPEN_EXISTING of a regular file only (else an invalid
/// handle); every open shares all: share, security, flags, template unused.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share,
                   LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE template_file);
/// Exclusive only (else FALSE); any range holds the file's folder, and a wait
/// gives up with FALSE after ten seconds (Windows waits for ever).
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD count_low,
                DWORD count_high, LPOVERLAPPED overlapped);
/// Lets go of the handle's latest lock, whatever range it names.
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD count_low,
                  DWORD count_high, LPOVERLAPPED overlapped);
/// Closes handles of CreateFileA only; FALSE for any other.
BOOL CloseHandle(HANDLE object);

// ---- Time (posix/clock.cpp) -----------------------------------------------
DWORD GetTickCount(void);
/// 0xFFFFFFFF, INFINITE on Windows, waits that many milliseconds (49.7 days).
void Sleep(DWORD milliseconds);

// ---- Registry (posix/registry.cpp) ----------------------------------------
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define KEY_READ 0x20019
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_MORE_DATA 234L
/// Opens HKEY_LOCAL_MACHINE and keys below it only (another root gives
/// ERROR_INVALID_HANDLE), for reading (write access: ERROR_ACCESS_DENIED).
LONG RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD options, REGSAM access,
                   PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
LONG RegCloseKey(HKEY key);

// ---- Modules (posix/modules.cpp) ------------------------------------------
#define DLL_PROCESS_ATTACH 1
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
/// "Name.dll" names the shared object "libName.so".
HMODULE LoadLibraryA(LPCSTR name);
/// Of the flags only LOAD_LIBRARY_SEARCH_DEFAULT_DIRS counts (a bare name
/// then comes from the executable's folder alone); reserved is ignored.
HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
/// By name only (an ordinal gives null). A null module, the executable,
/// also lends the names of the libraries it links.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HMODULE GetModuleHandleA(LPCSTR name);

// ---- Resources (posix/resources.cpp) --------------------------------------
#define IS_INTRESOURCE(p) (((ULONG_PTR)(p) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
/// A capacity below 1 gives 0 (Windows then hands out a read-only pointer to
/// the string itself).
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int capacity);
// Each type, or each name of a type, that the module holds, once; an integer
// comes in the pointer. FALSE when there is none or visit stops it.
typedef intptr_t LONG_PTR;
#define CALLBACK
typedef BOOL(CALLBACK* ENUMRESTYPEPROCW)(HMODULE module, LPWSTR type,
                                         LONG_PTR param);
typedef BOOL(CALLBACK* ENUMRESNAMEPROCW)(HMODULE module, LPCWSTR type,
                                         LPWSTR name, LONG_PTR param);
BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW visit, LONG_PTR param);
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW visit,
                        LONG_PTR param);

// ---- Global memory (posix/global_memory.cpp) ------------------------------
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
/// Of the flags only GMEM_MOVEABLE and GMEM_ZEROINIT count. The functions
/// below take only handles that it gave (Windows checks any handle).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

// ---- Errors (posix/last_error.cpp) ----------------------------------------
// Why a call failed. Each thread has its own last error; a call that fails
// sets it (the registry functions return it instead), one that succeeds
// may leave it as it was. Besides the system's codes below, the layer has
// a code for each of its own rules (bit 29 set, as Windows leaves such
// codes to applications), whose message names the rule.
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_NOT_LOCKED 158L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_IO_DEVICE 1117L
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#define ERROR_RESOURCE_LANG_NOT_FOUND 15100L
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
typedef const void* LPCVOID;
DWORD GetLastError(void);
void SetLastError(DWORD code);
/// Only the call shape FORMAT_MESSAGE_FROM_SYSTEM |
/// FORMAT_MESSAGE_IGNORE_INSERTS, source null, language 0, arguments null:
/// copies the message of code with its "\r\n" and a NUL into buffer and
/// returns its length. Fails (0) with ERROR_INSUFFICIENT_BUFFER when size
/// is too small, ERROR_MR_MID_NOT_FOUND for a code that the layer never
/// sets, ERROR_RESOURCE_LANG_NOT_FOUND for another language, and
/// ERROR_INVALID_PARAMETER for any other flags, a source, arguments or a
/// null buffer.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id,
                     DWORD language_id, LPSTR buffer, DWORD size,
                     va_list* arguments);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // _WIN32

#endif  // PLATFORM_WIN32_H_
