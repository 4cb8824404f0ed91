// kestrum-bench-chart [KEYS [ROUNDS]]: how long the chart window takes to open on a run of KEYS
// keys (default 100,000), offscreen: from the menu's action (the rows copied, the window made)
// until its first picture is painted, for 棒グラフ; then a switch to 分類マップ until it is
// painted, and a resize. Prints the median and the slowest of ROUNDS rounds (default 7).
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "window/chart_window.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Keys of every category and many unknown ones, sizes spread over six orders of magnitude.
std::vector<kestrum::TallyRow> Rows(std::size_t keys) {
  const char* known[] = {"jpg", "png", "mp4", "mkv", "mp3", "pdf", "docx", "xlsx", "pptx",
                         "zip", "cpp", "h",   "exe", "dll", "iso", "json", "log",  "txt"};
  std::mt19937_64 random(17);
  std::vector<kestrum::TallyRow> rows;
  rows.reserve(keys);
  for (std::size_t i = 0; i < keys; ++i) {
    std::string key = i < std::size(known) ? known[i] : "k";
    if (i >= std::size(known)) key += std::to_string(i);
    const double size = std::exp(std::uniform_real_distribution<>(5, 20)(random));
    rows.push_back({key, 1 + random() % 50, static_cast<std::uint64_t>(size)});
  }
  return rows;
}

struct Figures {
  std::vector<double> open, map, resize;
};

void Print(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-34s median %8.1f ms   slowest %8.1f ms\n", what, times[times.size() / 2],
              times.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const std::string runtime = "/tmp/kestrum-bench-xdg-" + std::to_string(getuid());
    mkdir(runtime.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.c_str());
  }
  QApplication app(argc, argv);
  const std::size_t keys = argc > 1 ? std::stoul(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
  const std::vector<kestrum::TallyRow> run = Rows(keys);
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    kestrum::ChartWindow window(run, nullptr);  // the menu's action copies the rows too
    window.show();
    window.canvas()->grab();  // the first picture: laid out and painted now
    figures.open.push_back(Ms(start));

    start = std::chrono::steady_clock::now();
    window.findChild<QPushButton*>("map")->click();
    window.canvas()->grab();
    figures.map.push_back(Ms(start));

    start = std::chrono::steady_clock::now();
    window.resize(window.width() + 100, window.height() + 80);
    QApplication::processEvents();
    window.canvas()->grab();
    figures.resize.push_back(Ms(start));
  }
  kestrum::ChartWindow shown(run, nullptr);
  shown.show();
  shown.findChild<QPushButton*>("map")->click();
  const kestrum::DrawList& map = shown.canvas()->Layout();
  std::printf("chart window, %zu keys, %d rounds (offscreen); the map %dx%d has %zu rectangles\n",
              keys, rounds, map.width, map.height, map.rects.size());
  Print("open, 棒グラフ layout + first paint", figures.open);
  Print("分類マップ layout + paint", figures.map);
  Print("resize, 分類マップ again", figures.resize);
  return 0;
}
