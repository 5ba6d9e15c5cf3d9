// What Pemrik.h and the host of Microsoft's C++ ABI need of the Windows API,
// declared here: the host is built without the Windows SDK and without a C
// runtime, so that nothing but its own code, kernel32 and the C++ runtime's
// type information functions (runtime.h) takes part. Found before the
// development package's win32.h, which includes the SDK's <windows.h>.
#ifndef TESTS_MSVC_HOST_WIN32_H_
#define TESTS_MSVC_HOST_WIN32_H_

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
#ifdef _WIN64
typedef unsigned long long ULONG_PTR;
#else
typedef unsigned long ULONG_PTR;
#endif
typedef ULONG_PTR SIZE_T;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef struct HINSTANCE__* HMODULE;
typedef struct HRSRC__* HRSRC;
typedef int(__stdcall* FARPROC)();

#define DECLSPEC_EXPORT __declspec(dllexport)
#define DECLSPEC_IMPORT __declspec(dllimport)
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(unsigned short)(i))
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define STD_OUTPUT_HANDLE ((DWORD)-11)

extern "C" {
__declspec(dllimport) HMODULE __stdcall LoadLibraryA(LPCSTR name);
__declspec(dllimport) HMODULE __stdcall GetModuleHandleA(LPCSTR name);
__declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module,
                                                       LPCSTR name);
__declspec(dllimport) LPVOID __stdcall LockResource(HGLOBAL loaded);
__declspec(dllimport) DWORD __stdcall SizeofResource(HMODULE module,
                                                     HRSRC resource);
__declspec(dllimport) DWORD __stdcall GlobalSize(HGLOBAL block);
__declspec(dllimport) HGLOBAL __stdcall GlobalFree(HGLOBAL block);
__declspec(dllimport) HANDLE __stdcall GetProcessHeap();
__declspec(dllimport) LPVOID __stdcall HeapAlloc(HANDLE heap, DWORD flags,
                                                 SIZE_T size);
__declspec(dllimport) BOOL __stdcall HeapFree(HANDLE heap, DWORD flags,
                                              LPVOID block);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* data,
                                               DWORD size, DWORD* written,
                                               LPVOID overlapped);
__declspec(dllimport) void __stdcall ExitProcess(UINT status);
}

#endif  // TESTS_MSVC_HOST_WIN32_H_
