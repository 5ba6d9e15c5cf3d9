// The error policy at the layer's edge: every function that the components
// call returns its own failure value, and no exception leaves it. The C++
// inside may throw (std::bad_alloc above all); the caller, written for the
// Win32 functions, knows only return values, as on Windows, where running
// out of memory fails the call (ERROR_NOT_ENOUGH_MEMORY).
#ifndef PLATFORM_POSIX_CALL_OR_FAIL_H_
#define PLATFORM_POSIX_CALL_OR_FAIL_H_

#include <exception>
#include <type_traits>

#include "win32.h"

namespace win32 {

/// body(), or failure when body throws.
template <typename Body>
std::invoke_result_t<const Body&> CallOrFail(
    std::invoke_result_t<const Body&> failure, const Body& body) noexcept {
  try {
    return body();
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

}  // namespace win32

#endif  // PLATFORM_POSIX_CALL_OR_FAIL_H_
