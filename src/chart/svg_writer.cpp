/*
 * Turns a DrawList into SVG text: a root element sized in pixels with a matching viewBox and the
 * chart font list, a background rectangle over the whole picture, then the rectangles and texts in
 * list order. Later items therefore lie on top, as they do for DrawList::TipAt. XmlText escapes
 * each piece of outside text written here.
 */
#include "chart/svg_writer.h"

#include "text/unicode.h"

namespace kestrum {
namespace {

// Joins the families with commas, quoting each name except the generic sans-serif, which CSS would
// otherwise read as a family of that name.
std::string FontFamilies() {
  std::string families;
  for (const char* family : kChartFontFamilies) {
    if (!families.empty()) families += ", ";
    const std::string_view name(family);
    const bool generic = name == "sans-serif";
    if (!generic) families += '\'';
    families += name;
    if (!generic) families += '\'';
  }
  return families;
}

std::string_view AnchorName(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::kStart:
      return "start";
    case TextAnchor::kMiddle:
      return "middle";
    case TextAnchor::kEnd:
      return "end";
  }
  return "start";
}

void AppendRect(std::string& out, const DrawRect& rect) {
  const IntRect& r = rect.rect;
  out += "<rect x=\"" + std::to_string(r.x) + "\" y=\"" + std::to_string(r.y) + "\" width=\"" +
         std::to_string(r.w) + "\" height=\"" + std::to_string(r.h) + "\" fill=\"" +
         HexColour(rect.fill) + "\"";
  // A rectangle without a tip closes itself; one with a tip gets a title child, which viewers show
  // as its tooltip.
  if (rect.tip.empty()) {
    out += "/>\n";
    return;
  }
  out += "><title>" + XmlText(rect.tip) + "</title></rect>\n";
}

void AppendText(std::string& out, const DrawLabel& text) {
  out += "<text x=\"" + std::to_string(text.x) + "\" y=\"" + std::to_string(text.baseline) +
         "\" font-size=\"" + std::to_string(text.pixel_size) + "\" fill=\"" +
         HexColour(text.colour) + "\"";
  // Start is SVG's default anchor, so it is left out.
  if (text.anchor != TextAnchor::kStart) {
    // Appended piece by piece: "literal" + string trips a false -Wrestrict of GCC 12.
    out += " text-anchor=\"";
    out += AnchorName(text.anchor);
    out += '"';
  }
  if (text.bold) out += " font-weight=\"bold\"";
  out += '>';
  out += XmlText(text.text);
  out += "</text>\n";
}

}  // namespace

std::string XmlText(std::string_view text) {
  // Line breaks stay: a tooltip shows them; every other control character is shown as U+FFFD.
  std::string shown;
  // Each line is cleaned separately and rejoined with its newline. A text with no newline is one
  // piece, since find returns npos and substr takes the rest.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    shown += ShownText(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    shown += '\n';
    start = end + 1;
  }
  std::string out;
  out.reserve(shown.size());
  // Escaping follows the cleaning. Single quotes stay as they are, since every attribute here is
  // double-quoted; for example a<b"c becomes a&lt;b&quot;c.
  for (const char c : shown) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SvgText(const DrawList& draw, bool standalone) {
  const std::string w = std::to_string(draw.width), h = std::to_string(draw.height);
  std::string out = "<svg";
  if (standalone) out += " xmlns=\"http://www.w3.org/2000/svg\"";
  out += " width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"" + FontFamilies() + "\">\n";
  out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + HexColour(draw.background) +
         "\"/>\n";
  for (const DrawRect& rect : draw.rects) AppendRect(out, rect);
  for (const DrawLabel& text : draw.texts) AppendText(out, text);
  out += "</svg>\n";
  return out;
}

}  // namespace kestrum
