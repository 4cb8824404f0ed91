/*
 * Answers code page 932 lookups by binary search over two sorted tables: runs with a byte length,
 * and code points with their bytes.
 */
#include "text/cp932.h"

#include <algorithm>
#include <iterator>

namespace kestrum {
namespace {

#include "text/cp932_table.inc"

}  // namespace

int Cp932Length(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp >= 0x10000) return 0;
  // Finds the last run starting at or below `cp`; the code point belongs to it only when it does
  // not pass the run's end.
  const auto* run =
      std::upper_bound(std::begin(kCp932Runs), std::end(kCp932Runs), cp,
                       [](char32_t value, const Cp932Run& r) { return value < r.first; });
  if (run == std::begin(kCp932Runs)) return 0;
  --run;
  return cp <= run->last ? run->bytes : 0;
}

bool AppendCp932(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return true;
  }
  const auto* found =
      std::lower_bound(std::begin(kCp932Codes), std::end(kCp932Codes), cp,
                       [](const Cp932Code& c, char32_t value) { return c.code_point < value; });
  if (found == std::end(kCp932Codes) || found->code_point != cp) return false;
  // Two-byte codes keep the lead byte in the high half and are written lead first.
  if (found->bytes > 0xFF) out += static_cast<char>(found->bytes >> 8);
  out += static_cast<char>(found->bytes & 0xFF);
  return true;
}

}  // namespace kestrum
