// The window, driven by clicks and keys under the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "forced_form.h"
#include "results/result_table.h"
#include "scan/tally.h"
#include "text/display_width.h"
#include "window/drive_list.h"
#include "window/form1.h"
#include "window/result_list_model.h"
#include "window/status_label.h"
#include "window/window_fonts.h"

using kestrum::Form1;

namespace {

// Builds lines the way the table lays them out: key, pad, " -- ", count, " -- ", size.
QString Row(const QString& key, int pad, const QString& count, const QString& size) {
  return key + QString(pad, u' ') + " -- " + count.rightJustified(5) + " -- " +
         size.rightJustified(14);
}

const QString kHeader = "拡張子,ファイル数,ファイルサイズ";
const QString kRule = "---------------------------------";
const QString kTsvHeader = "拡張子\tファイル数\tファイルサイズ\r\n";

QString TableText(const QStringList& lines) { return lines.join("\r\n") + "\r\n"; }

// The fixture, in the byte order the walk lists it:
//   A.TXT 3, b.txt 1000, c.jpeg 1048576, noext 0, sub/, zz/            (root: pauses 1-6)
//   sub/: d.txt 5, deep/, 写真.JPEG 2000000                            (pauses 7-9)
//   sub/deep/: f.txt 11                                                (pause 10)
//   zz/: e.dat 7                                                       (pause 11)
// and hidden entries that are never seen.
struct Fixture {
  QTemporaryDir dir;

