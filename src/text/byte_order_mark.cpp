/*
 * Turns saved bytes into UTF-8 by their byte-order mark, pairing UTF-16 bytes into units before
 * converting them.
 */
#include "text/byte_order_mark.h"

#include "text/utf16.h"

namespace kestrum {
namespace {

std::optional<std::string> FromUtf16(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    // Little-endian takes the first byte as the low half: bytes 0x41 0x00 give unit 0x0041, while
    // big-endian gives 0x4100.
    units[i] = static_cast<char16_t>(little_endian ? first | (second << 8) : (first << 8) | second);
  }
  return Utf16ToUtf8(units);
}

}  // namespace

std::optional<std::string> TextAsUtf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes.substr(2), false);
  // Unmarked bytes are passed on without checking that they are UTF-8.
  return std::string(bytes);
}

}  // namespace kestrum
