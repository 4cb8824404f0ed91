#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum {

// The bytes a text is written in where its reader takes bytes (a file, a pipe) and reads them in
// an encoding of its own: a Windows program reads its console's code page.
class TextEncoding {
 public:
  virtual ~TextEncoding() = default;
  // How a message names it: "UTF-8", "code page 932".
  virtual std::string Name() const = 0;
  // Appends the bytes of `code_point`; false, appending nothing, when the encoding has no bytes
  // that read back as it.
  virtual bool Append(std::string& out, char32_t code_point) const = 0;
};

struct EncodedText {
  std::string bytes;
  std::uint64_t replaced = 0;  // characters the encoding lacks, each written as "?"
};

// `utf8` in `encoding`, every character it lacks written as "?" and counted (U+FFFD too, so
// bytes that are no UTF-8 count once for each character they show as). In UTF-8, the bytes as
// they are.
EncodedText EncodeText(std::string_view utf8, const TextEncoding& encoding);

const TextEncoding& Utf8Encoding();
// From the core's own table: the same bytes on every platform.
const TextEncoding& Cp932Encoding();
// The encoding a user names: "utf-8" (or "utf8") and "cp932", in any case; null for others.
const TextEncoding* EncodingNamed(std::string_view name);

}  // namespace kestrum
