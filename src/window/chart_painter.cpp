/*
 * Paints a DrawList with Qt: the background first, then the rectangles in list order, then the
 * labels, so later items lie over earlier ones. RenderDrawList runs the same painting into an
 * image of the list's own size.
 */
#include "window/chart_painter.h"

#include <QFont>
#include <QFontMetrics>
#include <QStringList>

namespace kestrum {
namespace {

QColor ColourOf(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

QFont ChartFont(int pixel_size, bool bold) {
  QStringList families;
  // Qt tries the families in list order, so earlier entries win when they are installed.
  for (const char* family : kChartFontFamilies) families << QString::fromUtf8(family);
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

}  // namespace

void PaintDrawList(QPainter& painter, const DrawList& draw) {
  painter.fillRect(0, 0, draw.width, draw.height, ColourOf(draw.background));
  for (const DrawRect& rect : draw.rects) {
    const IntRect& r = rect.rect;
    painter.fillRect(r.x, r.y, r.w, r.h, ColourOf(rect.fill));
  }
  int font_size = 0;
  bool font_bold = false;
  // The font is rebuilt only when size or boldness differs from the previous label, so runs of
  // alike labels share one font.
  for (const DrawLabel& text : draw.texts) {
    if (text.pixel_size != font_size || text.bold != font_bold) {
      font_size = text.pixel_size;
      font_bold = text.bold;
      painter.setFont(ChartFont(font_size, font_bold));
    }
    const QString shown =
        QString::fromUtf8(text.text.data(), static_cast<qsizetype>(text.text.size()));
    int x = text.x;
    if (text.anchor != TextAnchor::kStart) {
      const int width = painter.fontMetrics().horizontalAdvance(shown);
      // kEnd moves the text left by its full width so that it ends at x. Any other anchor centres
      // it: a width of 41 moves it by 20.
      x -= text.anchor == TextAnchor::kEnd ? width : width / 2;
    }
    painter.setPen(ColourOf(text.colour));
    painter.drawText(QPoint(x, text.baseline), shown);
  }
}

QImage RenderDrawList(const DrawList& draw) {
  // A zero width or height would give a null image that the painter cannot open, so each side is
  // at least 1.
  QImage image(std::max(1, draw.width), std::max(1, draw.height), QImage::Format_RGB32);
  QPainter painter(&image);
  PaintDrawList(painter, draw);
  return image;
}

}  // namespace kestrum
