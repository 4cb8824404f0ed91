/*
 * Tests the chart code against hand-built tallies: how extensions map to categories and how a
 * tally regroups by category, whether category colours stay apart under simulated colour vision
 * and carry readable labels, how text is cut to fit, how the squarified treemap tiles a pixel box,
 * how bar charts and the category map are laid out, and how a DrawList becomes SVG, a standalone
 * HTML report or GDI calls. RowSpec and TallyOfRows build a Tally, and the layout results are
 * checked pixel by pixel or value by value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart_layout.h"
#include "chart/gdi_painter.h"
#include "chart/html_report.h"
#include "chart/svg_writer.h"
#include "chart/text_fit.h"
#include "chart/treemap.h"
#include "results/category.h"
#include "scan/tally.h"
#include "text/number_text.h"

namespace kestrum {
namespace {

struct RowSpec {
  std::string key;
  std::uint64_t count;
  std::uint64_t size;
};

// Each spec goes through AddToKey, so a key given twice would add up into one row.
Tally TallyOfRows(const std::vector<RowSpec>& rows) {
  Tally tally;
  for (const RowSpec& row : rows) tally.AddToKey(row.key, row.count, row.size);
  return tally;
}

// Splits on whitespace, so each table entry below can list its extensions in one string.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// --- Categories ---------------------------------------------------------------------------

TEST(CategoryTest, EveryListedExtensionHasItsCategory) {
  const std::vector<std::pair<Category, std::string>> table = {
      {Category::kImage, "jpg jpeg png gif bmp tif tiff webp heic svg raw cr2 nef psd"},
      {Category::kVideo, "mp4 mov avi mkv wmv m4v mpg mpeg webm m2ts"},
      {Category::kAudio, "mp3 wav flac aac m4a ogg wma"},
      {Category::kDocument, "txt pdf doc docx rtf md odt jtd"},
      {Category::kSpreadsheet, "xls xlsx xlsm csv ods"},
      {Category::kPresentation, "ppt pptx odp key"},
      {Category::kArchive, "zip lzh 7z rar gz bz2 xz tar cab"},
      {Category::kProgram,
       "c cpp h hpp cs java py js ts go rs rb php html css sh bat ps1 vb bas frm"},
      {Category::kExecutable, "exe dll msi sys com"},
      {Category::kDiskImage, "iso img vhd vhdx vmdk dmg"},
      {Category::kData, "db sqlite mdb accdb json xml log dat"},
  };
  for (const auto& [category, keys] : table) {
    for (const std::string& key : Words(keys)) {
      // Compares the names rather than the enum values, so a failure prints a readable category
      // for each key.
      EXPECT_EQ(CategoryName(CategoryOf(key)), CategoryName(category)) << key;
    }
  }
}

TEST(CategoryTest, KeysOutsideTheTableAreOther) {
  // Matching is exact: upper case, full-width letters, a prefix, a longer key, invalid UTF-8 and a
  // compound extension all fall to kOther.
  for (const std::string& key :
       {std::string(kNoExtensionKey), std::string(), std::string("xyz"), std::string("jp"),
        std::string("jpgx"), std::string("JPG"), std::string("\xff\xfe"), std::string("ｊｐｇ"),
        std::string("tar.gz")}) {
    EXPECT_EQ(CategoryOf(key), Category::kOther) << key;
  }
}

TEST(CategoryTest, RegroupedTallyKeepsEveryFileAndTheWalkCounts) {
  // Expected: jpg and png make 画像 with 3 + 2 = 5 files and 300 + 50 = 350 bytes; なし, the empty key
  // and zzz make その他 with 4 + 1 + 5 = 10 files and 7 + 1 + 0 = 8 bytes.
  Tally tally = TallyOfRows({{"jpg", 3, 300},
                             {"png", 2, 50},
                             {"なし", 4, 7},
                             {"", 1, 1},
                             {"mp4", 1, 1'000'000'000'000},
                             {"zzz", 5, 0}});
  // Directory and skip counts are not tied to any row, yet the regrouped tally must carry them
  // over unchanged.
  tally.AddWalkCounts(9, 2);
  const Tally grouped = CategoryTally(tally);
  std::map<std::string, std::pair<std::uint64_t, std::string>> rows;
  for (const TallyRow& row : grouped.rows()) rows[row.key] = {row.count, row.size.ToDecimal()};
  const std::map<std::string, std::pair<std::uint64_t, std::string>> expected = {
      {"画像", {5, "350"}}, {"動画", {1, "1000000000000"}}, {"その他", {10, "8"}}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(grouped.FileCount(), tally.FileCount());
  EXPECT_EQ(grouped.TotalSize(), tally.TotalSize());
  EXPECT_EQ(grouped.DirCount(), 9u);
  EXPECT_EQ(grouped.SkipCount(), 2u);
  // Rows follow the categories' order, not the order keys were met.
  ASSERT_EQ(grouped.rows().size(), 3u);
  EXPECT_EQ(grouped.rows()[0].key, "画像");
  EXPECT_EQ(grouped.rows()[2].key, "その他");
}

// Colour difference (CIE 1976) after simulating colour-vision deficiencies with the matrices of
// Machado, Oliveira and Fernandes (2009), severity 1.
struct Lab {
  double l, a, b;
};
// Undoes the sRGB transfer curve, since the simulation matrices act on linear light.
double Linear(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Applies the vision matrix in linear RGB, clamps to the displayable range, converts to XYZ and
// then to CIELAB relative to the white point used here.
Lab LabOf(Rgb colour, const double (&m)[3][3]) {
  const double in[3] = {Linear(colour.r), Linear(colour.g), Linear(colour.b)};
  double rgb[3];
  for (int r = 0; r < 3; ++r) {
    rgb[r] = std::clamp(m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2], 0.0, 1.0);
  }
  const double x = 0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2];
  const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  const double z = 0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2];
  // Cube root above the threshold and a straight line below it, so dark colours stay finite.
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  const double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}
// Euclidean distance in Lab space.
double DeltaE(Lab p, Lab q) { return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b); }

constexpr double kNormal[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr double kProtan[3][3] = {{0.152286, 1.052583, -0.204868},
                                  {0.114503, 0.786281, 0.099216},
                                  {-0.003882, -0.048116, 1.051998}};
constexpr double kDeutan[3][3] = {{0.367322, 0.860646, -0.227968},
                                  {0.280085, 0.672501, 0.047413},
                                  {-0.011820, 0.042940, 0.968881}};

TEST(CategoryTest, ColoursStayApartForCommonColourVision) {
  // Every pair of category colours has to differ by at least 12 under normal, protan and deutan
  // vision alike.
  const std::vector<std::pair<const char*, const double(*)[3][3]>> visions = {
      {"normal", &kNormal}, {"protan", &kProtan}, {"deutan", &kDeutan}};
  for (const auto& [vision, matrix] : visions) {
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
      for (std::size_t j = i + 1; j < kCategories.size(); ++j) {
        EXPECT_GE(
            DeltaE(LabOf(kCategories[i].colour, *matrix), LabOf(kCategories[j].colour, *matrix)),
            12.0)
            << vision << ": " << kCategories[i].name << " / " << kCategories[j].name;
      }
    }
  }
}

TEST(CategoryTest, AShadeIsNearerItsOwnCategoryThanAnyOther) {
  std::vector<std::string> keys = {"jpg",  "png",  "psd",  "mp4",  "mkv",  "mp3", "flac",
                                   "pdf",  "docx", "xlsx", "csv",  "pptx", "key", "zip",
                                   "7z",   "cpp",  "py",   "exe",  "dll",  "iso", "vmdk",
                                   "json", "log",  "xyz",  "なし", "",     "bak", "tmp"};
  for (const std::string& key : keys) {
    // A key's shade must be nearer its own category's colour than any other category's colour, so
    // the family of a bar stays recognisable.
    const Lab shade = LabOf(KeyShade(key), kNormal);
    const std::size_t own = static_cast<std::size_t>(CategoryOf(key));
    const double to_own = DeltaE(shade, LabOf(kCategories[own].colour, kNormal));
    for (std::size_t other = 0; other < kCategories.size(); ++other) {
      if (other == own) continue;
      EXPECT_LT(to_own, DeltaE(shade, LabOf(kCategories[other].colour, kNormal)))
          << key << " drifts towards " << kCategories[other].name;
    }
  }
  // Neighbours in one category do not all share one colour.
  std::set<std::string> image_shades;
  for (const char* key : {"jpg", "jpeg", "png", "gif", "bmp", "tif", "webp", "heic"})
    image_shades.insert(HexColour(KeyShade(key)));
  // At least 6 of the 8 image keys get distinct shades, so bars of one category still tell apart.
  EXPECT_GE(image_shades.size(), 6u);
}

TEST(CategoryTest, LabelsReadOnEveryCategoryColour) {
  for (const CategoryStyle& style : kCategories) {
    const double fill = RelativeLuminance(style.colour);
    const double ink = RelativeLuminance(TextColourOn(style.colour));
    // Contrast ratio of the two luminances as (lighter + 0.05) / (darker + 0.05); 4.5 is the bar
    // each label colour must reach on its fill.
    const double contrast = (std::max(fill, ink) + 0.05) / (std::min(fill, ink) + 0.05);
    EXPECT_GE(contrast, 4.5) << style.name;
  }
}

// --- Text fitting -------------------------------------------------------------------------

TEST(TextFitTest, FitsWholeCutsOrGivesUp) {
  struct Case {
    std::string text;
    int width;
    int pixel_size;
    std::string fitted;
  };
  // With pixel size 10 an ASCII character is estimated at 6.2 px and the ellipsis at 10: "jpg" at
  // 18 leaves 8 px, one character; "画像ファイル" at 35 leaves 25 px, two full-width characters; "abc"
  // at 9 has no room for the ellipsis alone.
  const std::vector<Case> cases = {
      {"jpg", 100, 10, "jpg"},  {"jpg", 19, 10, "jpg"},  // 3 × 6.2 = 18.6, rounded up
      {"jpg", 18, 10, "j…"},                             // the ellipsis takes one em
      {"画像", 20, 10, "画像"}, {"画像ファイル", 35, 10, "画像…"},
      {"abc", 9, 10, ""},  // not even one character beside the ellipsis
      {"", 0, 10, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitText(c.text, c.width, c.pixel_size), c.fitted) << c.text << " in " << c.width;
    const std::string fitted = FitText(c.text, c.width, c.pixel_size);
    // Whatever is returned, its own estimated width must fit the width asked for.
    EXPECT_LE(EstimatedTextWidth(fitted, c.pixel_size), c.width) << c.text;
  }
}

// --- Treemap --------------------------------------------------------------------------------

// Checks that the tiles cover the box once and hold every positive value once.
void ExpectExactTiling(const std::vector<Tile>& tiles, std::span<const double> values, IntRect box,
                       const std::string& what) {
  // One counter per pixel of the box, indexed from the box's top-left corner, row by row.
  std::vector<unsigned char> covered(static_cast<std::size_t>(box.Area()), 0);
  for (const Tile& tile : tiles) {
    ASSERT_GT(tile.rect.w, 0) << what;
    ASSERT_GT(tile.rect.h, 0) << what;
    ASSERT_GE(tile.rect.x, box.x) << what;
    ASSERT_GE(tile.rect.y, box.y) << what;
    ASSERT_LE(tile.rect.Right(), box.Right()) << what;
    ASSERT_LE(tile.rect.Bottom(), box.Bottom()) << what;
    for (int y = tile.rect.y; y < tile.rect.Bottom(); ++y) {
      for (int x = tile.rect.x; x < tile.rect.Right(); ++x) {
        ++covered[static_cast<std::size_t>((y - box.y) * box.w + (x - box.x))];
      }
    }
  }
  const bool any_positive =
      std::any_of(values.begin(), values.end(), [](double v) { return v > 0; });
  // With any positive value every pixel must be covered exactly once; with none, no tile may exist
  // and every pixel stays at zero.
  const auto once = std::count(covered.begin(), covered.end(), any_positive ? 1 : 0);
  EXPECT_EQ(once, box.Area()) << what << ": pixels covered other than once";
  std::vector<int> held(values.size(), 0);
  for (const Tile& tile : tiles) {
    // A tile covers the values first to first + count - 1, so one tile may hold several merged
    // values.
    for (std::size_t i = tile.first; i < tile.first + tile.count; ++i) ++held[i];
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(held[i], values[i] > 0 ? 1 : 0) << what << ": value " << i;
  }
}

std::vector<double> Descending(std::vector<double> values) {
  std::sort(values.begin(), values.end(), std::greater<>());
  return values;
}

TEST(TreemapTest, TilesCoverTheBoxExactlyAndLoseNoValue) {
  // A fixed seed keeps the random sizes, and so any failure, reproducible.
  std::mt19937_64 random(17);
  std::vector<double> random_sizes(300);
  // exp of a uniform 0..20 gives sizes from 1 to about 4.9e8, many orders of magnitude apart.
  for (double& v : random_sizes) v = std::exp(std::uniform_real_distribution<>(0, 20)(random));
  std::vector<double> one_huge_many_tiny(2000, 1.0);
  one_huge_many_tiny.front() = 1e12;
  const std::vector<std::pair<std::string, std::vector<double>>> value_sets = {
      {"one", {5}},
      {"equal", std::vector<double>(7, 3)},
      {"halving", {64, 32, 16, 8, 4, 2, 1}},
      {"with zeros", {9, 4, 1, 0, 0}},
      {"all zero", {0, 0}},
      {"random sizes", Descending(random_sizes)},
      {"one huge, many tiny", one_huge_many_tiny},
      {"near equal", {1e18 + 4096, 1e18, 1e18}},
  };
  const std::vector<IntRect> boxes = {
      {0, 0, 400, 300}, {10, 20, 97, 513}, {0, 0, 1000, 3}, {0, 0, 1, 1}, {5, 5, 33, 33}};
  for (const auto& [name, values] : value_sets) {
    for (const IntRect& box : boxes) {
      const std::string what =
          name + " in " + std::to_string(box.w) + std::string("x") + std::to_string(box.h);
      ExpectExactTiling(SquarifiedTiles(values, box, 16), values, box, what);
    }
  }
}

// Small values beside a huge one: their strip is a fraction of a pixel thick, yet each is big
// enough to see on its own; they keep a pixel rather than vanish into one tile with the huge one.
TEST(TreemapTest, AStripThinnerThanAPixelKeepsItsTiles) {
  // The three small values take about 300 / 1,000,300 of the 480,000 pixels, about 144 in all, a
  // strip under a pixel thick along either side.
  const std::vector<double> values = {1e6, 100, 100, 100};
  const IntRect box{0, 0, 800, 600};
  const std::vector<Tile> tiles = SquarifiedTiles(values, box, 16);
  ExpectExactTiling(tiles, values, box, "thin strip");
  EXPECT_GE(tiles.size(), 2u);
  // The huge value gets a tile of its own rather than being merged with the small ones.
  EXPECT_EQ(tiles.front().count, 1u);
}

TEST(TreemapTest, EdgesLieWithinHalfAPixelOfTheExactLayout) {
  const std::vector<double> values = {500, 300, 200, 120, 80, 60, 40, 25, 10, 5};
  const IntRect box{3, 7, 640, 400};
  const std::vector<Tile> tiles = SquarifiedTiles(values, box, 1);
  ASSERT_EQ(tiles.size(), values.size());
  // SquarifiedRects takes corners, so the box at 3, 7 of 640 by 400 becomes 3, 7 to 643, 407.
  const std::vector<RectF> exact = SquarifiedRects(values, {3, 7, 643, 407});
  const double total = std::accumulate(values.begin(), values.end(), 0.0);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const IntRect& r = tiles[i].rect;
    EXPECT_LE(std::abs(r.x - exact[i].x0), 0.5) << i;
    EXPECT_LE(std::abs(r.y - exact[i].y0), 0.5) << i;
    EXPECT_LE(std::abs(r.Right() - exact[i].x1), 0.5) << i;
    EXPECT_LE(std::abs(r.Bottom() - exact[i].y1), 0.5) << i;
    const double area = (exact[i].x1 - exact[i].x0) * (exact[i].y1 - exact[i].y0);
    // The unrounded layout gives each value exactly its share of the box's area.
    EXPECT_NEAR(area, values[i] / total * box.Area(), 1e-6) << i;
  }
}

double AspectRatio(const RectF& r) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  // Longer side over shorter, so 1 is a square and the orientation does not matter.
  return std::max(w / h, h / w);
}

TEST(TreemapTest, AspectRatiosStayNearSquare) {
  // Bruls, Huizing and van Wijk report mean aspect ratios below 2 for random data; a slice
  // layout of the same values would average far above.
  std::mt19937_64 random(4);
  for (int round = 0; round < 20; ++round) {
    std::vector<double> values(50);
    for (double& v : values) v = std::uniform_real_distribution<>(1, 100)(random);
    values = Descending(values);
    const std::vector<RectF> rects = SquarifiedRects(values, {0, 0, 600, 400});
    double sum = 0;
    for (const RectF& r : rects) sum += AspectRatio(r);
    EXPECT_LT(sum / rects.size(), 2.0) << "round " << round;
  }
  // The paper's example: six of its seven rectangles within 1:3.
  const std::vector<RectF> paper =
      SquarifiedRects(std::vector<double>{6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4});
  EXPECT_EQ(
      std::count_if(paper.begin(), paper.end(), [](const RectF& r) { return AspectRatio(r) <= 3; }),
      7);
  // The first two values 6 + 6 = 12 over the height 4 make a column 3 wide.
  EXPECT_NEAR(paper[0].x1 - paper[0].x0, 3, 1e-9);  // 6 and 6 share the first column
  EXPECT_NEAR(paper[1].x1 - paper[1].x0, 3, 1e-9);
}

// --- Bars -----------------------------------------------------------------------------------

TEST(BarChartTest, LargestTwentyAndTheRestAddUpExactly) {
  std::vector<RowSpec> specs;
  // Sizes 1000 to 1029, so every key ranks by its number.
  for (int i = 0; i < 30; ++i)
    specs.push_back({std::string("k") + std::to_string(i), 1, 1000u + i});
  specs.push_back({"tiny", 7, 1});
  specs.push_back({"tie-b", 1, 1029});  // ties with k29, after it in byte order
  const Tally tally = TallyOfRows(specs);
  const BarPicture picture = BarChart(tally.rows(), {}, 800, 600);
  // The 20 largest keys plus one bar for the rest.
  ASSERT_EQ(picture.bars.size(), 21u);
  EXPECT_EQ(picture.bars[0].label, "k29");
  // Both weigh 1029; the tie goes to byte order of the key, "k29" before "tie-b".
  EXPECT_EQ(picture.bars[1].label, "tie-b");
  // After k29 and tie-b come k28 down to k11, eighteen more, making twenty.
  EXPECT_EQ(picture.bars[19].label, "k11");
  const Bar& rest = picture.bars.back();
  EXPECT_EQ(rest.label, kRestLabel);
  // The rest holds k0 to k10 and tiny: 12 keys of 11,055 + 1 = 11,056 bytes.
  EXPECT_EQ(rest.keys, 12u);
  Uint128 bytes;
  std::uint64_t files = 0;
  for (const Bar& bar : picture.bars) bytes += bar.size, files += bar.count;
  EXPECT_EQ(bytes, tally.TotalSize());
  EXPECT_EQ(files, tally.FileCount());
  // The rest is longer than any key: it fills the room, and the bars scale by it.
  for (const Bar& bar : picture.bars) EXPECT_LE(bar.rect.w, rest.rect.w);
  // Bars scale against the rest, so k29 is 1029 / 11,056 of the rest's width.
  EXPECT_NEAR(picture.bars[0].rect.w, rest.rect.w * 1029.0 / rest.size.low(), 0.5);
}

TEST(BarChartTest, FilesToggleReordersAndATinyValueKeepsAPixel) {
  const Tally tally = TallyOfRows({{"big", 1, 1'000'000'000}, {"many", 50, 10}, {"one", 1, 1}});
  const BarPicture by_bytes = BarChart(tally.rows(), {ChartMeasure::kBytes}, 600, 200);
  ASSERT_EQ(by_bytes.bars.size(), 3u);
  EXPECT_EQ(by_bytes.bars[0].label, "big");
  // One byte of about a billion would round to zero width; the bar is kept at one pixel.
  EXPECT_EQ(by_bytes.bars[2].rect.w, 1);  // 1 byte of a billion still shows
  const BarPicture by_files = BarChart(tally.rows(), {ChartMeasure::kFiles}, 600, 200);
  EXPECT_EQ(by_files.bars[0].label, "many");
  // Each bar's texts: key, share and value.
  std::vector<std::string> texts;
  for (const DrawLabel& text : by_files.draw.texts) texts.push_back(text.text);
  // "many" holds 50 of the 52 files: 96.15%, followed by the count.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "96.15%  50"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "many"), texts.end());
}

TEST(BarChartTest, AKeysColourDoesNotDependOnItsRank) {
  const Tally first = TallyOfRows({{"png", 1, 900}, {"jpg", 1, 100}});
  const Tally second = TallyOfRows({{"jpg", 1, 900}, {"png", 1, 100}, {"gif", 1, 50}});
  const auto fill_of = [](const Tally& tally, const std::string& key) {
    const BarPicture picture = BarChart(tally.rows(), {}, 400, 200);
    for (std::size_t i = 0; i < picture.bars.size(); ++i) {
      if (picture.bars[i].label == key) return picture.draw.rects[i].fill;
    }
    // A colour no test key is expected to have, returned when the key has no bar.
    return Rgb{1, 2, 3};
  };
  EXPECT_EQ(fill_of(first, "jpg"), fill_of(second, "jpg"));
  EXPECT_EQ(fill_of(first, "jpg"), KeyShade("jpg"));
  const Tally grouped = CategoryTally(second);
  // All three keys of the second tally are images, so the category chart's first bar is 画像 in its
  // category colour.
  const BarPicture categories = BarChart(grouped.rows(), {ChartMeasure::kBytes, true}, 400, 200);
  EXPECT_EQ(categories.draw.rects.front().fill, StyleOf(Category::kImage).colour);
}

// --- Category map ---------------------------------------------------------------------------

TEST(CategoryMapTest, EveryKeyOfPositiveValueIsInOneTileEvenAtAHundredThousandKeys) {
  std::vector<RowSpec> specs = {
      {"mp4", 10, 40'000'000'000}, {"jpg", 3000, 9'000'000'000}, {"zero", 5, 0}};
  std::mt19937_64 random(100);
  for (int i = 0; i < 100'000; ++i) {
    std::string key = "x";
    key += std::to_string(i);
    specs.push_back({key, 1, std::uniform_int_distribution<std::uint64_t>(1, 5'000'000)(random)});
  }
  const Tally tally = TallyOfRows(specs);
  const MapPicture map = CategoryMap(tally.rows(), ChartMeasure::kBytes, 900, 600);
  std::vector<int> held(tally.rows().size(), 0);
  Uint128 bytes;
  for (const MapTile& tile : map.tiles) {
    for (const std::size_t row : tile.rows) {
      ++held[row];
      // Summing bytes through the tiles reaches the tally's total only if no row is counted twice
      // or lost.
      bytes += tally.rows()[row].size;
    }
    if (tile.category >= 0) {
      // A tile that belongs to a category must lie inside that category's rectangle.
      const IntRect& outer = map.category_rects[static_cast<std::size_t>(tile.category)];
      EXPECT_TRUE(outer.Contains(tile.rect.x, tile.rect.y) && tile.rect.Right() <= outer.Right() &&
                  tile.rect.Bottom() <= outer.Bottom());
    }
  }
  EXPECT_EQ(bytes, tally.TotalSize());
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(held[i], tally.rows()[i].size == Uint128(0) ? 0 : 1) << tally.rows()[i].key;
  }
  // Too small to see are merged: far fewer rectangles than keys, none under the bound.
  EXPECT_LT(map.tiles.size(), 600u * 900 / 16);
  for (const MapTile& tile : map.tiles) EXPECT_GT(tile.rect.Area(), 0);
}

TEST(CategoryMapTest, LegendShowsEveryCategoryWithItsColour) {
  const Tally tally = TallyOfRows({{"jpg", 1, 10}});
  const MapPicture map = CategoryMap(tally.rows(), ChartMeasure::kFiles, 700, 400);
  for (const CategoryStyle& style : kCategories) {
    const auto swatch = std::find_if(map.draw.rects.begin(), map.draw.rects.end(),
                                     [&](const DrawRect& r) { return r.tip == style.name; });
    ASSERT_NE(swatch, map.draw.rects.end()) << style.name;
    EXPECT_EQ(swatch->fill, style.colour) << style.name;
  }
  // With only jpg, the first category's rectangle is filled by a single tile.
  EXPECT_EQ(map.category_rects[0].Area(), map.tiles.front().rect.Area());
}

// --- SVG and HTML ---------------------------------------------------------------------------

TEST(SvgTest, EscapesTextAndKeepsTipLines) {
  // Markup characters become entities, the newline stays, and the control character becomes
  // U+FFFD, bytes EF BF BD in UTF-8.
  EXPECT_EQ(XmlText("a<b>&\"c\"\nd\x01"), "a&lt;b&gt;&amp;&quot;c&quot;\nd\xEF\xBF\xBD");
  DrawList draw;
  draw.width = 30;
  draw.height = 20;
  draw.rects.push_back({{1, 2, 3, 4}, {0x12, 0x34, 0x56}, "x<y"});
  draw.texts.push_back({5, 6, 11, {0, 0, 0}, TextAnchor::kEnd, true, "a&b"});
  const std::string svg = SvgText(draw, true);
  EXPECT_NE(svg.find("<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" "
                     "fill=\"#123456\"><title>x&lt;y</title></rect>"),
            std::string::npos);
  // TextAnchor::kEnd becomes text-anchor="end" and the true flag becomes bold.
  EXPECT_NE(svg.find("text-anchor=\"end\" font-weight=\"bold\">a&amp;b</text>"), std::string::npos);
  // With the flag false the output holds no "http" anywhere.
  EXPECT_EQ(SvgText(draw, false).find("http"), std::string::npos);
}

TEST(HtmlReportTest, SelfContainedWithEveryCategoryColourAndTheTotals) {
  Tally tally = TallyOfRows(
      {{"jpg", 12, 3'000'000}, {"mp4", 2, 9'000'000'000}, {"x<y", 1, 5}, {"なし", 3, 30}});
  tally.AddWalkCounts(4, 1);
  // Both the per-key report and the by-category report go through the same checks.
  for (const bool by_category : {false, true}) {
    const Tally grouped = CategoryTally(tally);
    const std::string html =
        HtmlReport(tally, by_category ? grouped : tally, {"/data/写真/", false, by_category});
    // Nothing that runs script or loads another resource may appear, so the file stands alone.
    for (const std::string banned :
         {"<script", "http:", "https:", "url(", "src=", "href=", "@import", "<link"}) {
      EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    }
    for (const CategoryStyle& style : kCategories) {
      EXPECT_NE(
          html.find("fill=\"" + HexColour(style.colour) + "\"/></svg> " + std::string(style.name)),
          std::string::npos)
          << style.name;
    }
    // 12 + 2 + 1 + 3 = 18 files; 3,000,000 + 9,000,000,000 + 5 + 30 = 9,003,000,035 bytes; the
    // directory count 4 comes from AddWalkCounts.
    EXPECT_NE(html.find("ディレクトリ数:4 ファイル数:18 ファイルサイズ:9,003,000,035"),
              std::string::npos);
    EXPECT_NE(html.find("読み取れなかった項目:1"), std::string::npos);
    // The escaped row for key x<y is present in the per-key report only; the category report has
    // no per-key rows.
    EXPECT_EQ(html.find("<td class=\"key\"><svg class=\"swatch\" width=\"12\" height=\"12\" "
                        "viewBox=\"0 0 12 12\"><rect width=\"12\" height=\"12\" fill=\"" +
                        HexColour(KeyShade("x<y")) + "\"/></svg> x&lt;y</td>") != std::string::npos,
              !by_category);
    EXPECT_NE(html.find("@page { size: A4"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">9,003,000,035</td>"), std::string::npos);
  }
}

// --- GDI --------------------------------------------------------------------------------------

struct RecordedGdi final : GdiTarget {
  // Each call is recorded as one string, so the whole sequence compares in one step.
  std::vector<std::string> calls;
  void FillRect(int l, int t, int r, int b, std::uint32_t c) override {
    calls.push_back("fill " + std::to_string(l) + "," + std::to_string(t) + "," +
                    std::to_string(r) + "," + std::to_string(b) + " " + std::to_string(c));
  }
  void UseFont(int px, bool bold) override {
    calls.push_back("font " + std::to_string(px) + (bold ? " bold" : ""));
  }
  void TextAt(int x, int y, Align align, std::uint32_t c, const std::u16string& text) override {
    calls.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(static_cast<int>(align)) + " " + std::to_string(c) + " " +
                    std::to_string(text.size()));
  }
};

TEST(GdiPainterTest, CallsInGdiTerms) {
  DrawList draw;
  draw.width = 50;
  draw.height = 40;
  draw.rects.push_back({{1, 2, 3, 4}, {0x11, 0x22, 0x33}, ""});
  draw.texts.push_back({5, 6, 11, {0xff, 0, 0}, TextAnchor::kEnd, false, "画像"});
  draw.texts.push_back({7, 8, 11, {0, 0, 0}, TextAnchor::kMiddle, false, "ab"});
  draw.texts.push_back({9, 10, 12, {0, 0, 0}, TextAnchor::kStart, true, "𠀋"});
  RecordedGdi gdi;
  PaintWithGdi(draw, gdi);
  // The canvas is first cleared to white, 0xFFFFFF; rect 1, 2, 3, 4 becomes edges 1, 2, 4, 6;
  // colours pack red lowest, so 0x11, 0x22, 0x33 is 3,351,057; a font call comes only when size or
  // weight changes; anchors end, middle and start give 2, 1, 0; text length is in UTF-16 units, so
  // 𠀋 counts 2.
  const std::vector<std::string> expected = {
      "fill 0,0,50,40 16777215", "fill 1,2,4,6 3351057", "font 11",        "text 5,6 2 255 2",
      "text 7,8 1 0 2",          "font 12 bold",         "text 9,10 0 0 2"};
  EXPECT_EQ(gdi.calls, expected);
}

}  // namespace
}  // namespace kestrum
