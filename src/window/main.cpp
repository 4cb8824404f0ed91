// Kestrum: which kinds of files fill a directory. One window; no command line of its own.
#include <QApplication>

#include "window/form1.h"
#include "window/window_fonts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kestrum::ApplyDesktopFont();
  kestrum::Form1 form;
  form.show();
  return QApplication::exec();
}
