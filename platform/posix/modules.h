// What the module functions keep of each loaded module for the resource
// functions: its own .res data, and the index of that data.
#ifndef PLATFORM_POSIX_MODULES_H_
#define PLATFORM_POSIX_MODULES_H_

#include <stddef.h>

#include "win32.h"

namespace win32 {

class ResourceIndex;

/// The module's own .res data (null: the executable's), if it has any.
bool ModuleResourceData(HMODULE module, const BYTE** data, size_t* size);

/// The index of the module's resources, made on the first call and kept
/// until FreeLibrary unloads the module; allocates nothing once made. Null
/// when every slot holds another module: the caller then walks the module's
/// data itself.
const ResourceIndex* ModuleResourceIndex(HMODULE module);

}  // namespace win32

#endif  // PLATFORM_POSIX_MODULES_H_
