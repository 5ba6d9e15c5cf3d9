// Windows: watching the calls that code linked into the test executable
// makes to a system library, as --wrap does on Linux.
#ifndef TESTS_SUPPORT_IMPORT_HOOK_H_
#define TESTS_SUPPORT_IMPORT_HOOK_H_

#include <windows.h>

/// Points the executable's import of function from dll at replacement for
/// the hook's lifetime, and stores what it pointed at in *original.
/// installed() is false, and *original untouched, where the executable does
/// not import the function.
class ImportHook {
 public:
  template <typename Function>
  ImportHook(const char* dll, const char* function, Function* replacement,
             Function** original)
      : ImportHook(dll, function, reinterpret_cast<void*>(replacement),
                   reinterpret_cast<void**>(original)) {}
  ImportHook(const char* dll, const char* function, void* replacement,
             void** original);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool installed() const { return slot_ != nullptr; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

#endif  // TESTS_SUPPORT_IMPORT_HOOK_H_
