// Extension keys of arbitrary names: only what follows the last "." counts, lower-casing is
// stable, and a key never holds a ".".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "scan/tally.h"

using kestrum::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string key = kestrum::ExtensionKey(name);
  if (name.find('.') == std::string_view::npos) {
    Require(key == kestrum::kNoExtensionKey, "a name without a dot has the key なし");
    return 0;
  }
  Require(key.find('.') == std::string::npos, "a key never holds a dot");
  Require(kestrum::ExtensionKey("x." + key) == key, "lower-casing a key again changes nothing");
  Require(kestrum::ExtensionKey("prefix" + std::string(name)) == key,
          "what stands before the last dot does not count");
  return 0;
}
