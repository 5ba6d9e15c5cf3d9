// The resource operations on the module-wide state alone. The members of
// CPemrik wrap them, and so do those of the object that hosts built with
// Microsoft's compiler use (msvc_abi.cpp): each reaches LocateResource
// through its own object's table, in its own ABI, and then hands the result
// on to these.
#ifndef EDITION_RESOURCE_CHAIN_H_
#define EDITION_RESOURCE_CHAIN_H_

#include "Pemrik.h"

/// Finds a resource in the edition module, then in the host module.
ResourceRef LocateInModules(LPCSTR name, LPCSTR type);
/// The loaded resource that found names (null when it names none).
HGLOBAL LoadFoundResource(ResourceRef found);
/// A copy of the resource's bytes in a movable global block of exactly its
/// size, unlocked; null when found names none or the copy fails.
HGLOBAL CopyFoundResource(ResourceRef found);

#endif  // EDITION_RESOURCE_CHAIN_H_
