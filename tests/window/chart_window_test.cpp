// The chart window under the offscreen platform: opened from the result list's menu, its views,
// measures, image and tooltips; and one layout drawn by Qt's painter, the SVG writer and the GDI
// painter, rectangle for rectangle.
#include "window/chart_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QPaintEngine>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <memory>

#include "chart/chart_layout.h"
#include "chart/gdi_painter.h"
#include "chart/svg_writer.h"
#include "results/category.h"
#include "window/chart_painter.h"
#include "window/form1.h"
#include "window/result_extras.h"
#include "window/window_fonts.h"

using kestrum::ChartWindow;
using kestrum::Form1;

namespace {

void Make(const QString& path, qint64 size) {
  // A failing QVERIFY here returns from Make only, so the calling test goes on.
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QVERIFY(file.resize(size));
}

// One filled rectangle or one text as a painter drew it, in a form the three painters share.
struct Drawn {
  // The rectangle as drawn, with the fill colour that applied to it.
  QRect rect;
  QRgb colour;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};
struct DrawnText {
  QPoint at;  // the anchor point: x as the layout gives it for start-anchored texts, the baseline
  QString text;
  QRgb colour;
  friend bool operator==(const DrawnText&, const DrawnText&) = default;
};
// Everything one painter drew, in drawing order, so that two drawings compare element by element.
struct Drawing {
  std::vector<Drawn> rects;
  std::vector<DrawnText> texts;
};

// A paint engine that keeps what Qt's painter asks of it.
class RecordingEngine final : public QPaintEngine {
 public:
  // All features are claimed so that QPainter hands rectangles and text items to these overrides
  // as they are rather than turning them into other primitives.
  explicit RecordingEngine(Drawing& out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    // Rectangles take the brush colour and texts the pen colour in force when they are drawn.
    if (state.state() & DirtyBrush) brush_ = state.brush().color().rgb();
    if (state.state() & DirtyPen) pen_ = state.pen().color().rgb();
  }
  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) out_.rects.push_back({rects[i], brush_});
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) out_.rects.push_back({rects[i].toRect(), brush_});
  }
  // Qt splits a text into runs of one script each (その | 他): a run that starts where the last
  // one ended continues it.
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    // A run continues the last text only on the same baseline, within 0.01 of where the last run
    // ended, and in the same pen colour.
    if (!out_.texts.empty() && p.y() == last_end_.y() && std::abs(p.x() - last_end_.x()) < 0.01 &&
        out_.texts.back().colour == pen_) {
      out_.texts.back().text += item.text();
    } else {
      out_.texts.push_back({p.toPoint(), item.text(), pen_});
    }
    // Updated after every run, merged or not, so a third run can continue the second.
    last_end_ = p + QPointF(item.width(), 0);
  }
  // Pixmaps are dropped; only rectangles and texts are compared.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  Type type() const override { return QPaintEngine::User; }

 private:
  Drawing& out_;
  QRgb brush_ = 0;
  QRgb pen_ = 0;
  QPointF last_end_;
};

class RecordingDevice final : public QPaintDevice {
 public:
  RecordingDevice(int width, int height, Drawing& out)
      : width_(width), height_(height), engine_(out) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  // A fixed 96 dpi and a pixel ratio of 1 keep the painter's coordinates equal to the layout's.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return width_;
      case PdmHeight:
        return height_;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  int width_, height_;
  // Mutable because paintEngine() is const yet must return a writable engine.
  mutable RecordingEngine engine_;
};

// The layout as Qt's painter draws it through PaintDrawList, recorded rather than rasterised.
Drawing DrawnByQt(const kestrum::DrawList& draw) {
  Drawing out;
  RecordingDevice device(draw.width, draw.height, out);
  QPainter painter(&device);
  kestrum::PaintDrawList(painter, draw);
  return out;
}

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

