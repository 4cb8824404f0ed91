// kestrum-bench-window DIR [--sort-all|--extras]: the window's own run path, offscreen. Opens the
// window on DIR, presses 計算 and prints how long the run took, from the click until the table was
// shown, with the real pump. With --sort-all it then presses ソート in each order and prints those
// times; with --extras, how long the file list of the row with most files takes to show.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "window/form1.h"
#include "window/result_extras.h"
#include "window/window_fonts.h"

namespace {

template <typename Action>
double ElapsedMs(Action action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Offscreen needs no display; Qt wants a private runtime folder.
void PrepareEnvironment() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const std::string runtime = "/tmp/kestrum-bench-xdg-" + std::to_string(getuid());
    mkdir(runtime.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.c_str());
  }
}

double CpuSecondsOfProcess() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A user opens the directory before pressing 計算. The directory list reads the opened directory
// (every entry of it) in a thread of its own; wait until the process is quiet, so that this
// reading is not timed along with the run.
void WaitUntilIdle() {
  QElapsedTimer waited;
  waited.start();
  double before = CpuSecondsOfProcess();
  while (waited.elapsed() < 20'000) {
    QElapsedTimer slice;
    slice.start();
    while (slice.elapsed() < 200) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    const double now = CpuSecondsOfProcess();
    if (now - before < 0.01) return;
    before = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool extras = argc == 3 && std::strcmp(argv[2], "--extras") == 0;
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--sort-all") != 0 && !extras) || argc > 3) {
    std::fprintf(stderr, "usage: kestrum-bench-window DIR [--sort-all|--extras]\n");
    return 2;
  }
  PrepareEnvironment();
  QApplication app(argc, argv);
  kestrum::ApplyDesktopFont();
  if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "kestrum-bench-window: cannot open %s\n", argv[1]);
    return 2;
  }
  kestrum::Form1 form;
  form.show();
  WaitUntilIdle();
  auto* calculate = form.findChild<QPushButton*>("Command1");
  auto* sort = form.findChild<QPushButton*>("Command2");
  auto* order = form.findChild<QComboBox*>("Combo1");
  auto* list = form.findChild<QListView*>("List1");
  if (calculate == nullptr || sort == nullptr || order == nullptr || list == nullptr) return 3;

  // The run ends inside the click; the repaint puts the new table on the screen.
  const double run = ElapsedMs([&] {
    calculate->click();
    list->repaint();
  });
  std::printf("run_ms=%.3f rows=%d\n", run, list->model()->rowCount() - 5);
  if (extras) {
    order->setCurrentIndex(3);  // by file count, most first
    sort->click();
    const double shown = ElapsedMs([&] {
      form.extras().OpenFileList(2);
      for (kestrum::ListWindow* window : form.extras().OpenWindows()) window->repaint();
    });
    const auto windows = form.extras().OpenWindows();
    std::printf("file_list_ms=%.3f lines=%d\n", shown,
                windows.empty() ? -1 : windows.front()->list()->model()->rowCount());
    return 0;
  }
  if (argc == 3) {
    for (int mode = 0; mode < order->count(); ++mode) {
      order->setCurrentIndex(mode);
      const double shown = ElapsedMs([&] {
        sort->click();
        list->repaint();
      });
      std::printf("sort_show_ms[%d]=%.3f\n", mode, shown);
    }
  }
  return 0;
}