  void Make(const QString& relative, qint64 size) {
    QFile file(dir.filePath(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
  }
  void Build() {
    QVERIFY(dir.isValid());
    for (const char* folder : {"sub/deep", "zz", ".hidden"})
      QVERIFY(QDir(dir.path()).mkpath(folder));
    Make("A.TXT", 3);
    Make("b.txt", 1000);
    Make("c.jpeg", 1048576);
    Make("noext", 0);
    Make("sub/d.txt", 5);
    Make("sub/写真.JPEG", 2000000);
    Make("sub/deep/f.txt", 11);
    Make("zz/e.dat", 7);
    Make(".hidden/x.txt", 1);
    Make(".g.txt", 1);
  }
  QString Path(const QString& relative = {}) const {
    return QDir::cleanPath(relative.isEmpty() ? dir.path() : dir.filePath(relative));
  }
};

const QString kWholeDat = Row("dat", 3, "1", "7");
const QString kWholeJpeg = Row("jpeg", 2, "2", "3,048,576");
const QString kWholeTxt = Row("txt", 3, "4", "1,019");
const QString kWholeNone = Row("なし", 2, "1", "0");
const QString kWholeTotal = Row("合計", 2, "8", "3,049,602");
const QString kWholeSummary = "探索終了\r\nディレクトリ数:4 ファイル数:8 ファイルサイズ:3,049,602";

// The root alone: what a run without subdirectories, or one stopped in the root, counts.
const QString kRootJpeg = Row("jpeg", 2, "1", "1,048,576");
const QString kRootTxt = Row("txt", 3, "2", "1,003");
const QString kRootNone = Row("なし", 2, "1", "0");
const QString kRootTotal = Row("合計", 2, "4", "1,049,579");
const QString kRootCounts = "ディレクトリ数:1 ファイル数:4 ファイルサイズ:1,049,579";

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startsAsDesigned();
  void placesEveryControlAsDesigned();
  void fontsAlignTheTable();
  void captionsFitTheirControls();
  void enterClicksTheDefaultButton_data();
  void enterClicksTheDefaultButton();
  void enterOnAnotherButtonClicksThatButton();
  void escapeKeepsTheWindowOpen();
  void runShowsTableSummaryAndCopies_data();
  void runShowsTableSummaryAndCopies();
  void runShowsProgressWhileWalking();
  void sortSelectionAloneChangesNothing();
  void checkBoxIsReadAfterEachListing_data();
  void checkBoxIsReadAfterEachListing();
  void directoryChoiceDuringWalkCountsForTheNextRun();
  void driveChoiceDuringWalkCountsForTheNextRun();
  void unreadableDriveKeepsThePreviousOne();
  void summaryCountsWhatCouldNotBeRead_data();
  void summaryCountsWhatCouldNotBeRead();
  void closingDuringRunStopsThenCloses();
  void driveListKeepsRealVolumesOnly();
  void listDrawsEveryCharacterInItsColumns();
  void driveOfADirectoryIsItsVolumesEntry();
  void driveListFollowsTheOpenedDirectory();
  void progressLabelKeepsTheEndOfThePathInView();
  void startsInAWorkingDirectoryDeeperThanThePathLimit();
  void startsInAHiddenFolderOnItsNearestShownAncestor();

 private:
  template <typename T>
  T* Control(const char* name) {
    T* control = form_->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  QStringList ListLines();
  QString Label1Text() { return Control<QLabel>("Label1")->text(); }
  void Click(const char* button) {
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
  }
  QString Copied(int index);
  void SelectSortMode(int index);
  // Runs `action` at the walk's pause number `pause` (1 = after the first entry).
  void AtPause(int pause, std::function<void()> action) { actions_[pause] = std::move(action); }

  Fixture fixture_;
  std::unique_ptr<Form1> form_;
  std::map<int, std::function<void()>> actions_;
  int pauses_ = 0;
};

void WindowTest::initTestCase() {
  kestrum::ApplyDesktopFont();
  fixture_.Build();
}

void WindowTest::init() {
  QVERIFY(QDir::setCurrent(fixture_.Path()));
  actions_.clear();
  pauses_ = 0;
  form_ = kestrum::testing::ReadingAheadForm();
  form_->SetPumpInterval(std::chrono::milliseconds(0));
  form_->SetPumpHook([this] {
    ++pauses_;
    if (auto action = actions_.find(pauses_); action != actions_.end()) action->second();
  });
  form_->show();
  QApplication::setActiveWindow(form_.get());
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowTest::cleanup() { form_.reset(); }

QStringList WindowTest::ListLines() {
  const QAbstractItemModel* model = Control<QListView>("List1")->model();
  QStringList lines;
  for (int row = 0; row < model->rowCount(); ++row) lines << model->index(row, 0).data().toString();
  return lines;
}

QString WindowTest::Copied(int index) {
  QApplication::clipboard()->clear();
  Click(index == 0 ? "Command3(0)" : "Command3(1)");
  return QApplication::clipboard()->text();
}

void WindowTest::SelectSortMode(int index) {
  auto* combo = Control<QComboBox>("Combo1");
  while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
  QCOMPARE(combo->currentIndex(), index);
}

void WindowTest::startsAsDesigned() {
  QCOMPARE(form_->windowTitle(), QString("Kestrum"));
  QCOMPARE(Control<QPushButton>("Command1")->text(), QString("計算"));
  QCOMPARE(Control<QPushButton>("Command2")->text(), QString("ソート"));
  QCOMPARE(Control<QPushButton>("Command3(0)")->text(), QString("コピー"));
  QCOMPARE(Control<QPushButton>("Command3(1)")->text(), QString("CSV形式コピー"));
  QCOMPARE(Control<QLabel>("Label2")->text(), QString("表示順ソート方法"));
  QCOMPARE(Control<QCheckBox>("Check1")->text(), QString("サブディレクトリも調べる"));
  QCOMPARE(Control<QCheckBox>("Check1")->checkState(), Qt::Checked);
  auto* combo = Control<QComboBox>("Combo1");
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  QCOMPARE(items, QStringList({"拡張子名（昇順）", "拡張子名（降順）", "ファイル数（昇順）",
                               "ファイル数（降順）", "合計サイズ（昇順）", "合計サイズ（降順）"}));
  QCOMPARE(combo->currentText(), QString("拡張子名（昇順）"));
  QVERIFY(!combo->isEditable());
  QVERIFY(ListLines().isEmpty());
  QVERIFY(Label1Text().isEmpty());
  QCOMPARE(QApplication::focusWidget(), Control<QListView>("List1"));

  // Dir1 shows the current directory, Drive1 the volume that holds it.
  auto* dir1 = Control<QTreeView>("Dir1");
  const auto* dir_model = qobject_cast<const QFileSystemModel*>(dir1->model());
  QVERIFY(dir_model != nullptr);
  QCOMPARE(dir_model->filePath(dir1->currentIndex()), fixture_.Path());
  QCOMPARE(Control<QComboBox>("Drive1")->currentText(), QStorageInfo(fixture_.Path()).rootPath());

  // Tab order: List1, Drive1, Dir1, Command1, Combo1, Check1, Command2, Command3(0), Command3(1).
  QStringList order;
  for (int i = 0; i < 9; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(order, QStringList({"List1", "Drive1", "Dir1", "Command1", "Combo1", "Check1",
                               "Command2", "Command3(0)", "Command3(1)"}));
  QCOMPARE(QApplication::focusWidget()->objectName(), QString("List1"));
  QCOMPARE(pauses_, 0);  // nothing ran
}

void WindowTest::placesEveryControlAsDesigned() {
  const Qt::WindowFlags flags = form_->windowFlags();
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QCOMPARE(form_->size(), QSize(566, 355));
  QCOMPARE(form_->minimumSize(), QSize(566, 355));
  QCOMPARE(form_->maximumSize(), QSize(566, 355));

  // Twips, as designed: left, top, width, height.
  const std::map<QString, QRect> twips = {
      {"Dir1", {120, 120, 3615, 3030}},         {"Drive1", {120, 3240, 3615, 300}},
      {"List1", {3840, 120, 4575, 3480}},       {"Check1", {120, 3720, 2415, 255}},
      {"Command1", {5160, 3720, 1455, 375}},    {"Command2", {6840, 3720, 1455, 375}},
      {"Label2", {120, 4200, 1935, 255}},       {"Combo1", {2280, 4200, 2775, 300}},
      {"Command3(0)", {5160, 4200, 1455, 375}}, {"Command3(1)", {6840, 4200, 1455, 375}},
      {"Label1", {120, 4680, 8295, 615}}};
  for (const auto& [name, rect] : twips) {
    auto* control = form_->findChild<QWidget*>(name);
    QVERIFY2(control != nullptr, qPrintable(name));
    QCOMPARE(control->geometry(),
             QRect(rect.x() / 15, rect.y() / 15, rect.width() / 15, rect.height() / 15));
    QVERIFY2(control->isVisible() && control->isEnabled(), qPrintable(name));
  }
}

void WindowTest::fontsAlignTheTable() {
  const QFont list_font = Control<QListView>("List1")->font();
  QCOMPARE(list_font.families(), QStringList({"ＭＳ ゴシック", "MS Gothic", "IPAGothic",
                                              "Noto Sans Mono CJK JP", "VL Gothic"}));
  QCOMPARE(QFontInfo(list_font).pixelSize(), 12);  // 9 points at 96 dots per inch
  const QFont label_font = Control<QLabel>("Label2")->font();
  QCOMPARE(label_font.families(),
           QStringList({"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic", "Noto Sans CJK JP"}));
  QCOMPARE(label_font.pointSize(), 12);
  QCOMPARE(QApplication::font().families(), label_font.families());
  QCOMPARE(QApplication::font().pointSize(), 9);

  // Not the flag but the advances: one column per half-width, two per full-width character.
  const QFontMetrics metrics(list_font);
  const int column = metrics.horizontalAdvance(u'0');
  QVERIFY(column > 0);
  for (const QString narrow : {"A", "i", "W", "-", " ", ",", "ｱ"}) {
    QCOMPARE(metrics.horizontalAdvance(narrow), column);
  }
  for (const QString wide : {"あ", "漢", "ｔ", "（", "合", "・"}) {
    QCOMPARE(metrics.horizontalAdvance(wide), 2 * column);
  }
  // Every line of a table with full-width keys takes its display width in columns, so the
  // separators of all row lines stand at the same place.
  kestrum::Tally tally;
  tally.CheckFile("メモ.ｔｘｔ", 5);
  tally.CheckFile("表.データ", 123456);
  tally.CheckFile("b.jpeg", 1);
  tally.CheckFile("noext", 0);
  const std::vector<std::string> lines = kestrum::ResultLines(tally);
  QCOMPARE(lines.size(), std::size_t{8});
  for (const std::string& line : lines) {
    QCOMPARE(metrics.horizontalAdvance(QString::fromStdString(line)),
             kestrum::DisplayWidth(line) * column);
  }
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (i == 6) continue;  // the rule
    QCOMPARE(metrics.horizontalAdvance(QString::fromStdString(lines[i])),
             metrics.horizontalAdvance(QString::fromStdString(lines[2])));
  }
}

void WindowTest::captionsFitTheirControls() {
  for (const char* name :
       {"Command1", "Command2", "Command3(0)", "Command3(1)", "Check1", "Label2"}) {
    auto* control = form_->findChild<QWidget*>(name);
    QVERIFY2(control->sizeHint().width() <= control->width(), name);
  }
  auto* label2 = Control<QLabel>("Label2");
  QVERIFY(QFontMetrics(label2->font()).height() <= label2->height());
  auto* label1 = Control<QLabel>("Label1");
  QVERIFY(2 * QFontMetrics(label1->font()).lineSpacing() <= label1->height());
}

void WindowTest::enterClicksTheDefaultButton_data() {
  QTest::addColumn<int>("tabs");  // from List1
  QTest::newRow("on List1") << 0;
  QTest::newRow("on Check1") << 5;
  QTest::newRow("on Combo1") << 4;
}

void WindowTest::enterClicksTheDefaultButton() {
  QFETCH(int, tabs);
  for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QWidget* focus = QApplication::focusWidget();
  QVERIFY(focus != nullptr && qobject_cast<QPushButton*>(focus) == nullptr);
  // The second Enter, during the walk, requests the stop.
  AtPause(2, [focus] { QTest::keyClick(focus, Qt::Key_Return); });
  QTest::keyClick(focus, Qt::Key_Return);
  QCOMPARE(pauses_, 6);  // the root's listing ran to its end, nothing below it
  QCOMPARE(Label1Text(), "探索中断\r\n" + kRootCounts);
  QCOMPARE(Control<QPushButton>("Command1")->text(), QString("計算"));
  QCOMPARE(QApplication::focusWidget(), focus);
}

void WindowTest::enterOnAnotherButtonClicksThatButton() {
  auto* command2 = Control<QPushButton>("Command2");
  command2->setFocus(Qt::TabFocusReason);
  QTest::keyClick(command2, Qt::Key_Return);
  QCOMPARE(pauses_, 0);             // no run
  QCOMPARE(ListLines().size(), 4);  // Sort showed the empty tally
  QCOMPARE(ListLines().first(), kHeader);

  // Back on a control that is no button, Enter belongs to Command1 again.
  auto* check1 = Control<QCheckBox>("Check1");
  QTest::keyClick(command2, Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), check1);
  QTest::keyClick(check1, Qt::Key_Enter);
  QCOMPARE(pauses_, 11);
  QCOMPARE(Label1Text(), kWholeSummary);
}

void WindowTest::escapeKeepsTheWindowOpen() {
  QTest::keyClick(Control<QListView>("List1"), Qt::Key_Escape);
  QVERIFY(form_->isVisible());
  QVERIFY(form_->close());  // while idle, closing is not refused
  QVERIFY(!form_->isVisible());
}

void WindowTest::runShowsTableSummaryAndCopies_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("subdirectories");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QString>("tsv");

  const QString dat = "dat\t1\t7\r\n", jpeg = "jpeg\t2\t3048576\r\n", txt = "txt\t4\t1019\r\n",
                none = "なし\t1\t0\r\n";
  // The session's tests go through every order; here the sort list and the check box reach it.
  QTest::newRow("name descending")
      << 1 << true << QStringList{kWholeNone, kWholeTxt, kWholeJpeg, kWholeDat}
      << none + txt + jpeg + dat;
  QTest::newRow("root only") << 0 << false << QStringList{kRootJpeg, kRootTxt, kRootNone}
                             << "jpeg\t1\t1048576\r\ntxt\t2\t1003\r\nなし\t1\t0\r\n";
}

void WindowTest::runShowsTableSummaryAndCopies() {
  QFETCH(int, mode);
  QFETCH(bool, subdirectories);
  QFETCH(QStringList, rows);
  QFETCH(QString, tsv);
  form_->SetPumpInterval(std::chrono::milliseconds(20));  // as the user has it

  SelectSortMode(mode);
  if (!subdirectories) QTest::mouseClick(Control<QCheckBox>("Check1"), Qt::LeftButton);
  QCOMPARE(Control<QCheckBox>("Check1")->isChecked(), subdirectories);
  Click("Command1");

  const QStringList lines = QStringList{kHeader, kRule} + rows +
                            QStringList{kRule, subdirectories ? kWholeTotal : kRootTotal};
  QCOMPARE(ListLines(), lines);
  QVERIFY(Control<QListView>("List1")->selectionModel()->selectedIndexes().isEmpty());
  QCOMPARE(Label1Text(), subdirectories ? kWholeSummary : "探索終了\r\n" + kRootCounts);
  QCOMPARE(Copied(0), TableText(lines));
  QCOMPARE(Copied(1), kTsvHeader + tsv);
  QCOMPARE(Copied(1), kTsvHeader + tsv);  // copying changes nothing
  QCOMPARE(ListLines(), lines);
}

void WindowTest::runShowsProgressWhileWalking() {
  const QString root = fixture_.Path();
  std::map<int, QString> labels;
  for (int pause : {1, 7, 10, 11}) {
    AtPause(pause, [this, &labels, pause] {
      labels[pause] = Label1Text();
      QCOMPARE(Control<QPushButton>("Command1")->text(), QString("探索中・・・"));
    });
  }
  Click("Command1");
  QCOMPARE(labels[1], "現在探索中:" + root + "/\r\nディレクトリ数:1 ファイル数:0 ファイルサイズ:0");
  QCOMPARE(labels[7], "現在探索中:" + root + "/sub/\r\n" +
                          "ディレクトリ数:2 ファイル数:4 ファイルサイズ:1,049,579");
  QCOMPARE(labels[10], "現在探索中:" + root + "/sub/deep/\r\n" +
                           "ディレクトリ数:3 ファイル数:6 ファイルサイズ:3,049,584");
  QCOMPARE(labels[11], "現在探索中:" + root + "/zz/\r\n" +
                           "ディレクトリ数:4 ファイル数:7 ファイルサイズ:3,049,595");
  QCOMPARE(Control<QPushButton>("Command1")->text(), QString("計算"));
  QCOMPARE(Label1Text(), kWholeSummary);
}

void WindowTest::sortSelectionAloneChangesNothing() {
  Click("Command1");
  const QStringList lines = ListLines();
  const QString table = Copied(0);
  const QString tsv = Copied(1);

  SelectSortMode(5);
  QCOMPARE(ListLines(), lines);
  QCOMPARE(Copied(0), table);
  QCOMPARE(Copied(1), tsv);

  // Sort hides the list while it refills it, and shows the new order.
  auto* list = Control<QListView>("List1");
  QStringList events;
  struct Recorder : QObject {
    QStringList* events;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide) events->push_back("hide");
      if (event->type() == QEvent::Show) events->push_back("show");
      return false;
    }
  } recorder;
  recorder.events = &events;
  list->installEventFilter(&recorder);
  connect(list->model(), &QAbstractItemModel::modelReset, &recorder,
          [&events] { events.push_back("refill"); });
  Click("Command2");
  list->removeEventFilter(&recorder);
  QCOMPARE(events, QStringList({"hide", "refill", "show"}));
  const QStringList sorted = {kHeader,   kRule,      kWholeJpeg, kWholeTxt,
                              kWholeDat, kWholeNone, kRule,      kWholeTotal};
  QCOMPARE(ListLines(), sorted);
  Click("Command2");
  QCOMPARE(ListLines(), sorted);
  QVERIFY(Copied(0) != table);
  QCOMPARE(pauses_, 11);  // only the one run
}

