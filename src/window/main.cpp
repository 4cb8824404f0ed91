// Kestrum: which kinds of files fill a directory. One window; no command line of its own.
#include <QApplication>
#include <cstdio>

#include "scan/scan_threads.h"
#include "window/form1.h"
#include "window/window_fonts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (const std::string warning = kestrum::ThreadsEnvironmentWarning(); !warning.empty())
    std::fprintf(stderr, "kestrum: %s\n", warning.c_str());
  kestrum::ApplyDesktopFont();
  kestrum::Form1 form;
  form.show();
  return QApplication::exec();
}
