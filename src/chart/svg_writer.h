#pragma once

#include <string>
#include <string_view>

#include "chart/draw_list.h"

namespace kestrum {

// Text for XML and HTML: &, <, >, " escaped; control characters and malformed UTF-8 as U+FFFD.
std::string XmlText(std::string_view text);

// The picture as SVG: every rectangle with its tip as a <title>, every text in place. A
// standalone file carries the SVG namespace; inside HTML it is not needed.
std::string SvgText(const DrawList& draw, bool standalone);

}  // namespace kestrum