void WindowTest::checkBoxIsReadAfterEachListing_data() {
  QTest::addColumn<int>("pause");
  QTest::addColumn<int>("expected_pauses");
  QTest::addColumn<QString>("summary");
  // Cleared during the root's listing: nothing below the root.
  QTest::newRow("in the root") << 1 << 6 << "探索終了\r\n" + kRootCounts;
  // Cleared during sub's listing: sub/deep is left out, but zz was already on the root's list.
  QTest::newRow("in sub")
      << 7 << 10 << QString("探索終了\r\nディレクトリ数:3 ファイル数:7 ファイルサイズ:3,049,591");
}

void WindowTest::checkBoxIsReadAfterEachListing() {
  QFETCH(int, pause);
  QFETCH(int, expected_pauses);
  QFETCH(QString, summary);
  AtPause(pause, [this] { QTest::mouseClick(Control<QCheckBox>("Check1"), Qt::LeftButton); });
  Click("Command1");
  QCOMPARE(pauses_, expected_pauses);
  QCOMPARE(Label1Text(), summary);
  QVERIFY(!Control<QCheckBox>("Check1")->isChecked());
}

void WindowTest::directoryChoiceDuringWalkCountsForTheNextRun() {
  auto* dir1 = Control<QTreeView>("Dir1");
  const auto* model = qobject_cast<const QFileSystemModel*>(dir1->model());
  const QModelIndex root = model->index(fixture_.Path());
  QTRY_COMPARE(model->rowCount(root), 2);  // sub and zz; .hidden is not shown
  const auto zz_item = [&] { return dir1->visualRect(model->index(fixture_.Path("zz"))); };
  QTRY_VERIFY(zz_item().isValid() && dir1->viewport()->rect().contains(zz_item().center()));

  AtPause(1, [&] {
    QTest::mouseClick(dir1->viewport(), Qt::LeftButton, {}, zz_item().center());
    QCOMPARE(model->filePath(dir1->currentIndex()), fixture_.Path("zz"));
  });
  Click("Command1");
  QCOMPARE(Label1Text(), kWholeSummary);  // the run kept its root

  actions_.clear();
  Click("Command1");
  QCOMPARE(Label1Text(), QString("探索終了\r\nディレクトリ数:1 ファイル数:1 ファイルサイズ:7"));
  QCOMPARE(ListLines(),
           QStringList({kHeader, kRule, Row("dat", 2, "1", "7"), kRule, Row("合計", 1, "1", "7")}));
}

