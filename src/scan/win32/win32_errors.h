#pragma once

#include <optional>

namespace kestrum {

// Errors of the Windows listing, volume and files travel as their Win32 codes, so that a reason
// shown is the system's own words for what happened. They stay apart from the C library's error
// numbers (ENOENT, ELOOP, ECANCELED, ...) that the walk sets itself and compares.
inline constexpr int kWin32ErrorBase = 0x10000;

// The error for a Win32 code. Running out of memory or handles stays ENOMEM or EMFILE: the walk
// tries such a directory again on its own thread, and ErrorText gives the system's words for them.
int SystemError(unsigned long code);

// The Win32 code an error carries; none for the C library's numbers.
std::optional<unsigned long> Win32CodeOf(int error);

}  // namespace kestrum
