#pragma once

#include <string>

namespace kestrum {

// What an error number from the listing or the system means, as a user reads it.
std::string ErrorText(int error);

}  // namespace kestrum
