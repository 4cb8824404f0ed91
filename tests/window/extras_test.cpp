// The result list's extras, asked for by menu, double-click, label click and tooltip, under the
// offscreen platform.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <memory>

#include "forced_form.h"
#include "window/form1.h"
#include "window/result_extras.h"
#include "window/window_fonts.h"

using kestrum::Form1;
using kestrum::ListWindow;

namespace {

// Sets the length with resize and writes no bytes, since only the size counts here. A failing
// QVERIFY returns from this helper alone, so the failure is recorded but the calling test goes on.
void Make(const QString& path, qint64 size) {
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QVERIFY(file.resize(size));
}

// Reads the display text of column 0 of every row, top to bottom. It serves both the main List1
// and a ListWindow's list.
QStringList LinesOf(const QListView* list) {
  QStringList lines;
  for (int row = 0; row < list->model()->rowCount(); ++row)
    lines << list->model()->index(row, 0).data().toString();
  return lines;
}

}  // namespace

class ExtrasTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { kestrum::ApplyDesktopFont(); }
  void init();
  void cleanup();

  void nothingToShowBeforeARun();
  void tooltipsGiveSharesAndAverage();
  void fileListOfARowLargestFirst();
  void contextMenuAndDoubleClickOpenTheFileList();
  void aKeyWithMoreFilesThanKeptSaysSo();
  void stoppedRunSaysTheListIsPartial();
  void skippedItemsByMenuAndStatusLabel();
  void closingTheMainWindowClosesTheLists();
  void openFolderSaysWhenNothingCanShowIt();

 private:
  void Run(const QString& root);
  QListView* List1() { return form_->findChild<QListView*>("List1"); }
  int LineOf(const QString& key);
  ListWindow* OnlyListWindow();
  QString TipAt(int line);

  // One temporary folder serves the whole test case. Each test fills its own subfolder, and those
  // subfolders stay until the case ends.
  QTemporaryDir dir_;
  std::unique_ptr<Form1> form_;
  // The form's hook is a lambda that forwards to this member, so a test can change what runs at
  // each pump after the form is built.
  std::function<void()> pump_hook_;
};

