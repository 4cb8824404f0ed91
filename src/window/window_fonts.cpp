/*
 * Builds the window's Japanese Gothic fonts from ordered family lists at fixed point sizes with
 * plain style, makes the proportional one the application default, and can render a sample off
 * screen so that the font is loaded before the first visible paint.
 */
#include "window/window_fonts.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace kestrum {
namespace {

// Windows names first, then the Linux faces with the same metrics.
const QStringList kProportionalGothic = {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic",
                                         "Noto Sans CJK JP"};
const QStringList kFixedGothic = {"ＭＳ ゴシック", "MS Gothic", "IPAGothic",
                                  "Noto Sans Mono CJK JP", "VL Gothic"};

// A default QFont starts from the application font, so weight, italic, underline and strike-out
// are reset here rather than inherited.
QFont FontOf(const QStringList& families, int points) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(points);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

}  // namespace

QFont DesktopFont() { return FontOf(kProportionalGothic, 9); }
QFont ResultListFont() { return FontOf(kFixedGothic, 9); }
QFont SortLabelFont() { return FontOf(kProportionalGothic, 12); }

void ApplyDesktopFont() { QApplication::setFont(DesktopFont()); }

void WarmUpFont(const QFont& font, const QString& sample) {
  // One pixel is enough: drawing the text forces the glyph lookup even though nothing visible
  // results.
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&scratch);
  painter.setFont(font);
  painter.drawText(0, 0, sample);
}

}  // namespace kestrum
