#pragma once

#include <string_view>

#include "scan/status_text.h"

namespace kestrum {

// Texts that both windows show beyond their designed controls, in UTF-8, written once here.
inline constexpr std::string_view kFileListCaption = "この拡張子のファイル一覧";
inline constexpr std::string_view kSkippedListCaption = kSkippedItemsWord;
inline constexpr std::string_view kListCopyCaption = "コピー";
inline constexpr std::string_view kOpenFolderCaption = "フォルダを開く";
inline constexpr std::string_view kUnreadableDriveMessage = "このドライブは読み取れません。";
inline constexpr std::string_view kClipboardRefusedMessage = "クリップボードに書き込めません。";
// Memory ran out: during a run, which ends keeping what it counted; or in another button's work.
inline constexpr std::string_view kRunOutOfMemoryMessage =
    "メモリが足りないため、探索を中断しました。それまでに数えた結果を表示します。";
inline constexpr std::string_view kOutOfMemoryMessage =
    "メモリが足りないため、実行できませんでした。";
// フォルダを開く found nothing to show the folder with, or what it started failed.
inline constexpr std::string_view kNoFolderOpenerMessage = "フォルダを開けません: ";

// The chart window: its menu entry and title, views, measures and buttons.
inline constexpr std::string_view kChartCaption = "グラフ";
inline constexpr std::string_view kBarsViewCaption = "棒グラフ";
inline constexpr std::string_view kMapViewCaption = "分類マップ";
inline constexpr std::string_view kBytesMeasureCaption = "ファイルサイズ";
inline constexpr std::string_view kFilesMeasureCaption = "ファイル数";
inline constexpr std::string_view kSaveImageCaption = "画像として保存";
inline constexpr std::string_view kCopyImageCaption = "コピー";
inline constexpr std::string_view kImageNotSavedMessage = "画像を保存できません: ";

}  // namespace kestrum
