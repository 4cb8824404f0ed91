/*
 * Replays a DrawList on a GdiTarget: the background over the whole picture, then every rectangle,
 * then every text, so texts lie over the rectangles as the layout intends. Rectangles become GDI's
 * left, top, right, bottom with right and bottom outside, and colours become COLORREF values.
 */
#include "chart/gdi_painter.h"

#include "text/utf16.h"

namespace kestrum {
namespace {

GdiTarget::Align AlignOf(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::kStart:
      return GdiTarget::Align::kLeft;
    case TextAnchor::kMiddle:
      return GdiTarget::Align::kCenter;
    case TextAnchor::kEnd:
      return GdiTarget::Align::kRight;
  }
  // Reached only for a value outside the enumeration; falls back to left alignment.
  return GdiTarget::Align::kLeft;
}

}  // namespace

void PaintWithGdi(const DrawList& draw, GdiTarget& target) {
  target.FillRect(0, 0, draw.width, draw.height, ColorRef(draw.background));
  for (const DrawRect& rect : draw.rects) {
    const IntRect& r = rect.rect;
    target.FillRect(r.x, r.y, r.Right(), r.Bottom(), ColorRef(rect.fill));
  }
  int font_size = 0;
  bool font_bold = false;
  for (const DrawLabel& text : draw.texts) {
    // A font is made per change, not per text: thousands of labels share a few fonts.
    if (text.pixel_size != font_size || text.bold != font_bold) {
      font_size = text.pixel_size;
      font_bold = text.bold;
      target.UseFont(font_size, font_bold);
    }
    target.TextAt(text.x, text.baseline, AlignOf(text.anchor), ColorRef(text.colour),
                  Utf8ToUtf16(text.text));
  }
}

}  // namespace kestrum
