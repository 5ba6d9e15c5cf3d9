// What the host needs of Microsoft's C++ runtime (vcruntime140.dll),
// declared here, since it is built without the runtime's headers and
// libraries: the class type_info, which typeid returns, as that runtime lays
// it out and reads it. A type's descriptor is a type_info: the table of
// type_info, the name that name() makes (kept there on the first call),
// then the decorated name.
#ifndef TESTS_MSVC_HOST_RUNTIME_H_
#define TESTS_MSVC_HOST_RUNTIME_H_

struct TypeNameData {
  const char* name;
  char decorated_name[1];
};

// The list in which the runtime keeps the names that name() makes, for
// the program to free at its end (this one never does): a zeroed
// SLIST_HEADER.
struct alignas(16) TypeNameList {
  void* words[2];
};
extern TypeNameList g_type_names;

extern "C" {
const char* __cdecl __std_type_info_name(TypeNameData* data,
                                         TypeNameList* names);
int __cdecl __std_type_info_compare(const TypeNameData* a,
                                    const TypeNameData* b);
}

// The table of type_info, which the compiler names in every type descriptor
// it makes; the runtime's static library defines it, in a build with one.
extern "C" const void* const type_info_table[1] __asm__("??_7type_info@@6B@");

class type_info {
 public:
  type_info(const type_info&) = delete;
  type_info& operator=(const type_info&) = delete;

  const char* name() const {
    return __std_type_info_name(&data_, &g_type_names);
  }
  bool operator==(const type_info& other) const {
    return __std_type_info_compare(&data_, &other.data_) == 0;
  }

 private:
  [[maybe_unused]] const void* const* table_;  // type_info_table
  mutable TypeNameData data_;
};

namespace std {
using ::type_info;
}

#endif  // TESTS_MSVC_HOST_RUNTIME_H_