void WindowTest::driveChoiceDuringWalkCountsForTheNextRun() {
  // A second volume, mounted at sub.
  auto* drive1 = Control<QComboBox>("Drive1");
  drive1->insertItem(drive1->currentIndex() + 1, fixture_.Path("sub"));
  AtPause(1, [drive1] { QTest::keyClick(drive1, Qt::Key_Down); });
  Click("Command1");
  QCOMPARE(drive1->currentText(), fixture_.Path("sub"));
  QCOMPARE(Label1Text(), kWholeSummary);

  actions_.clear();
  Click("Command1");
  QCOMPARE(Label1Text(),
           QString("探索終了\r\nディレクトリ数:2 ファイル数:3 ファイルサイズ:2,000,016"));
}

void WindowTest::unreadableDriveKeepsThePreviousOne() {
  auto* drive1 = Control<QComboBox>("Drive1");
  const QString previous = drive1->currentText();
  drive1->insertItem(drive1->currentIndex() + 1, "/nonexistent-kestrum-volume");
  QString message;
  QTimer closer;
  connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      message = box->text() + " " + box->informativeText();
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  closer.start(10);
  QTest::keyClick(drive1, Qt::Key_Down);
  closer.stop();
  QCOMPARE(message, QString("このドライブは読み取れません。 /nonexistent-kestrum-volume"));
  QCOMPARE(drive1->currentText(), previous);
  Click("Command1");
  QCOMPARE(Label1Text(), kWholeSummary);  // Dir1 still shows the fixture
}

