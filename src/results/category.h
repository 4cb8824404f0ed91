#pragma once

#include <array>
#include <string_view>

#include "results/colour.h"
#include "scan/tally.h"

namespace kestrum {

// The kinds of file a picture groups extensions into; every key belongs to exactly one.
enum class Category {
  kImage,
  kVideo,
  kAudio,
  kDocument,
  kSpreadsheet,
  kPresentation,
  kArchive,
  kProgram,
  kExecutable,
  kDiskImage,
  kData,
  kOther,
};
inline constexpr int kCategoryCount = 12;

struct CategoryStyle {
  Category category;
  std::string_view name;
  Rgb colour;
};

// Names and colours, the same in every view and output on every platform. Seven colours are the
// Okabe-Ito set (its black softened to a dark grey so that labels and shades show on it), three
// more come from Paul Tol's muted set, and その他 is a neutral grey. Every pair stays apart for
// normal, protan and deutan vision in simulation; in a grey print the labels carry the names.
inline constexpr std::array<CategoryStyle, kCategoryCount> kCategories = {{
    {Category::kImage, "画像", {0xE6, 0x9F, 0x00}},
    {Category::kVideo, "動画", {0xD5, 0x5E, 0x00}},
    {Category::kAudio, "音楽", {0xCC, 0x79, 0xA7}},
    {Category::kDocument, "文書", {0x00, 0x72, 0xB2}},
    {Category::kSpreadsheet, "表計算", {0x00, 0x9E, 0x73}},
    {Category::kPresentation, "プレゼンテーション", {0xF0, 0xE4, 0x42}},
    {Category::kArchive, "圧縮", {0x56, 0xB4, 0xE9}},
    {Category::kProgram, "プログラム", {0x33, 0x22, 0x88}},
    {Category::kExecutable, "実行ファイル", {0x66, 0x11, 0x00}},
    {Category::kDiskImage, "ディスクイメージ", {0x99, 0x99, 0x33}},
    {Category::kData, "データ", {0x3C, 0x3C, 0x3C}},
    {Category::kOther, "その他", {0xBB, 0xBB, 0xBB}},
}};

// The category of a row key (a lower-cased extension, "" or なし); unknown keys are その他.
Category CategoryOf(std::string_view key);

const CategoryStyle& StyleOf(Category category);
inline std::string_view CategoryName(Category category) { return StyleOf(category).name; }

// The category whose name is `name`, for keys of a tally regrouped by category.
const CategoryStyle* CategoryNamed(std::string_view name);

// A key's own shade of its category's colour: lighter or darker by an amount taken from a hash
// of the key's bytes, so it stays the same from run to run whatever the key's rank.
Rgb KeyShade(std::string_view key);

// The tally regrouped: one row per category that has files, in the categories' order, with the
// walk's directory and skipped counts.
Tally CategoryTally(const Tally& by_extension);

}  // namespace kestrum