Drawing DrawnAsSvg(const kestrum::DrawList& draw) {
  const QString svg = QString::fromStdString(kestrum::SvgText(draw, true));
  Drawing out;
  // x and y are optional: when absent the captures are empty and read as 0, placing the rectangle
  // at the origin.
  static const QRegularExpression rect(
      R"re(<rect (?:x="(\d+)" y="(\d+)" )?width="(\d+)" height="(\d+)" fill="#(..)(..)(..)")re");
  for (auto it = rect.globalMatch(svg); it.hasNext();) {
    const auto m = it.next();
    out.rects.push_back({QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                               m.captured(4).toInt()),
                         Rgb(m.captured(5).toInt(nullptr, 16), m.captured(6).toInt(nullptr, 16),
                             m.captured(7).toInt(nullptr, 16))});
  }
  static const QRegularExpression text(
      R"re(<text x="(-?\d+)" y="(-?\d+)" font-size="\d+" fill="#(..)(..)(..)"[^>]*>([^<]*)</text>)re");
  for (auto it = text.globalMatch(svg); it.hasNext();) {
    const auto m = it.next();
    QString shown = m.captured(6);
    // &amp; is undone last, so text written escaped, such as the key a<b&c, decodes exactly once.
    shown.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    out.texts.push_back({QPoint(m.captured(1).toInt(), m.captured(2).toInt()), shown,
                         Rgb(m.captured(3).toInt(nullptr, 16), m.captured(4).toInt(nullptr, 16),
                             m.captured(5).toInt(nullptr, 16))});
  }
  return out;
}

struct GdiRecorder final : kestrum::GdiTarget {
  Drawing out;
  static QRgb FromColorRef(std::uint32_t c) {
    // The colour reference holds red in its low byte, then green, then blue.
    return Rgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
  }
  void FillRect(int l, int t, int r, int b, std::uint32_t c) override {
    // GDI's right and bottom edges are exclusive while QRect's corner points are inclusive, so (0,
    // 0, 640, 480) becomes a 640 by 480 rectangle at the origin.
    out.rects.push_back({QRect(QPoint(l, t), QPoint(r - 1, b - 1)), FromColorRef(c)});
  }
  // Fonts and alignment are ignored, so texts keep the anchor point the layout gives.
  void UseFont(int, bool) override {}
  void TextAt(int x, int y, Align, std::uint32_t c, const std::u16string& text) override {
    out.texts.push_back({QPoint(x, y),
                         QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
                         FromColorRef(c)});
  }
};

Drawing DrawnByGdi(const kestrum::DrawList& draw) {
  GdiRecorder recorder;
  kestrum::PaintWithGdi(draw, recorder);
  return recorder.out;
}

// Twelve keys of 3 files each and thirty keys of 1 file each make 66 files and 19,689,435 bytes,
// so mp4 holds 9,000,000 of them, 45.71%, and 3 of the 66 files, 4.55%.
std::vector<kestrum::TallyRow> SampleRows() {
  kestrum::Tally tally;
  const std::vector<std::pair<std::string, std::uint64_t>> rows = {
      {"mp4", 9'000'000}, {"jpg", 3'000'000}, {"png", 1'200'000}, {"pdf", 900'000},
      {"zip", 800'000},   {"cpp", 50'000},    {"h", 20'000},      {"なし", 10'000},
      {"a<b&c", 5'000},   {"exe", 700'000},   {"iso", 4'000'000}, {"json", 1'000}};
  for (const auto& [key, size] : rows) tally.AddToKey(key, 3, size);
  for (int i = 0; i < 30; ++i) tally.AddToKey(std::string("k") + std::to_string(i), 1, 100u + i);
  return {tally.rows().begin(), tally.rows().end()};
}

}  // namespace

class ChartWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { kestrum::ApplyDesktopFont(); }
  void cleanup();

  void menuOffersTheChartOnlyAfterARun();
  void viewsMeasuresAndResizingChangeThePicture();
  void imageSavedAsPngAndCopied();
  void tooltipNamesTheRectangleUnderThePointer();
  void threePaintersDrawTheSameRectangles();

 private:
  void Run(const QString& root);
  QStringList MenuOffers(bool trigger_chart);

  QTemporaryDir dir_;
  std::unique_ptr<Form1> form_;
};

void ChartWindowTest::cleanup() {
  if (form_) {
    // Chart windows are deleted before the main window they belong to is reset.
    for (ChartWindow* window : form_->extras().OpenCharts()) delete window;
  }
  form_.reset();
}

void ChartWindowTest::Run(const QString& root) {
  QVERIFY(QDir::setCurrent(root));
  form_ = std::make_unique<Form1>();
  form_->SetPumpInterval(std::chrono::milliseconds(0));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // Clicking Command1 starts a run over the current directory just set.
  QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

QStringList ChartWindowTest::MenuOffers(bool trigger_chart) {
  auto* list = form_->findChild<QListView*>("List1");
  QStringList offered;
  // The zero-time timer fires from the event loop after the request is emitted, by when the menu
  // is expected to be the active popup; it lists each action, marking disabled ones " (off)",
  // triggers the last one when asked, and closes the menu.
  QTimer::singleShot(0, [&offered, trigger_chart] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions())
      offered << action->text() + (action->isEnabled() ? "" : " (off)");
    if (trigger_chart) menu->actions().back()->trigger();
    menu->close();
  });
  emit list->customContextMenuRequested(QPoint(5, 5));
  return offered;
}

void ChartWindowTest::menuOffersTheChartOnlyAfterARun() {
  const QString root = dir_.filePath("menu");
  Make(root + "/a.jpg", 10);
  QVERIFY(QDir::setCurrent(root));
  form_ = std::make_unique<Form1>();
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // Before any run the chart entry is offered but disabled, and no chart is open.
  QCOMPARE(MenuOffers(false).back(), QString("グラフ (off)"));
  QVERIFY(form_->extras().OpenChart() == nullptr);
  Run(root);
  QCOMPARE(MenuOffers(true).back(), QString("グラフ"));
  const auto charts = form_->extras().OpenCharts();
  QCOMPARE(charts.size(), std::size_t{1});
  QCOMPARE(charts.front()->windowTitle(), QString("グラフ"));
  // Closing the main window takes the chart with it, so the tool still ends.
  form_->hide();
  QVERIFY(form_->extras().OpenCharts().empty());
}

void ChartWindowTest::viewsMeasuresAndResizingChangeThePicture() {
  ChartWindow window(SampleRows(), nullptr);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto texts = [&window] {
    QStringList all;
    for (const auto& text : window.canvas()->Layout().texts)
      all << QString::fromStdString(text.text);
    return all;
  };
  // 棒グラフ by bytes first: the largest key leads, with its share and value.
  QVERIFY(texts().contains("mp4"));
  // The bar for mp4 carries its 45.71% share of the bytes and its size.
  QVERIFY(texts().contains("45.71%  9,000,000"));
  QTest::mouseClick(window.findChild<QPushButton*>("files"), Qt::LeftButton);
  QCOMPARE(window.canvas()->measure(), kestrum::ChartMeasure::kFiles);
  // Switching to files shows mp4's 3 of 66 files.
  QVERIFY(texts().contains("4.55%  3"));
  QTest::mouseClick(window.findChild<QPushButton*>("map"), Qt::LeftButton);
  QCOMPARE(window.canvas()->view(), kestrum::ChartView::kMap);
  QVERIFY(texts().contains("画像 9.09%"));  // the legend: 6 of 66 files
  const QSize before = window.canvas()->size();
  window.resize(window.width() + 200, window.height() + 100);
  // The canvas is resized through the event loop, so the width is polled until it follows.
  QTRY_COMPARE(window.canvas()->width(), before.width() + 200);
  QCOMPARE(window.canvas()->Layout().width, before.width() + 200);
  QCOMPARE(window.canvas()->Layout().height, before.height() + 100);
  // Screenshots of both views are saved only when the directory variable is set.
  if (const QByteArray shots = qgetenv("KESTRUM_SHOT_DIR"); !shots.isEmpty()) {
    window.grab().save(QString::fromLocal8Bit(shots) + "/chart-map.png");
    QTest::mouseClick(window.findChild<QPushButton*>("bars"), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton*>("bytes"), Qt::LeftButton);
    window.grab().save(QString::fromLocal8Bit(shots) + "/chart-bars.png");
  }
}

void ChartWindowTest::imageSavedAsPngAndCopied() {
  ChartWindow window(SampleRows(), nullptr);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QString path = dir_.filePath("chart.png");
  QVERIFY(window.SaveImage(path));
  QImage saved(path, "PNG");
  QCOMPARE(saved.size(), window.canvas()->size());
  // The largest bar is drawn in its key's colour.
  const kestrum::DrawRect& first = window.canvas()->Layout().rects.front();
  // A point halfway across the largest bar and one pixel below its top edge, which should carry
  // mp4's colour.
  const QPoint inside(first.rect.x + first.rect.w / 2, first.rect.y + 1);
  const kestrum::Rgb shade = kestrum::KeyShade("mp4");
  QCOMPARE(saved.pixelColor(inside), QColor(shade.r, shade.g, shade.b));
  // Saving into a directory that does not exist must report failure.
  QVERIFY(!window.SaveImage(dir_.filePath("missing/chart.png")));

  QApplication::clipboard()->clear();
  QTest::mouseClick(window.findChild<QPushButton*>("copy"), Qt::LeftButton);
  const QImage copied = QApplication::clipboard()->image();
  QCOMPARE(copied.size(), saved.size());
  QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
           saved.convertToFormat(QImage::Format_RGB32));
}