void WindowTest::summaryCountsWhatCouldNotBeRead_data() {
  QTest::addColumn<QString>("gone");
  QTest::addColumn<QString>("summary");
  // A folder that vanishes between its parent's listing and its turn cannot be read; it is still
  // counted as a directory, as the walk counts a folder before it lists it.
  QTest::newRow("subfolder") << "gone"
                             << "探索終了 読み取れなかった項目:1\r\n"
                                "ディレクトリ数:3 ファイル数:2 ファイルサイズ:20";
  // The chosen folder itself, removed before the run: the summary still shows one directory.
  QTest::newRow("chosen folder") << ""
                                 << "探索終了 読み取れなかった項目:1\r\n"
                                    "ディレクトリ数:1 ファイル数:0 ファイルサイズ:0";
}

void WindowTest::summaryCountsWhatCouldNotBeRead() {
  QFETCH(QString, gone);
  QTemporaryDir tree;
  const QString root = tree.filePath("root");
  QVERIFY(QDir(root).mkpath("gone") && QDir(root).mkpath("kept"));
  for (const char* name : {"a.txt", "gone/b.txt", "kept/c.txt"}) {
    QFile file(QDir(root).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(10));
  }
  QVERIFY(QDir::setCurrent(root));
  // Read ahead, the folder could be read before the pump removes it: the walk on one thread
  // reaches it only after its parent's listing, as this case needs.
  qputenv("KESTRUM_THREADS", "1");
  Form1 form;
  qunsetenv("KESTRUM_THREADS");
  const QString vanishing = gone.isEmpty() ? root : QDir(root).filePath(gone);
  if (gone.isEmpty()) {
    QVERIFY(QDir::setCurrent(tree.path()));
    QVERIFY(QDir(vanishing).removeRecursively());
  }
  form.SetPumpHook([&vanishing] {
    if (QDir(vanishing).exists()) QVERIFY(QDir(vanishing).removeRecursively());
  });
  form.show();
  QTest::mouseClick(form.findChild<QPushButton*>("Command1"), Qt::LeftButton);
  QTEST(form.findChild<QLabel*>("Label1")->text(), "summary");
}

