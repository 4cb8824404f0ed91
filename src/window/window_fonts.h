#pragma once

#include <QFont>

namespace kestrum {

// The Japanese desktop's usual face for every control without a font of its own.
QFont DesktopFont();
// Fixed pitch: a full-width character takes exactly two ASCII columns, so the table aligns.
QFont ResultListFont();
QFont SortLabelFont();

// Makes DesktopFont the application's default; call once after the QApplication exists.
void ApplyDesktopFont();

// Draws `sample` once off screen, so that the first real paint in `font` loads nothing.
void WarmUpFont(const QFont& font, const QString& sample);

}  // namespace kestrum
