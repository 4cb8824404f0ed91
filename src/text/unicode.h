#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrum {

inline constexpr char32_t kReplacement = U'\uFFFD';

// Decodes the code point at `pos` and advances past it. A malformed sequence gives
// U+FFFD and advances over its maximal subpart, as Unicode recommends.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
bool IsMalformedAt(std::string_view text, std::size_t pos);
void AppendUtf8(std::string& out, char32_t code_point);

std::size_t CodePointCount(std::string_view text);
std::size_t Utf16Length(std::string_view text);

bool IsControl(char32_t code_point);
bool IsEastAsianWide(char32_t code_point);
char32_t SimpleLower(char32_t code_point);

// Appends `text` lower-cased by the simple mapping; malformed bytes are kept as they are.
void AppendLowered(std::string& out, std::string_view text);

// What a user sees of a name: malformed bytes and control characters become U+FFFD.
std::string ShownText(std::string_view text);
void AppendShownText(std::string& out, std::string_view text);

// The longest start of `text` within `max_bytes` that does not cut a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes);
// The shortest end of `text` within `max_bytes` that does not cut a UTF-8 sequence.
std::string_view Utf8Suffix(std::string_view text, std::size_t max_bytes);
// `text` itself when within `max_bytes`; else its start and its end, half of `max_bytes` each,
// joined by "…", so that a long path keeps both where it begins and where it ends.
std::string Utf8StartAndEnd(std::string_view text, std::size_t max_bytes);

// Ordinal comparison of the UTF-16 code units of the two decoded texts.
int CompareUtf16(std::string_view a, std::string_view b);

}  // namespace kestrum