void WindowTest::closingDuringRunStopsThenCloses() {
  bool visible_while_unwinding = false;
  AtPause(1, [this] { QVERIFY(!form_->close()); });
  AtPause(4, [this, &visible_while_unwinding] { visible_while_unwinding = form_->isVisible(); });
  Click("Command1");
  QVERIFY(visible_while_unwinding);
  QCOMPARE(pauses_, 6);
  QCOMPARE(Label1Text(), "探索中断\r\n" + kRootCounts);
  QVERIFY(!form_->isVisible());
}

void WindowTest::driveListKeepsRealVolumesOnly() {
  using kestrum::MountedVolume;
  const std::vector<MountedVolume> volumes = {
      {"/", "/dev/vda", "ext4", false},
      {"/home", "/dev/vdb", "xfs", false},
      {"/srv/bind", "/dev/vda", "ext4", false},  // the same disk again
      {"/proc", "proc", "proc", false},
      {"/sys/fs/cgroup", "cgroup", "cgroup2", false},
      {"/dev/shm", "tmpfs", "tmpfs", false},
      {"/run/user/0", "tmpfs", "tmpfs", false},
      {"/tmp", "tmpfs", "tmpfs", false},      // a real place for files
      {"/mnt/tools", "none", "tmpfs", true},  // read-only sandbox plumbing
      {"/snap/core/1", "/dev/loop0", "squashfs", true},
      {"/media/cdrom", "/dev/sr0", "iso9660", true},  // a read-only disk stays
      {"/mnt/auto", "systemd-1", "autofs", false},
  };
  QCOMPARE(kestrum::DriveRoots(volumes), QStringList({"/", "/home", "/media/cdrom", "/tmp"}));
  QVERIFY(kestrum::DriveRoots(kestrum::MountedVolumes()).size() >= 1);
}

