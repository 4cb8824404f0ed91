// The C library of Windows names few error numbers, and not as Linux does: the listing's error
// numbers read here as glibc's texts, so a skip line says the same on both platforms.
#include <cerrno>

#include "scan/error_text.h"
#include "scan/file_system.h"

namespace kestrum {

std::string ErrorText(int error) {
  if (error == kMovedDirectoryError) return "Stale file handle";
  switch (error) {
    case EPERM:
      return "Operation not permitted";
    case ENOENT:
      return "No such file or directory";
    case EINTR:
      return "Interrupted system call";
    case EIO:
      return "Input/output error";
    case EBADF:
      return "Bad file descriptor";
    case ENOMEM:
      return "Cannot allocate memory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case ENODEV:
      return "No such device";
    case ENOTDIR:
      return "Not a directory";
    case EINVAL:
      return "Invalid argument";
    case ENOSPC:
      return "No space left on device";
    case EPIPE:
      return "Broken pipe";
    case ENAMETOOLONG:
      return "File name too long";
    case ELOOP:
      return "Too many levels of symbolic links";
    default:
      return "Unknown error " + std::to_string(error);
  }
}

}  // namespace kestrum
