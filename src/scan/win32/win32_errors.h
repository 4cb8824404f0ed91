#pragma once

namespace kestrum {

// A Windows error as the error number the walk and its callers know from Linux.
int ErrnoOf(unsigned long error);

}  // namespace kestrum
