#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <string_view>

namespace kestrum {

// The directory list: a tree view of one drive's folders, filled as the user opens them. Hidden
// and system folders are left out, as the walk leaves them out.
class DirectoryTree {
 public:
  explicit DirectoryTree(HWND tree) : tree_(tree) {}

  // Shows the drive of `path` and opens the folders down to `path`, or down to the nearest one
  // it shows: what it selects becomes the path, never a folder it cannot show (a hidden one).
  void ShowDirectory(const std::wstring& path);
  // Whether the tree shows the folder `name` inside `folder`.
  static bool ShowsFolder(const std::wstring& folder, std::wstring_view name);
  // The folder the user has opened or selected; a drive's root ends in "\", others do not.
  const std::wstring& path() const { return path_; }

  // The parent's WM_NOTIFY for this tree.
  void OnNotify(const NMHDR& header);

 private:
  void FillChildren(HTREEITEM item);
  HTREEITEM AddItem(HTREEITEM parent, const std::wstring& name);
  HTREEITEM FindChild(HTREEITEM parent, std::wstring_view name) const;
  std::wstring ItemText(HTREEITEM item) const;
  std::wstring PathOf(HTREEITEM item) const;

  HWND tree_;
  std::wstring path_;
};

}  // namespace kestrum
