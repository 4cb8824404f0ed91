#pragma once

#include <QImage>
#include <QPainter>

#include "chart/draw_list.h"

namespace kestrum {

// Draws what the layout says with Qt's painter, nothing more.
void PaintDrawList(QPainter& painter, const DrawList& draw);

// The picture as an image of its own size, for saving and the clipboard.
QImage RenderDrawList(const DrawList& draw);

}  // namespace kestrum
