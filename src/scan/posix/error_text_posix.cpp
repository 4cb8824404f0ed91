#include <cstring>

#include "scan/error_text.h"

namespace kestrum {

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace kestrum
