/*
 * Shows a chart of tally rows in its own window. ChartCanvas keeps the rows, the view and the
 * measure. It builds a DrawList with BarChart or CategoryMap on first need and caches it until the
 * view, the measure or the size changes. Painting, tooltips and the saved or copied image all read
 * that one cached layout. ChartWindow puts two exclusive groups of toggle buttons over the canvas:
 * they call the canvas setters, and the save and copy buttons render its current layout to an
 * image.
 */
#include "window/chart_window.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "session/window_texts.h"
#include "window/chart_painter.h"

namespace kestrum {

ChartCanvas::ChartCanvas(std::vector<TallyRow> rows, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {
  setObjectName(QStringLiteral("canvas"));
  setMinimumSize(240, 160);
  // PaintDrawList fills the list's area with its background first, so Qt need not erase the widget
  // beforehand.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartCanvas::SetView(ChartView view) {
  // An unchanged choice keeps the cached layout. Otherwise the reset makes the next Layout call
  // rebuild it.
  if (view == view_) return;
  view_ = view;
  layout_.reset();
  update();
}

void ChartCanvas::SetMeasure(ChartMeasure measure) {
  if (measure == measure_) return;
  measure_ = measure;
  layout_.reset();
  update();
}

const DrawList& ChartCanvas::Layout() {
  // The size check also rebuilds when the cached layout was made at another size than the widget
  // has now.
  if (!layout_ || layout_->width != width() || layout_->height != height()) {
    layout_ = view_ == ChartView::kBars ? BarChart(rows_, {measure_, false}, width(), height()).draw
                                        : CategoryMap(rows_, measure_, width(), height()).draw;
  }
  return *layout_;
}

void ChartCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintDrawList(painter, Layout());
}

void ChartCanvas::resizeEvent(QResizeEvent* event) {
  layout_.reset();
  QWidget::resizeEvent(event);
}

bool ChartCanvas::event(QEvent* event) {
  // Only tooltip events are handled here. With no rectangle under the pointer, any shown tip is
  // hidden and the event is ignored, but it still counts as handled.
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const std::string* tip = Layout().TipAt(help->pos().x(), help->pos().y());
  if (tip == nullptr) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(),
                       QString::fromUtf8(tip->data(), static_cast<qsizetype>(tip->size())), this);
  }
  return true;
}

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QButtonGroup is exclusive by default, so checking one button unchecks the other in its group.
QPushButton* Toggle(std::string_view caption, const char* name, QButtonGroup* group,
                    QWidget* parent) {
  auto* button = new QPushButton(FromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setCheckable(true);
  group->addButton(button);
  return button;
}

}  // namespace

ChartWindow::ChartWindow(std::vector<TallyRow> rows, QWidget* owner) : QDialog(owner, Qt::Window) {
  // The window deletes itself when closed. The canvas is made first because the handlers below use
  // canvas_.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(FromUtf8(kChartCaption));
  setSizeGripEnabled(true);
  canvas_ = new ChartCanvas(std::move(rows), this);

  auto* views = new QButtonGroup(this);
  auto* measures = new QButtonGroup(this);
  auto* controls = new QHBoxLayout;
  QPushButton* bars = Toggle(kBarsViewCaption, "bars", views, this);
  QPushButton* map = Toggle(kMapViewCaption, "map", views, this);
  QPushButton* bytes = Toggle(kBytesMeasureCaption, "bytes", measures, this);
  QPushButton* files = Toggle(kFilesMeasureCaption, "files", measures, this);
  // These are checked before any handler is connected, so no setter runs; they match the canvas's
  // defaults kBars and kBytes.
  bars->setChecked(true);
  bytes->setChecked(true);
  auto* save = new QPushButton(FromUtf8(kSaveImageCaption), this);
  save->setObjectName(QStringLiteral("save"));
  auto* copy = new QPushButton(FromUtf8(kCopyImageCaption), this);
  copy->setObjectName(QStringLiteral("copy"));
  for (QWidget* widget : {static_cast<QWidget*>(bars), static_cast<QWidget*>(map)})
    controls->addWidget(widget);
  controls->addSpacing(16);
  controls->addWidget(bytes);
  controls->addWidget(files);
  controls->addStretch();
  controls->addWidget(save);
  controls->addWidget(copy);

  // toggled fires for the button that was unchecked as well, so only the button turned on acts.
  connect(bars, &QPushButton::toggled, this, [this](bool on) {
    if (on) canvas_->SetView(ChartView::kBars);
  });
  connect(map, &QPushButton::toggled, this, [this](bool on) {
    if (on) canvas_->SetView(ChartView::kMap);
  });
  connect(bytes, &QPushButton::toggled, this, [this](bool on) {
    if (on) canvas_->SetMeasure(ChartMeasure::kBytes);
  });
  connect(files, &QPushButton::toggled, this, [this](bool on) {
    if (on) canvas_->SetMeasure(ChartMeasure::kFiles);
  });
  connect(save, &QPushButton::clicked, this, [this] { AskAndSave(); });
  connect(copy, &QPushButton::clicked, this, [this] { CopyImage(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  // Stretch 1 gives the canvas all the height left over by the button row.
  layout->addWidget(canvas_, 1);
  resize(860, 620);
}

// The image has the size of the canvas's current layout, so it matches what is on screen.
QImage ChartWindow::Image() { return RenderDrawList(canvas_->Layout()); }

// The image is written as PNG whatever the suffix; this returns false when writing fails.
bool ChartWindow::SaveImage(const QString& path) { return Image().save(path, "PNG"); }

void ChartWindow::CopyImage() { QGuiApplication::clipboard()->setImage(Image()); }

void ChartWindow::AskAndSave() {
  QString path =
      QFileDialog::getSaveFileName(this, FromUtf8(kSaveImageCaption), QStringLiteral("kestrum.png"),
                                   QStringLiteral("PNG (*.png)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  // The suffix test ignores case, so "chart.PNG" is kept as it is.
  if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
  if (!SaveImage(path)) {
    // The failed path is appended to the message so the user sees which file was not written.
    QMessageBox::warning(this, FromUtf8(kSaveImageCaption), FromUtf8(kImageNotSavedMessage) + path);
  }
}

}  // namespace kestrum
