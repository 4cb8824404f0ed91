/*
 * Writes UTF-8 text in a chosen output encoding. The two encodings are single function-local
 * instances behind TextEncoding; EncodeText decodes the input and appends each character through
 * the encoding, and EncodingNamed maps a user's name onto those instances.
 */
#include "text/text_encoding.h"

#include "text/cp932.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

class Utf8 final : public TextEncoding {
 public:
  std::string Name() const override { return "UTF-8"; }
  bool Append(std::string& out, char32_t code_point) const override {
    AppendUtf8(out, code_point);
    return true;
  }
};

class Cp932 final : public TextEncoding {
 public:
  std::string Name() const override { return "code page 932"; }
  bool Append(std::string& out, char32_t code_point) const override {
    return AppendCp932(out, code_point);
  }
};

// Folds only ASCII letters, which is all the accepted names contain.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

EncodedText EncodeText(std::string_view utf8, const TextEncoding& encoding) {
  EncodedText encoded;
  // What UTF-8 already is stays byte for byte, bytes that do not decode among them.
  if (&encoding == &Utf8Encoding()) {
    // The address test works because the Utf8 type is local to this file, so Utf8Encoding's object
    // is its only instance.
    encoded.bytes = utf8;
    return encoded;
  }
  encoded.bytes.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    // Each failed Append writes one "?" in place of the character; malformed input decodes to one
    // replacement character per maximal subpart.
    if (!encoding.Append(encoded.bytes, DecodeUtf8(utf8, pos))) {
      encoded.bytes += '?';
      ++encoded.replaced;
    }
  }
  return encoded;
}

const TextEncoding& Utf8Encoding() {
  // Built on the first call; every later call returns the same object.
  static const Utf8 encoding;
  return encoding;
}

const TextEncoding& Cp932Encoding() {
  static const Cp932 encoding;
  return encoding;
}

const TextEncoding* EncodingNamed(std::string_view name) {
  if (SameIgnoringAsciiCase(name, "utf-8") || SameIgnoringAsciiCase(name, "utf8"))
    return &Utf8Encoding();
  if (SameIgnoringAsciiCase(name, "cp932")) return &Cp932Encoding();
  return nullptr;
}

}  // namespace kestrum
