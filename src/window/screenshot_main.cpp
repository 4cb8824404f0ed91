// Renders the window after a run on the current directory to a PNG file, so that anyone can
// look at the layout, the fonts and the table without a display.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>

#include "window/form1.h"
#include "window/window_fonts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kestrum-screenshot OUT.png   (walks the current directory)\n");
    return 2;
  }
  kestrum::ApplyDesktopFont();
  kestrum::Form1 form;
  form.show();
  form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();  // the whole run
  // Let the directory tree fill in before the picture is taken.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!form.grab().save(args[1], "PNG")) {
    std::fprintf(stderr, "kestrum-screenshot: cannot write %s\n", qPrintable(args[1]));
    return 1;
  }
  return 0;
}
