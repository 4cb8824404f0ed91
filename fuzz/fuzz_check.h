#pragma once
// What a fuzz target found wrong, said before the run stops, so that the crash file explains
// itself.

#include <cstdio>
#include <cstdlib>

namespace kestrum::fuzz {

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace kestrum::fuzz
