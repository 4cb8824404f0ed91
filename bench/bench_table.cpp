// kestrum-bench-table: sorting and rendering a table of 100,000 extensions, in milliseconds.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "results/result_order.h"
#include "results/result_table.h"
#include "scan/tally.h"

namespace kestrum::bench {
namespace {

// One distinct key a row: the text after each name's last dot ends in "x" and the row's index, so
// no two rows share a key.
constexpr int kRows = 100'000;
// An odd count gives TimeMs a true middle value: with 9 times sorted, index 4 is the median.
constexpr int kRepeats = 9;

// Distinct keys met in a scattered order, counts and sizes with many ties, as a real tree gives.
Tally MakeTally() {
  Tally tally;
  // A fixed seed makes every run build the same tally, so figures from different runs compare.
  std::uint64_t state = 42;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int i = 0; i < kRows; ++i) {
    const std::string name =
        "file." + std::to_string(next() % 1'000'000'000) + "x" + std::to_string(i);
    // Three names in four get one file; the fourth gets 1 to 50, giving counts with many ties.
    const int files = 1 + static_cast<int>(next() % 4 == 0 ? next() % 50 : 0);
    // About a quarter of the files have size 0 and the rest are below 5,000,000 bytes, so sizes
    // tie too.
    for (int f = 0; f < files; ++f) tally.CheckFile(name, next() % 4 == 0 ? 0 : next() % 5'000'000);
  }
  return tally;
}

// Time on this thread's CPU: other work on a busy machine does not count, waiting for memory does.
double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Timing {
  double median;
  double least;  // on a busy machine the least time is the steadiest figure
};

template <typename Step>
Timing TimeMs(Step step) {
  std::vector<double> times;
  for (int r = 0; r < kRepeats; ++r) {
    const double start = CpuMs();
    step();
    times.push_back(CpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

}  // namespace
}  // namespace kestrum::bench

int main() {
  using namespace kestrum;
  using namespace kestrum::bench;
  const Tally scanned = MakeTally();
  std::printf("%zu rows, %llu files; CPU ms over %d runs, each from the order of the scan\n",
              scanned.rows().size(), static_cast<unsigned long long>(scanned.FileCount()),
              kRepeats);
  std::printf("%-22s %9s %9s %9s %9s %9s %9s\n", "", "sort", "", "lines", "", "sort+lines", "");
  std::printf("%-22s %9s %9s %9s %9s %9s %9s\n", "sort mode", "median", "least", "median", "least",
              "median", "least");
  std::size_t lines = 0;
  for (const SortModeName& names : kSortModes) {
    const SortMode sort_mode = names.mode;
    // One copy a repeat, indexed by k, so that every timed sort starts from the scan's order
    // rather than from data a previous repeat already sorted.
    std::vector<Tally> sorted(kRepeats, scanned);
    int k = 0;
    const Timing sort = TimeMs([&] { SortResult(sorted[k++], sort_mode); });
    k = 0;
    const Timing render = TimeMs([&] { lines += ResultLines(sorted[k++]).size(); });
    // New copies for the combined timing, since the copies in `sorted` are already in order by
    // now.
    std::vector<Tally> fresh(kRepeats, scanned);
    k = 0;
    const Timing both = TimeMs([&] {
      SortResult(fresh[k], sort_mode);
      lines += ResultLines(fresh[k++]).size();
    });
    std::printf("%-22.*s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n",
                static_cast<int>(names.cli_name.size()), names.cli_name.data(), sort.median,
                sort.least, render.median, render.least, both.median, both.least);
  }
  std::size_t bytes = 0;
  const Timing table = TimeMs([&] { bytes += TableText(scanned).size(); });
  const Timing tsv = TimeMs([&] { bytes += TsvText(scanned).size(); });
  std::printf("%-22s %9s %9s %9.1f %9.1f\n", "TableText (clipboard)", "", "", table.median,
              table.least);
  std::printf("%-22s %9s %9s %9.1f %9.1f\n", "TsvText (clipboard)", "", "", tsv.median, tsv.least);
  return lines == 0 || bytes == 0 ? 1 : 0;
}
