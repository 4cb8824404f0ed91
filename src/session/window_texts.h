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

}  // namespace kestrum