void ChartWindowTest::tooltipNamesTheRectangleUnderThePointer() {
  ChartWindow window(SampleRows(), nullptr);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  kestrum::ChartCanvas* canvas = window.canvas();
  const kestrum::IntRect bar = canvas->Layout().rects.front().rect;
  const QPoint at(bar.x + bar.w / 2, bar.y + bar.h / 2);
  // A tooltip event at the centre of the largest bar names mp4 with its file count and size and
  // their shares.
  QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
  QApplication::sendEvent(canvas, &help);
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(),
           QString("mp4\nファイル数: 3（4.55%）\nファイルサイズ: 9,000,000（45.71%）"));
  QToolTip::hideText();
  QTRY_VERIFY(!QToolTip::isVisible());
  // The point (1, 1) is expected to lie on no rectangle, so no tooltip appears.
  QHelpEvent empty(QEvent::ToolTip, QPoint(1, 1), canvas->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(canvas, &empty);
  QVERIFY(!QToolTip::isVisible());
}

void ChartWindowTest::threePaintersDrawTheSameRectangles() {
  const auto rows = SampleRows();
  // One bar chart and two category maps, the last with another measure and a smaller size.
  const std::vector<kestrum::DrawList> layouts = {
      kestrum::BarChart(rows, {}, 640, 480).draw,
      kestrum::CategoryMap(rows, kestrum::ChartMeasure::kBytes, 640, 480).draw,
      kestrum::CategoryMap(rows, kestrum::ChartMeasure::kFiles, 300, 200).draw};
  for (const kestrum::DrawList& draw : layouts) {
    const Drawing qt = DrawnByQt(draw), svg = DrawnAsSvg(draw), gdi = DrawnByGdi(draw);
    // Qt also fills the background, hence one rectangle more than the layout lists.
    QCOMPARE(qt.rects.size(), draw.rects.size() + 1);  // and the background
    QVERIFY(qt.rects == svg.rects);
    QVERIFY(qt.rects == gdi.rects);
    QVERIFY(svg.texts == gdi.texts);
    // Qt places anchored texts itself from the font's advances: compare where the layout
    // fixes the place, and every text's words and colour.
    QCOMPARE(qt.texts.size(), gdi.texts.size());
    for (std::size_t i = 0; i < qt.texts.size(); ++i) {
      QCOMPARE(qt.texts[i].text, gdi.texts[i].text);
      QCOMPARE(qt.texts[i].colour, gdi.texts[i].colour);
      QCOMPARE(qt.texts[i].at.y(), gdi.texts[i].at.y());
      // Only start-anchored texts have their x fixed by the layout; the others Qt places itself.
      if (draw.texts[i].anchor == kestrum::TextAnchor::kStart)
        QCOMPARE(qt.texts[i].at.x(), gdi.texts[i].at.x());
    }
  }
}

QTEST_MAIN(ChartWindowTest)
#include "chart_window_test.moc"
