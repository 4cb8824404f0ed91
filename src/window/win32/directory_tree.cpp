/*
 * Fills a tree view with one drive's folders on demand. Each item starts unread with a "+" and
 * lists its subfolders from disk only the first time it is expanded. ShowDirectory rebuilds the
 * tree from the drive's root and expands down the path one name at a time, matching names
 * ordinally with case ignored. Expansions and selection changes arrive through OnNotify. An item's
 * full path is rebuilt by walking its parents up to the root and joining their texts, so the
 * tree's texts are the only record of where an item lives.
 */
#include "window/win32/directory_tree.h"

#include <algorithm>
#include <vector>

#include "window/win32/drive_list_win32.h"

namespace kestrum {
namespace {

// An item's lParam: whether its folders have been read.
constexpr LPARAM kNotFilled = 0;
constexpr LPARAM kFilled = 1;

// Long paths work only with this prefix.
std::wstring ForListing(const std::wstring& path) {
  // An already prefixed path passes unchanged, so the prefix is never doubled: "\\server\share\x"
  // becomes "\\?\UNC\server\share\x", and "C:\a" becomes "\\?\C:\a".
  if (path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  // A drive's root already ends in "\", so "C:\" and "a" give "C:\a", not "C:\\a".
  return folder.ends_with(L'\\') ? folder + name : folder + L'\\' + name;
}

bool IsShownFolder(const WIN32_FIND_DATAW& data) {
  const std::wstring_view name = data.cFileName;
  // Every folder but a root lists these two entries, and they must never become items.
  if (name == L"." || name == L"..") return false;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return !(data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

std::vector<std::wstring> SubfolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  // Limiting the search to directories is only a hint that the file system may ignore, so
  // IsShownFolder still checks the attribute of each entry.
  const HANDLE find =
      FindFirstFileExW(ForListing(JoinPath(folder, L"*")).c_str(), FindExInfoBasic, &data,
                       FindExSearchLimitToDirectories, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A folder that cannot be read yields no names, which FillChildren shows as a folder without a
  // "+".
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (IsShownFolder(data)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // As Explorer lists them: by name, case ignored.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  // The comparison is ordinal with case ignored (TRUE), and it takes explicit lengths, so the
  // views need not be null-terminated.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "C:\a\b" below the root "C:\" gives "a" and "b".
std::vector<std::wstring> PartsBelow(const std::wstring& root, const std::wstring& path) {
  std::vector<std::wstring> parts;
  // Splitting starts after the root, which ends in "\". The test end > start skips empty parts
  // from doubled or trailing separators: "C:\a\\b\" gives "a" and "b".
  std::size_t start = root.size();
  while (start < path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

void DirectoryTree::ShowDirectory(const std::wstring& path) {
  const std::wstring root = DriveOf(path);
  TreeView_DeleteAllItems(tree_);
  HTREEITEM item = AddItem(TVI_ROOT, root);
  for (const std::wstring& part : PartsBelow(root, path)) {
    // Expanding sends TVN_ITEMEXPANDING to the parent, which passes it to OnNotify and so to
    // FillChildren, so FindChild has read children to search.
    TreeView_Expand(tree_, item, TVE_EXPAND);
    const HTREEITEM child = FindChild(item, part);
    // A part the tree does not show (hidden, system, or gone) ends the walk, and the deepest
    // folder found is selected.
    if (!child) break;
    item = child;
  }
  TreeView_SelectItem(tree_, item);
  TreeView_Expand(tree_, item, TVE_EXPAND);
  TreeView_EnsureVisible(tree_, item);
  // The path is rebuilt from the tree's texts, so it ends at the folder actually shown, not at the
  // requested path.
  path_ = PathOf(item);
}

bool DirectoryTree::ShowsFolder(const std::wstring& folder, std::wstring_view name) {
  // Reads the disk with the same filter the tree uses, without touching any tree.
  const std::vector<std::wstring> names = SubfolderNames(folder);
  return std::any_of(names.begin(), names.end(),
                     [name](const std::wstring& shown) { return SameName(shown, name); });
}

void DirectoryTree::OnNotify(const NMHDR& header) {
  const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
  switch (header.code) {
    case TVN_ITEMEXPANDINGW:
      // Only an expansion reads the disk; FillChildren ignores an item it has filled before.
      if (change.action & TVE_EXPAND) FillChildren(change.itemNew.hItem);
      break;
    case TVN_SELCHANGEDW:
      // The new item can be null when the selection is cleared, as DeleteAllItems does.
      if (change.itemNew.hItem) path_ = PathOf(change.itemNew.hItem);
      break;
    default:
      break;
  }
}

void DirectoryTree::FillChildren(HTREEITEM item) {
  TVITEMW state{};
  state.mask = TVIF_PARAM;
  state.hItem = item;
  TreeView_GetItem(tree_, &state);
  // Later expansions keep the first listing, so a folder created afterwards appears only after the
  // tree is rebuilt.
  if (state.lParam == kFilled) return;
  const std::vector<std::wstring> names = SubfolderNames(PathOf(item));
  for (const std::wstring& name : names) AddItem(item, name);
  state.mask = TVIF_PARAM | TVIF_CHILDREN;
  state.lParam = kFilled;
  state.cChildren = names.empty() ? 0 : 1;  // no "+" on a folder without folders
  TreeView_SetItem(tree_, &state);
}

HTREEITEM DirectoryTree::AddItem(HTREEITEM parent, const std::wstring& name) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  // The control copies the text on insertion, so the cast only satisfies the non-const field.
  insert.item.pszText = const_cast<wchar_t*>(name.c_str());
  insert.item.lParam = kNotFilled;
  insert.item.cChildren = 1;  // until it is opened and found empty
  return TreeView_InsertItem(tree_, &insert);
}

HTREEITEM DirectoryTree::FindChild(HTREEITEM parent, std::wstring_view name) const {
  for (HTREEITEM child = TreeView_GetChild(tree_, parent); child;
       child = TreeView_GetNextSibling(tree_, child)) {
    if (SameName(ItemText(child), name)) return child;
  }
  return nullptr;
}

std::wstring DirectoryTree::ItemText(HTREEITEM item) const {
  // A folder's name holds at most 255 UTF-16 units; a network drive's root a few more.
  std::wstring text(1024, L'\0');
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text.data();
  query.cchTextMax = static_cast<int>(text.size());
  TreeView_GetItem(tree_, &query);
  text.resize(wcslen(text.c_str()));
  return text;
}

std::wstring DirectoryTree::PathOf(HTREEITEM item) const {
  const HTREEITEM parent = TreeView_GetParent(tree_, item);
  // The root item's text is the drive's root, such as "C:\" or "\\server\share\", so a child joins
  // without a doubled separator.
  if (!parent) return ItemText(item);  // the drive's root, ending in "\"
  return JoinPath(PathOf(parent), ItemText(item));
}

}  // namespace kestrum