void WindowTest::driveOfADirectoryIsItsVolumesEntry() {
  using kestrum::MountedVolume;
  const std::vector<MountedVolume> volumes = {
      {"/", "/dev/vda", "ext4", false},           {"/home", "/dev/vdb", "xfs", false},
      {"/srv/bind", "/dev/vda", "ext4", false},   {"/mnt/tools", "none", "tmpfs", true},
      {"/media/usb", "/dev/sdc1", "vfat", false},
  };
  const QStringList drives = {"/", "/home", "/tmp/fake"};
  const struct {
    const char* path;
    const char* drive;
  } cases[] = {
      {"/", "/"},
      {"/etc/x", "/"},
      {"/home", "/home"},
      {"/home/u/deep", "/home"},
      {"/homework", "/"},                // a name that only begins like a mount point
      {"/srv/bind/a", "/"},              // the same disk, listed at its first mount point
      {"/mnt/tools/bin", "/mnt/tools"},  // not listed: to be added
      {"/media/usb", "/media/usb"},
      {"/tmp/fake/sub", "/tmp/fake"},  // an entry deeper than any mount point
  };
  for (const auto& c : cases) {
    QCOMPARE(kestrum::DriveOf(c.path, drives, volumes), QString(c.drive));
  }
}

// Opening a directory in the tree moves the drive list to that directory's volume, and leaves
// the directory where it is.
void WindowTest::driveListFollowsTheOpenedDirectory() {
  auto* drive1 = Control<QComboBox>("Drive1");
  auto* dir1 = Control<QTreeView>("Dir1");
  auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
  QVERIFY(model != nullptr);
  const QString first_drive = drive1->currentText();
  // A second volume, mounted at zz.
  drive1->insertItem(drive1->currentIndex() + 1, fixture_.Path("zz"));
  QCOMPARE(drive1->currentText(), first_drive);

  dir1->setCurrentIndex(model->index(fixture_.Path("zz")));
  QCOMPARE(drive1->currentText(), fixture_.Path("zz"));
  dir1->setCurrentIndex(model->index(fixture_.Path("sub/deep")));
  QCOMPARE(drive1->currentText(), first_drive);
  Click("Command1");  // the directory stayed where it was opened
  QCOMPARE(Label1Text(), QString("探索終了\r\nディレクトリ数:1 ファイル数:1 ファイルサイズ:11"));
}

// The label's text stays the designed one; what it draws gives a long path up to two of its three
// rows and, past that, leaves out the path's middle, never its end.
void WindowTest::progressLabelKeepsTheEndOfThePathInView() {
  auto* label = Control<QLabel>("Label1");
  QVERIFY(qobject_cast<kestrum::StatusLabel*>(label) != nullptr);
  const QFontMetrics metrics(label->font());
  const int width = label->contentsRect().width();
  QCOMPARE(label->contentsRect().height() / metrics.lineSpacing(), 3);

  const QString counts = "ディレクトリ数:12 ファイル数:345 ファイルサイズ:6,789";
  QString medium = "/srv/データ";
  while (metrics.horizontalAdvance("現在探索中:" + medium) < width * 3 / 2) medium += "/フォルダ";
  QString deep = "/srv/データ";
  for (int level = 0; level < 40; ++level) deep += QString("/folder_%1").arg(level);
  const struct {
    QString first_line;
    int path_rows;
    bool whole;
  } cases[] = {
      {"探索終了 読み取れなかった項目:3", 1, true},
      {"現在探索中:/home/user/", 1, true},
      {"現在探索中:" + medium + "/最後/", 2, true},
      {"現在探索中:" + deep + "/最後/", 2, false},
  };
  for (const auto& c : cases) {
    const QStringList rows =
        kestrum::StatusRows(c.first_line + "\r\n" + counts, label->font(), width, 3);
    QCOMPARE(rows.size(), c.path_rows + 1);
    QCOMPARE(rows.back(), counts);
    const QString path_rows = rows.mid(0, c.path_rows).join(QString());
    if (c.whole) {
      QCOMPARE(path_rows, c.first_line);
    } else {
      QVERIFY(path_rows.startsWith("現在探索中:/srv/データ/folder_0/"));
      QVERIFY(path_rows.endsWith("/folder_39/最後/"));
      QVERIFY(path_rows.contains(u'…'));
    }
    for (const QString& row : rows)
      QVERIFY2(metrics.horizontalAdvance(row) <= width, qPrintable(row));
  }
  label->setText("現在探索中:" + deep + "/最後/\r\n" + counts);
  QCOMPARE(label->text(), "現在探索中:" + deep + "/最後/\r\n" + counts);
}