// The form comes from ReadingAheadForm, so every run reads ahead on its workers. Waiting for
// exposure makes clicks and tooltips land on a shown window.
void ExtrasTest::init() {
  form_ = kestrum::testing::ReadingAheadForm();
  form_->SetPumpInterval(std::chrono::milliseconds(0));
  pump_hook_ = nullptr;
  form_->SetPumpHook([this] {
    if (pump_hook_) pump_hook_();
  });
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// Open list windows are deleted before the form goes, so none outlives the test.
void ExtrasTest::cleanup() {
  for (ListWindow* window : form_->extras().OpenWindows()) delete window;
  form_.reset();
}

// Replaces whatever form init built. Tests read List1 straight after this returns, with no wait of
// their own.
void ExtrasTest::Run(const QString& root) {
  QVERIFY(QDir::setCurrent(root));
  // A new window reads the working directory at start.
  form_ = kestrum::testing::ReadingAheadForm();
  form_->SetPumpInterval(std::chrono::milliseconds(0));
  form_->SetPumpHook([this] {
    if (pump_hook_) pump_hook_();
  });
  form_->show();
  QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

// Searches only from the third line to the third from last, which skips the header and rule above
// and the rule and total line below. A key must be followed by a space, so "h" never matches a row
// for "htm". The result is -1 when no row has the key.
int ExtrasTest::LineOf(const QString& key) {
  const QStringList lines = LinesOf(List1());
  for (int i = 2; i < lines.size() - 2; ++i) {
    if (lines[i].startsWith(key + " ")) return i;
  }
  return -1;
}

// Null unless exactly one list window is open, so a stray second window fails the test too.
ListWindow* ExtrasTest::OnlyListWindow() {
  const auto windows = form_->extras().OpenWindows();
  return windows.size() == 1 ? windows.front() : nullptr;
}

// Any tip still shown is hidden first, with up to 100 waits of 10 ms. Without this, an old row's
// tip could be read as the new one. The ToolTip help event is then sent straight to the viewport
// at the row's middle, and an empty string means no tip showed.
QString ExtrasTest::TipAt(int line) {
  QListView* list = List1();
  const QRect rect = list->visualRect(list->model()->index(line, 0));
  QToolTip::hideText();
  for (int wait = 0; wait < 100 && QToolTip::isVisible(); ++wait) QTest::qWait(10);
  QHelpEvent help(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(list->viewport(), &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Before any run, neither row 2 nor the skipped items can open a window. The list's menu comes
// from the custom context menu signal.
void ExtrasTest::nothingToShowBeforeARun() {
  QVERIFY(!form_->extras().OpenFileList(2));
  QVERIFY(!form_->extras().OpenSkipped());
  QVERIFY(form_->extras().OpenWindows().empty());
  QCOMPARE(List1()->contextMenuPolicy(), Qt::CustomContextMenu);
}

void ExtrasTest::tooltipsGiveSharesAndAverage() {
  const QString root = dir_.filePath("tips");
  Make(root + "/a.txt", 1);
  // b.TXT is tallied under "txt", so keys are compared without case. sub/c.jpeg shows that
  // subfolders count as well.
  Make(root + "/b.TXT", 2);
  Make(root + "/sub/c.jpeg", 997);
  Run(root);
  // txt: 2 of 3 files, 3 of 1000 bytes, 1.5 bytes on average (rounded half up).
  QCOMPARE(TipAt(LineOf("txt")),
           QString("ファイル数の割合:66.67% ファイルサイズの割合:0.30% 平均サイズ:2"));
  // jpeg: 1 of 3 files, 997 of 1000 bytes, 997 on average.
  QCOMPARE(TipAt(LineOf("jpeg")),
           QString("ファイル数の割合:33.33% ファイルサイズの割合:99.70% 平均サイズ:997"));
  QCOMPARE(TipAt(0), QString());                            // the header is no row
  QCOMPARE(TipAt(LinesOf(List1()).size() - 1), QString());  // nor is the total line
}

void ExtrasTest::fileListOfARowLargestFirst() {
  const QString root = dir_.filePath("list");
  Make(root + "/small.mp4", 10);
  Make(root + "/x/big.MP4", 5000);
  Make(root + "/x/y/mid.mp4", 300);
  Make(root + "/x/y/same.mp4", 300);
  Make(root + "/=odd\tname.mp4", 300);
  // other.txt brings the total to 10,605 bytes and 6 files. The mp4 key then has 5 files (83.33%),
  // 5,910 bytes (55.73%) and 5,910 / 5 = 1,182 on average.
  Make(root + "/other.txt", 4695);
  Run(root);
  QVERIFY(form_->extras().OpenFileList(LineOf("mp4")));
  ListWindow* window = OnlyListWindow();
  QVERIFY(window != nullptr);
  QCOMPARE(window->windowTitle(), QString("mp4 - この拡張子のファイル一覧"));
  QCOMPARE(
      window->findChild<QLabel*>("summary")->text(),
      QString("拡張子:mp4 ファイル数:5 (83.33%) ファイルサイズ:5,910 (55.73%) 平均サイズ:1,182"));
  // No note appears: the run finished and every file of the key was kept.
  QVERIFY(window->findChild<QLabel*>("note") == nullptr);
  const QString r = QDir(root).absolutePath() + "/";
  // Sizes are right-aligned in 18 characters with thousands commas, largest first. The three
  // 300-byte files follow path order ("=" sorts before "x"). The tab in the name shows as U+FFFD.
  QCOMPARE(LinesOf(window->list()), QStringList({"             5,000  " + r + "x/big.MP4",
                                                 "               300  " + r + "=odd\uFFFDname.mp4",
                                                 "               300  " + r + "x/y/mid.mp4",
                                                 "               300  " + r + "x/y/same.mp4",
                                                 "                10  " + r + "small.mp4"}));
  QApplication::clipboard()->clear();
  QTest::mouseClick(window->findChild<QPushButton*>("copy"), Qt::LeftButton);
  // The clipboard holds a header row, then plain sizes without commas, tab-separated, each line
  // ending in CR LF.
  QCOMPARE(QApplication::clipboard()->text(),
           "ファイルサイズ\tパス\r\n5000\t" + r + "x/big.MP4\r\n300\t" + r +
               "=odd\uFFFDname.mp4\r\n300\t" + r + "x/y/mid.mp4\r\n300\t" + r +
               "x/y/same.mp4\r\n10\t" + r + "small.mp4\r\n");
  // Open stays disabled until a row is current.
  QVERIFY(!window->findChild<QPushButton*>("open")->isEnabled());
  window->list()->setCurrentIndex(window->list()->model()->index(2, 0));
  QVERIFY(window->findChild<QPushButton*>("open")->isEnabled());
  // report() keeps the paths in the list's order, and each folder ends with a slash.
  QCOMPARE(window->report().paths[2], (r + "x/y/mid.mp4").toStdString());
  QCOMPARE(window->report().folders[2], (r + "x/y/").toStdString());
}

void ExtrasTest::contextMenuAndDoubleClickOpenTheFileList() {
  const QString root = dir_.filePath("menu");
  Make(root + "/a.c", 1);
  Make(root + "/b.h", 2);
  Run(root);
  QListView* list = List1();
  const QRect row = list->visualRect(list->model()->index(LineOf("h"), 0));
  QStringList offered;
  // The zero timer fires only once an event loop runs. The test expects the menu to be showing by
  // then, so it records each action, triggers the first (the file list) and closes the menu.
  QTimer::singleShot(0, [&offered] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions())
      offered << action->text() + (action->isEnabled() ? "" : " (off)");
    menu->actions().front()->trigger();
    menu->close();
  });
  emit list->customContextMenuRequested(row.center());
  QCOMPARE(offered,
           QStringList({"この拡張子のファイル一覧", "読み取れなかった項目 (off)", "グラフ"}));
  ListWindow* window = OnlyListWindow();
  QVERIFY(window != nullptr);
  QVERIFY(window->findChild<QLabel*>("summary")->text().startsWith("拡張子:h "));
  delete window;

  // As a user double-clicks: a press and release, then the double-click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  window = OnlyListWindow();
  QVERIFY(window != nullptr);
  QVERIFY(window->findChild<QLabel*>("summary")->text().startsWith("拡張子:h "));
  delete window;

  // The header, rules and total line are no rows: the menu offers no file list there.
  offered.clear();
  QTimer::singleShot(0, [&offered] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions())
      offered << action->text() + (action->isEnabled() ? "" : " (off)");
    menu->close();
  });
  // Row 0 is the header.
  emit list->customContextMenuRequested(list->visualRect(list->model()->index(0, 0)).center());
  QCOMPARE(offered,
           QStringList({"この拡張子のファイル一覧 (off)", "読み取れなかった項目 (off)", "グラフ"}));
  QVERIFY(form_->extras().OpenWindows().empty());
}

void ExtrasTest::aKeyWithMoreFilesThanKeptSaysSo() {
  const QString root = dir_.filePath("many");
  // 200 files more than the per-key limit, spread over seven folders d0 to d6 by i % 7.
  const int files = static_cast<int>(kestrum::RunRecord::kFilesPerKey) + 200;
  for (int i = 0; i < files; ++i)
    Make(root + QString("/d%1/f%2.bin").arg(i % 7).arg(i), (i * 7919) % 4001);
  Run(root);
  QVERIFY(form_->extras().OpenFileList(LineOf("bin")));
  ListWindow* window = OnlyListWindow();
  QVERIFY(window != nullptr);
  QCOMPARE(window->findChild<QLabel*>("note")->text(),
           QString("大きい順に 1000 件を表示しています（全 %1 件）。").arg(files));
  // Exactly the largest, by an independent count.
  std::vector<qint64> sizes;
  for (int i = 0; i < files; ++i) sizes.push_back((i * 7919) % 4001);
  std::sort(sizes.rbegin(), sizes.rend());
  const QStringList lines = LinesOf(window->list());
  QCOMPARE(lines.size(), 1000);
  // Every 111th line and the last one are checked against the sorted copy. For example, "
  // 5,000" gives 5000 once the commas are removed and the text is trimmed.
  for (int i = 0; i < 1000; i += 111)
    QCOMPARE(lines[i].left(18).remove(',').trimmed().toLongLong(),
             sizes[static_cast<std::size_t>(i)]);
  QCOMPARE(lines.back().left(18).remove(',').trimmed().toLongLong(), sizes[999]);
}

void ExtrasTest::stoppedRunSaysTheListIsPartial() {
  const QString root = dir_.filePath("stop");
  Make(root + "/a.txt", 1);
  Make(root + "/later/b.txt", 2);
  QVERIFY(QDir::setCurrent(root));
  form_ = kestrum::testing::ReadingAheadForm();
  form_->SetPumpInterval(std::chrono::milliseconds(0));
  // The flag makes the hook click only once. The first pump's click stops the run, and a second
  // click could start a new one.
  bool clicked = false;
  form_->SetPumpHook([this, &clicked] {
    if (!clicked) QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    clicked = true;
  });
  form_->show();
  QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
  QVERIFY(form_->findChild<QLabel*>("Label1")->text().startsWith("探索中断"));
  QVERIFY(form_->extras().OpenFileList(LineOf("txt")));
  ListWindow* window = OnlyListWindow();
  QVERIFY(window != nullptr);
  QCOMPARE(window->findChild<QLabel*>("note")->text(),
           QString("探索が中断されたため、一覧は途中までです。"));
  // Only one of the two txt files was listed before the stop.
  QCOMPARE(LinesOf(window->list()).size(), 1);
}

void ExtrasTest::skippedItemsByMenuAndStatusLabel() {
  const QString root = dir_.filePath("skip");
  Make(root + "/a.txt", 1);
  Make(root + "/gone/b.txt", 2);
  QVERIFY(QDir::setCurrent(root));
  // Read ahead, the folder could be read before the pump removes it: the walk on one thread
  // reaches it only after the root's listing, as this case needs.
  qputenv("KESTRUM_THREADS", "1");
  form_ = std::make_unique<Form1>();
  qunsetenv("KESTRUM_THREADS");
  form_->SetPumpInterval(std::chrono::milliseconds(0));
  // The folder vanishes between the listing of the root and its own.
  form_->SetPumpHook([root] {
    if (QDir(root + "/gone").exists()) QVERIFY(QDir(root + "/gone").removeRecursively());
  });
  form_->show();
  QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
  auto* label = form_->findChild<QLabel*>("Label1");
  QVERIFY(label->text().startsWith("探索終了 読み取れなかった項目:1"));
  QTest::mouseClick(label, Qt::LeftButton);
  ListWindow* window = OnlyListWindow();
  QVERIFY(window != nullptr);
  QCOMPARE(window->windowTitle(), QString("読み取れなかった項目"));
  const QString gone = QDir(root).absolutePath() + "/gone";
  // The expected reason comes from strerror, so it matches the platform's own wording in the local
  // encoding.
  const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
  QCOMPARE(LinesOf(window->list()), QStringList({gone + "  " + reason}));
  QTest::mouseClick(window->findChild<QPushButton*>("copy"), Qt::LeftButton);
  QCOMPARE(QApplication::clipboard()->text(), "パス\t理由\r\n" + gone + "\t" + reason + "\r\n");
  QCOMPARE(window->report().folders.front(), (QDir(root).absolutePath() + "/").toStdString());
  delete window;
  // A summary without skipped items opens nothing, on a click nor from the menu.
  Run(dir_.filePath("list"));
  QTest::mouseClick(form_->findChild<QLabel*>("Label1"), Qt::LeftButton);
  QVERIFY(!form_->extras().OpenSkipped());
  QVERIFY(form_->extras().OpenWindows().empty());
}

void ExtrasTest::closingTheMainWindowClosesTheLists() {
  const QString root = dir_.filePath("close");
  Make(root + "/a.txt", 1);
  Run(root);
  QVERIFY(form_->extras().OpenFileList(LineOf("txt")));
  // Opening the same row twice gives two separate windows.
  QVERIFY(form_->extras().OpenFileList(LineOf("txt")));
  QCOMPARE(form_->extras().OpenWindows().size(), 2u);
  QVERIFY(form_->close());
  QVERIFY(form_->extras().OpenWindows().empty());
}

// フォルダを開く hands the folder to xdg-open: missing, or failing, a message box in the window
// says so; an opener that shows the folder gets no message.
void ExtrasTest::openFolderSaysWhenNothingCanShowIt() {
  const QString root = dir_.filePath("opener");
  Make(root + "/sub/a.txt", 1);
  Run(root);
  const QString bin = dir_.filePath("bin");
  QVERIFY(QDir().mkpath(bin));
  // Each case first removes the previous script. A null script leaves no opener at all.
  const auto opener = [&bin](const char* script) {
    QFile file(bin + "/xdg-open");
    file.remove();
    if (script == nullptr) return;
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    // The owner needs read and execute permission so the "#!/bin/sh" script can run.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
  };
  const QByteArray path = qgetenv("PATH");
  // PATH names only the test's bin folder, so the only opener that can be found is the script
  // written here. The old value is put back after the cases.
  qputenv("PATH", bin.toLocal8Bit());
  const QString folder = QDir(root).absolutePath() + "/sub/";
  struct Case {
    const char* name;
    const char* script;  // none: no opener at all
    bool told;
  };
  const Case cases[] = {
      {"no opener", nullptr, true},
      {"the opener fails", "#!/bin/sh\nexit 3\n", true},
      {"the opener shows it", "#!/bin/sh\nexit 0\n", false},
  };
  for (const Case& c : cases) {
    opener(c.script);
    QVERIFY(form_->extras().OpenFileList(LineOf("txt")));
    ListWindow* window = OnlyListWindow();
    QVERIFY(window != nullptr);
    // Row 0 is made current so the open button is enabled.
    window->list()->setCurrentIndex(window->list()->model()->index(0, 0));
    QTest::mouseClick(window->findChild<QPushButton*>("open"), Qt::LeftButton);
    // The opener's process goes once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(),
                             10000);
    QCoreApplication::processEvents();
    auto* box = window->findChild<QMessageBox*>();
    QVERIFY2((box != nullptr) == c.told, c.name);
    if (box != nullptr) QCOMPARE(box->text(), "フォルダを開けません: " + folder);
    delete window;
  }
  qputenv("PATH", path);
}

QTEST_MAIN(ExtrasTest)
#include "extras_test.moc"
