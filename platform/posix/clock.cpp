// GetTickCount and Sleep: the milliseconds since an arbitrary start, which
// wrap as on Windows, and a pause.
#include <errno.h>
#include <time.h>

#include "win32.h"

DWORD GetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) *
                                1000u +
                            static_cast<unsigned long long>(now.tv_nsec) /
                                1000000u);
}

void Sleep(DWORD milliseconds) {
  timespec rest = {static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}
