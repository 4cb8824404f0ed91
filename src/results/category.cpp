/*
 * Maps lower-cased extension keys to file categories by binary search over a sorted table. It also
 * derives per-key colours and a tally regrouped by category. CategoryOf feeds both KeyShade, which
 * hashes the key to shift its category colour's lightness, and CategoryTally, which sums an
 * extension tally's rows into one slot per category. StyleOf and CategoryNamed read the style
 * table declared in the header.
 */
#include "results/category.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kestrum {
namespace {

using enum Category;

// One row of the lookup table: an extension key and the one category it falls in.
struct KnownKey {
  std::string_view key;
  Category category;
};

// Sorted by key, each key once: a key cannot belong to two categories.
constexpr KnownKey kKnownKeys[] = {
    {"3g2", kVideo},        {"3gp", kVideo},         {"7z", kArchive},
    {"aac", kAudio},        {"accdb", kData},        {"aif", kAudio},
    {"aiff", kAudio},       {"arw", kImage},         {"avi", kVideo},
    {"avif", kImage},       {"bas", kProgram},       {"bat", kProgram},
    {"bmp", kImage},        {"bz2", kArchive},       {"c", kProgram},
    {"cab", kArchive},      {"cc", kProgram},        {"cmd", kProgram},
    {"com", kExecutable},   {"cpp", kProgram},       {"cr2", kImage},
    {"cr3", kImage},        {"cs", kProgram},        {"css", kProgram},
    {"csv", kSpreadsheet},  {"cxx", kProgram},       {"dat", kData},
    {"db", kData},          {"dll", kExecutable},    {"dmg", kDiskImage},
    {"dng", kImage},        {"doc", kDocument},      {"docm", kDocument},
    {"docx", kDocument},    {"epub", kDocument},     {"exe", kExecutable},
    {"flac", kAudio},       {"flv", kVideo},         {"frm", kProgram},
    {"gif", kImage},        {"go", kProgram},        {"gz", kArchive},
    {"h", kProgram},        {"heic", kImage},        {"heif", kImage},
    {"hpp", kProgram},      {"htm", kProgram},       {"html", kProgram},
    {"ico", kImage},        {"img", kDiskImage},     {"ini", kData},
    {"iso", kDiskImage},    {"java", kProgram},      {"jpeg", kImage},
    {"jpg", kImage},        {"js", kProgram},        {"json", kData},
    {"jtd", kDocument},     {"key", kPresentation},  {"kt", kProgram},
    {"log", kData},         {"lzh", kArchive},       {"m2ts", kVideo},
    {"m4a", kAudio},        {"m4v", kVideo},         {"md", kDocument},
    {"mdb", kData},         {"mid", kAudio},         {"mkv", kVideo},
    {"mov", kVideo},        {"mp3", kAudio},         {"mp4", kVideo},
    {"mpeg", kVideo},       {"mpg", kVideo},         {"msi", kExecutable},
    {"nef", kImage},        {"odp", kPresentation},  {"ods", kSpreadsheet},
    {"odt", kDocument},     {"ogg", kAudio},         {"opus", kAudio},
    {"pdf", kDocument},     {"php", kProgram},       {"pl", kProgram},
    {"png", kImage},        {"pps", kPresentation},  {"ppsx", kPresentation},
    {"ppt", kPresentation}, {"pptx", kPresentation}, {"ps1", kProgram},
    {"psd", kImage},        {"py", kProgram},        {"qcow2", kDiskImage},
    {"rar", kArchive},      {"raw", kImage},         {"rb", kProgram},
    {"rs", kProgram},       {"rtf", kDocument},      {"sh", kProgram},
    {"sql", kData},         {"sqlite", kData},       {"svg", kImage},
    {"swift", kProgram},    {"sys", kExecutable},    {"tar", kArchive},
    {"tgz", kArchive},      {"tif", kImage},         {"tiff", kImage},
    {"ts", kProgram},       {"tsv", kSpreadsheet},   {"txt", kDocument},
    {"vb", kProgram},       {"vdi", kDiskImage},     {"vhd", kDiskImage},
    {"vhdx", kDiskImage},   {"vmdk", kDiskImage},    {"vob", kVideo},
    {"wav", kAudio},        {"webm", kVideo},        {"webp", kImage},
    {"wma", kAudio},        {"wmv", kVideo},         {"xls", kSpreadsheet},
    {"xlsm", kSpreadsheet}, {"xlsx", kSpreadsheet},  {"xml", kData},
    {"xz", kArchive},       {"yaml", kData},         {"yml", kData},
    {"zip", kArchive},      {"zst", kArchive},
};

// Checked at compile time: no neighbouring pair has the first key greater than or equal to the
// second, so the table strictly ascends, as CategoryOf's binary search needs.
static_assert(std::ranges::adjacent_find(kKnownKeys, std::ranges::greater_equal{},
                                         &KnownKey::key) == std::end(kKnownKeys),
              "known keys must be sorted and unique");

// The 32-bit FNV-1a hash: each byte, read as unsigned so signed chars give the same result, is
// xored in and the value is then multiplied.
std::uint32_t Fnv1a(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

Category CategoryOf(std::string_view key) {
  // lower_bound returns the first entry not less than the key, so the entry must also equal it:
  // "jp" lands on "jpeg" and falls to kOther.
  const auto found = std::ranges::lower_bound(kKnownKeys, key, {}, &KnownKey::key);
  if (found == std::end(kKnownKeys) || found->key != key) return kOther;
  return found->category;
}

const CategoryStyle& StyleOf(Category category) {
  // Relies on kCategories listing the styles in the enum's own order, so that the enum value is
  // the index.
  return kCategories[static_cast<std::size_t>(category)];
}

const CategoryStyle* CategoryNamed(std::string_view name) {
  for (const CategoryStyle& style : kCategories) {
    // A linear scan over the styles; nullptr when no name matches.
    if (style.name == name) return &style;
  }
  return nullptr;
}

Rgb KeyShade(std::string_view key) {
  // Shades within ±0.12 of the category's lightness stay nearer their own colour than any other
  // category's, yet neighbouring keys tell apart.
  constexpr double kSpread = 0.12;
  // The hash modulo 1001 gives 0 to 1000, scaled to 0.0 to 1.0 and then to a delta from -0.12 to
  // +0.12; a unit of 0.5 leaves the lightness as it is.
  const double unit = (Fnv1a(key) % 1001) / 1000.0;
  return ShiftLightness(StyleOf(CategoryOf(key)).colour, (unit * 2 - 1) * kSpread);
}

Tally CategoryTally(const Tally& by_extension) {
  std::array<std::pair<std::uint64_t, Uint128>, kCategoryCount> sums{};
  for (const TallyRow& row : by_extension.rows()) {
    auto& [count, size] = sums[static_cast<std::size_t>(CategoryOf(row.key))];
    count += row.count;
    size += row.size;
  }
  Tally tally;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    // Empty categories get no row, and rows are added in enum order.
    if (sums[i].first != 0) tally.AddToKey(kCategories[i].name, sums[i].first, sums[i].second);
  }
  // Directory and skip counts belong to the walk rather than to any key, so they are carried over
  // unchanged.
  tally.AddWalkCounts(by_extension.DirCount(), by_extension.SkipCount());
  return tally;
}

}  // namespace kestrum
