// kestrum-gen-tree SHAPE DIR: creates one of the benchmark's trees at DIR.
#include <cstdio>
#include <string>

#include "tree_gen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrum-gen-tree wide|exts|flat|deep|small|keys DIR\n");
    return 2;
  }
  // An unknown shape name is refused before anything is created at DIR.
  const auto shape = kestrum::bench::ShapeNamed(argv[1]);
  if (!shape) {
    std::fprintf(stderr, "kestrum-gen-tree: unknown shape '%s'\n", argv[1]);
    return 2;
  }
  // An empty string means the tree was made; exit code 1 tells a failed generation apart from the
  // usage error's 2.
  const std::string error = kestrum::bench::GenerateTree(*shape, argv[2]);
  if (!error.empty()) {
    std::fprintf(stderr, "kestrum-gen-tree: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
