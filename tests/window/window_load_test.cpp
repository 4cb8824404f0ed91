// The window while it walks a directory of a million files, with the real event pump: a click
// on the stop button from the user's queue, a second click while the stopped walk unwinds, and
// closing the window. The clicks are queued on the window's own thread by timers that fall due
// during the walk, as the window system queues a user's clicks; each waits for the pump. Prints
// how long each click waited after it fell due before it was handled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>

#include "forced_form.h"
#include "hostile_tree.h"
#include "sanitizers.h"
#include "window/form1.h"
#include "window/window_fonts.h"

using kestrum::Form1;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = kestrum::testing::kSanitized ? 100'000 : 1'000'000;

// A press and a release queued as the window system would queue them.
void PostClick(QPushButton* button) {
  const QPointF centre(button->width() / 2.0, button->height() / 2.0);
  const QPointF global = button->mapToGlobal(centre);
  QCoreApplication::postEvent(
      button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                              Qt::NoButton, Qt::NoModifier));
}

double Milliseconds(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace

class WindowLoadTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void stopAndSecondClickDuringAHugeListing();
  void closingDuringAHugeListingEndsCleanly();

 private:
  QPushButton* Command1() { return form_->findChild<QPushButton*>("Command1"); }
  QString Label1Text() { return form_->findChild<QLabel*>("Label1")->text(); }
  Clock::time_point At(std::chrono::milliseconds delay, std::function<void()> action);
  QString Summary(const char* status) const {
    return QString::fromUtf8(status) +
           "\r\nディレクトリ数:2 ファイル数:" + QString::number(kFiles) + " ファイルサイズ:0";
  }

  std::unique_ptr<kestrum::hostile::Workspace> workspace_;
  QString root_;
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::unique_ptr<Form1> form_;
  std::uint64_t pauses_ = 0;
  Clock::time_point close_seen_;
  std::uint64_t pauses_at_close_ = 0;
};

// root/big: the empty files and sub/x.txt; root/zz/y.txt. Entered after a stop in big: nothing.
void WindowLoadTest::initTestCase() {
  kestrum::ApplyDesktopFont();
  workspace_ = std::make_unique<kestrum::hostile::Workspace>("window-load");
  const std::string root = workspace_->path() + "/root";
  kestrum::hostile::MakeDirectory(root);
  kestrum::hostile::MakeDirectory(root + "/big");
  kestrum::hostile::MakeDirectory(root + "/big/sub");
  kestrum::hostile::WriteFile(root + "/big/sub/x.txt", 1);
  kestrum::hostile::MakeDirectory(root + "/zz");
  kestrum::hostile::WriteFile(root + "/zz/y.txt", 1);
  try {
    kestrum::testing::MakeManyFiles(root + "/big", static_cast<std::size_t>(kFiles), 0);
  } catch (const std::system_error& error) {
    const int code = error.code().value();
    if (code == ENOSPC || code == EDQUOT) QSKIP("no room here for the files");
    QFAIL(error.what());
  }
  root_ = QString::fromStdString(root);
}

void WindowLoadTest::cleanupTestCase() { workspace_.reset(); }

void WindowLoadTest::init() {
  QVERIFY(QDir::setCurrent(root_));
  pauses_ = 0;
  form_ = kestrum::testing::ReadingAheadForm();
  form_->SetPumpHook([this] { ++pauses_; });
  form_->show();
  QApplication::setActiveWindow(form_.get());
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowLoadTest::cleanup() { form_.reset(); }

// Runs `action` on this thread once `delay` has passed, whenever the walk's pump next turns.
// Returns when it falls due.
Clock::time_point WindowLoadTest::At(std::chrono::milliseconds delay,
                                     std::function<void()> action) {
  QTimer::singleShot(delay, Qt::PreciseTimer, this, std::move(action));
  return Clock::now() + delay;
}

void WindowLoadTest::stopAndSecondClickDuringAHugeListing() {
  QPushButton* button = Command1();
  bool walking = false;
  Clock::time_point due[2];
  Clock::time_point handled[2];
  std::uint64_t pauses_at_stop = 0;
  int clicks = 0;
  connect(button, &QPushButton::clicked, this, [&] {
    if (!walking || clicks >= 2) return;
    handled[clicks] = Clock::now();
    if (clicks == 0) pauses_at_stop = pauses_;
    ++clicks;
  });
  // Once the walk runs, the user clicks 0.3 s into it, and again 50 ms later.
  QTimer::singleShot(0, this, [&] {
    walking = true;
    due[0] = At(std::chrono::milliseconds(300), [button] { PostClick(button); });
    due[1] = At(std::chrono::milliseconds(350), [button] { PostClick(button); });
  });
  const Clock::time_point start = Clock::now();
  QTest::mouseClick(button, Qt::LeftButton);  // returns when the run has ended
  const Clock::time_point end = Clock::now();
  walking = false;

  QCOMPARE(clicks, 2);
  qInfo("walk of %d files: %.0f ms; stop click handled after %.1f ms, second click after %.1f ms",
        kFiles, Milliseconds(end - start), Milliseconds(handled[0] - due[0]),
        Milliseconds(handled[1] - due[1]));
  // The stop came while big was being listed; its listing ran to its end and nothing further
  // was entered; the second click started no run of its own.
  QVERIFY2(pauses_at_stop < static_cast<std::uint64_t>(kFiles), "the stop waited for the listing");
  QCOMPARE(Label1Text(), Summary("探索中断"));
  // big's entries and root's two, and the pauses while big was read and ordered.
  QVERIFY(pauses_ > static_cast<std::uint64_t>(kFiles) + 1 + 2);
  QCOMPARE(button->text(), QString("計算"));
}

void WindowLoadTest::closingDuringAHugeListingEndsCleanly() {
  Clock::time_point due;
  QTimer::singleShot(0, this,
                     [&] { due = At(std::chrono::milliseconds(300), [this] { form_->close(); }); });
  bool visible_while_unwinding = false;
  form_->SetPumpHook([&] {
    ++pauses_;
    if (close_seen_ != Clock::time_point() && form_->isVisible()) visible_while_unwinding = true;
  });
  form_->installEventFilter(this);
  QTest::mouseClick(Command1(), Qt::LeftButton);  // returns when the run has ended

  QVERIFY(close_seen_ != Clock::time_point());
  qInfo("close request handled after %.1f ms", Milliseconds(close_seen_ - due));
  QVERIFY2(pauses_at_close_ < static_cast<std::uint64_t>(kFiles),
           "the close waited for the listing");
  QVERIFY(visible_while_unwinding);
  QVERIFY(!form_->isVisible());
  QCOMPARE(Label1Text(), Summary("探索中断"));
  QVERIFY(pauses_ > static_cast<std::uint64_t>(kFiles) + 1 + 2);
}

bool WindowLoadTest::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.get() && event->type() == QEvent::Close &&
      close_seen_ == Clock::time_point()) {
    close_seen_ = Clock::now();
    pauses_at_close_ = pauses_;
  }
  return QObject::eventFilter(watched, event);
}

QTEST_MAIN(WindowLoadTest)
#include "window_load_test.moc"