// 25 levels of 200-character names: Qt cannot name such a working directory, the walk still
// reads it.
void WindowTest::startsInAWorkingDirectoryDeeperThanThePathLimit() {
  const QString name(200, u'd');
  QVERIFY(QDir::setCurrent(fixture_.Path("zz")));
  int levels = 0;
  while (levels < 25 && QDir().mkdir(name) && QDir::setCurrent(name)) ++levels;
  QFile file("deep.txt");
  const bool made = file.open(QIODevice::WriteOnly) && file.write("12345") == 5;
  file.close();
  form_ = kestrum::testing::ReadingAheadForm();
  form_->show();
  Click("Command1");
  const QString summary = Label1Text();
  form_.reset();
  QFile::remove("deep.txt");
  for (; levels > 0; --levels) {
    if (!QDir::setCurrent("..") || !QDir().rmdir(name)) break;
  }
  QVERIFY(made);
  QCOMPARE(levels, 0);
  QCOMPARE(summary, QString("探索終了\r\nディレクトリ数:1 ファイル数:1 ファイルサイズ:5"));
}

// The tree shows no hidden folder: started in one, or below one, the window opens on the nearest
// folder the tree shows, selects it, and 計算 walks it.
void WindowTest::startsInAHiddenFolderOnItsNearestShownAncestor() {
  QVERIFY(QDir(fixture_.Path(".hidden")).mkpath("in"));
  for (const char* start : {".hidden", ".hidden/in"}) {
    QVERIFY(QDir::setCurrent(fixture_.Path(start)));
    form_ = std::make_unique<Form1>();
    form_->show();
    auto* dir1 = Control<QTreeView>("Dir1");
    const auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
    QVERIFY(model != nullptr);
    QCOMPARE(model->filePath(dir1->currentIndex()), fixture_.Path());
    Click("Command1");
    QCOMPARE(Label1Text(), kWholeSummary);
  }
  QVERIFY(QDir::setCurrent(fixture_.Path()));
  QVERIFY(QDir(fixture_.Path(".hidden")).rmdir("in"));
}

// Rows of equal display width whose keys hold characters the list's font lacks (U+FFFD, an
// unassigned code point, an emoji) end in the same pixel column as a plain ASCII row.
void WindowTest::listDrawsEveryCharacterInItsColumns() {
  const std::vector<std::string> lines = {
      "ab -- 1",     "\uFFFD\uFFFD -- 1", "a\u0378 -- 1",       "\u00E9\uFFFD -- 1",
      "\u3042 -- 1", "\U0001F600 -- 1",   "\uFFFDb\uFFFD -- 1", "abc -- 1",
  };
  QListView view;
  auto* model = new kestrum::ResultListModel(&view);
  view.setModel(model);
  view.setItemDelegate(new kestrum::WidestLineDelegate(&view));
  view.setUniformItemSizes(true);
  view.setFont(kestrum::ResultListFont());
  view.resize(300, 200);
  model->SetLines(lines);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  const QImage image = view.viewport()->grab().toImage();
  const auto last_ink = [&image](const QRect& row) {
    int last = -1;
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.left(); x <= row.right() && x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) last = std::max(last, x);
      }
    }
    return last;
  };
  const int column = QFontMetrics(view.font()).horizontalAdvance(u'0');
  const int plain = last_ink(view.visualRect(model->index(0)));
  QVERIFY(plain > 0);
  for (int row = 1; row < static_cast<int>(lines.size()); ++row) {
    const int expected = plain + (row >= 6 ? column : 0);  // the last two keys take 3 columns
    QVERIFY2(last_ink(view.visualRect(model->index(row))) == expected,
             qPrintable(QString("row %1 ends at %2, not %3")
                            .arg(row)
                            .arg(last_ink(view.visualRect(model->index(row))))
                            .arg(expected)));
  }
  // The copied text is the model's, untouched by the drawing.
  QCOMPARE(model->index(1).data().toString(), QStringLiteral("\uFFFD\uFFFD -- 1"));
  // Rows that the font covers look exactly as a plain item delegate draws them.
  const std::vector<std::string> covered = {"拡張子,ファイル数,ファイルサイズ",
                                            "jpeg   --     1 --  1,048,576",
                                            "なし   --    12 --              0"};
  model->SetLines(covered);
  view.doItemsLayout();
  view.setCurrentIndex(model->index(1));  // a selected row too
  const QImage ours = view.viewport()->grab().toImage();
  QStyledItemDelegate plain_delegate;
  view.setItemDelegate(&plain_delegate);
  const QImage theirs = view.viewport()->grab().toImage();
  view.setItemDelegate(nullptr);
  QCOMPARE(ours, theirs);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
