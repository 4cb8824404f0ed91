/*
 * Decodes and encodes UTF-8 under the standard's well-formedness rules and builds text operations
 * on that decoder: counting, lowering, display cleanup, byte-bounded cuts and UTF-16 ordering.
 * Malformed input is handled per maximal subpart, so each broken run of bytes becomes one
 * replacement character or, in AppendLowered, is copied unchanged. Width and lowercase answers
 * come from sorted range tables searched by binary search.
 */
#include "text/unicode.h"

#include <algorithm>
#include <iterator>

namespace kestrum {
namespace {
#include "text/unicode_tables.inc"

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Allowed range of the second byte for a lead byte, and the sequence length.
struct LeadInfo {
  int length;
  unsigned char second_low, second_high;
};

// Lead bytes 0x80..0xC1 and 0xF5..0xFF get length 0. The narrowed second-byte ranges reject
// overlong forms after 0xE0 and 0xF0, surrogates after 0xED, and values past U+10FFFF after 0xF4.
LeadInfo LeadOf(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (InRange(lead, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (InRange(lead, 0xE1, 0xEF)) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (InRange(lead, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Returns the sequence length at `pos`, or the negated length of its maximal subpart.
int SequenceAt(std::string_view text, std::size_t pos) {
  // Needs `pos` inside `text`. Bytes E3 81 followed by "A" fail at k = 2 and return -2, so the
  // caller skips both bytes as one bad sequence; a sequence cut off by the end returns the count
  // of bytes present.
  const auto lead = static_cast<unsigned char>(text[pos]);
  const LeadInfo info = LeadOf(lead);
  if (info.length == 1) return 1;
  if (info.length == 0) return -1;
  for (int k = 1; k < info.length; ++k) {
    if (pos + k >= text.size()) return -k;
    const auto byte = static_cast<unsigned char>(text[pos + k]);
    const bool ok =
        k == 1 ? InRange(byte, info.second_low, info.second_high) : InRange(byte, 0x80, 0xBF);
    if (!ok) return -k;
  }
  return info.length;
}

// Code units in UTF-16 order: supplementary planes sort below U+E000..U+FFFF.
char32_t Utf16OrderKey(char32_t cp) { return (cp >= 0xE000 && cp <= 0xFFFF) ? cp + 0x200000 : cp; }

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const int length = SequenceAt(text, pos);
  if (length < 0) {
    pos += static_cast<std::size_t>(-length);
    return kReplacement;
  }
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 1) {
    ++pos;
    return lead;
  }
  // The mask keeps the payload bits of the lead, 0x1F, 0x0F or 0x07 for lengths 2 to 4: bytes C3
  // A9 give (0x03 << 6) | 0x29 = U+00E9.
  char32_t cp = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  pos += static_cast<std::size_t>(length);
  return cp;
}

bool IsMalformedAt(std::string_view text, std::size_t pos) { return SequenceAt(text, pos) < 0; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  // Each maximal malformed subpart counts as one code point, like the replacement it decodes to.
  for (std::size_t pos = 0; pos < text.size(); ++count) DecodeUtf8(text, pos);
  return count;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  // Supplementary code points take a surrogate pair; a malformed subpart counts as one unit.
  for (std::size_t pos = 0; pos < text.size();) units += DecodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
  return units;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool IsEastAsianWide(char32_t cp) {
  const auto* end = std::end(kWideRanges);
  const auto* it =
      std::upper_bound(std::begin(kWideRanges), end, cp,
                       [](char32_t value, const CodeRange& r) { return value < r.first; });
  // The last range starting at or below `cp` holds it only when `cp` does not pass that range's
  // end.
  return it != std::begin(kWideRanges) && cp <= std::prev(it)->last;
}

char32_t SimpleLower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const auto* end = std::end(kLowerRuns);
  const auto* it =
      std::upper_bound(std::begin(kLowerRuns), end, cp,
                       [](char32_t value, const LowerRun& r) { return value < r.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& run = *std::prev(it);
  // Only code points at `first` plus a multiple of `stride` within the run take the delta; others
  // stay as they are.
  if (cp > run.last || (cp - run.first) % static_cast<char32_t>(run.stride) != 0) return cp;
  return static_cast<char32_t>(static_cast<int>(cp) + run.delta);
}

void AppendLowered(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // Malformed bytes are copied as they are rather than replaced, so lowering changes no bytes it
    // cannot decode; DecodeUtf8 serves only to step over the subpart.
    if (IsMalformedAt(text, pos)) {
      DecodeUtf8(text, pos);
      out.append(text.substr(start, pos - start));
      continue;
    }
    AppendUtf8(out, SimpleLower(DecodeUtf8(text, pos)));
  }
}

std::string ShownText(std::string_view text) {
  std::string shown;
  AppendShownText(shown, text);
  return shown;
}

void AppendShownText(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    const char32_t cp = DecodeUtf8(text, pos);
    // Malformed bytes decode to the replacement character too, so the output is UTF-8 even when
    // `text` is not.
    AppendUtf8(out, IsControl(cp) ? kReplacement : cp);
  }
}

std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view Utf8Suffix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

std::string Utf8StartAndEnd(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string kept(Utf8Prefix(text, max_bytes / 2));
  // The three bytes of the ellipsis come on top of the two halves.
  kept += "…";
  kept += Utf8Suffix(text, max_bytes / 2);
  return kept;
}

int CompareUtf16(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // ASCII pairs compare as bytes, which matches their UTF-16 order.
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb) return ca < cb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    const char32_t ka = Utf16OrderKey(DecodeUtf8(a, i));
    const char32_t kb = Utf16OrderKey(DecodeUtf8(b, j));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace kestrum
