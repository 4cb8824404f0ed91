#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// A width no proportional Japanese desktop font exceeds: a full-width character takes one em,
// any other 0.62 em (the widest digits and Latin letters of the usual sans-serif fonts).
int EstimatedTextWidth(std::string_view text, int pixel_size);

// `text` whole when it fits `max_width`, else as much of its start as fits followed by "…",
// else empty.
std::string FitText(std::string_view text, int max_width, int pixel_size);

}  // namespace kestrum
