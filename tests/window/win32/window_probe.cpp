// Looks at the running window from outside, as a user's tool would, for the window's black-box
// checks under Wine:
//   window-probe clipboard        prints the clipboard's Unicode text as UTF-8, CR LF kept
//   window-probe clear-clipboard  empties the clipboard
//   window-probe controls         prints the window "Kestrum" and its controls in z-order (the
//                                 tab order): class, place in client pixels, text, state
//   window-probe state            the same, each line after the control's designed name, with the
//                                 list's current line and the tree's selected folder
//   window-probe clear NAME       empties the main window's control NAME (Label1's text, List1's
//                                 lines), so that a check sees when a run or a sort fills it anew
//   window-probe message          prints the text of the message box the window shows
//   window-probe menu             prints "menu" while a popup menu shows
//   window-probe row-point N      prints the screen point at the middle of line N of the list
//   window-probe window TITLE     prints another window titled TITLE (its screen place) and its
//                                 controls, screen places, list items one a line
//   window-probe selected TITLE   prints the selected items of the file view in the window TITLE
//   window-probe tooltip          prints the text of the tooltip that shows
//   window-probe until SECONDS PATTERN COMMAND [ARG]
//                                 runs COMMAND every 20 ms until a line of what it prints matches
//                                 the regular expression PATTERN (with a leading "!": until none
//                                 does), then prints that; so checks wait on state, not on time
// Exit status 1 when there is no such clipboard text or window, or the wait timed out.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <regex>
#include <string>

namespace {

using Output = std::optional<std::string>;  // nothing: no such clipboard text or window

std::string Utf8(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring Wide(std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
  return text;
}

bool OpenTheClipboard() {
  // The window may hold it for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

Output Clipboard() {
  if (!OpenTheClipboard()) return std::nullopt;
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (!text) {
    CloseClipboard();
    return std::nullopt;
  }
  const std::string bytes = Utf8(text);
  GlobalUnlock(data);
  CloseClipboard();
  return bytes;
}

Output ClearClipboard() {
  if (!OpenTheClipboard()) return std::nullopt;
  const bool emptied = EmptyClipboard();
  CloseClipboard();
  return emptied ? Output("") : std::nullopt;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), text.size())));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Escapes CR and LF so that one control takes one line.
std::string Quoted(std::wstring_view text) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : text) {
    if (c == L'\r') {
      quoted += L"\\r";
    } else if (c == L'\n') {
      quoted += L"\\n";
    } else {
      quoted += c;
    }
  }
  return Utf8(quoted + L"\"");
}

std::string Place(const RECT& place) {
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " +
         std::to_string(place.right - place.left) + "x" + std::to_string(place.bottom - place.top);
}

// Memory in another process, for the messages of the common controls that fill a structure
// through a pointer: the window reads and writes them in its own address space.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, std::size_t size) : size_(size) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    process_ =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
    if (process_) {
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
  }
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool ok() const { return address_ != nullptr; }
  char* at(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool Write(std::size_t offset, const void* data, std::size_t size) const {
    return offset + size <= size_ && WriteProcessMemory(process_, at(offset), data, size, nullptr);
  }
  bool Read(std::size_t offset, void* data, std::size_t size) const {
    return offset + size <= size_ && ReadProcessMemory(process_, at(offset), data, size, nullptr);
  }

 private:
  std::size_t size_;
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

constexpr std::size_t kTextChars = 1024;

std::wstring TreeItemText(HWND tree, HTREEITEM item) {
  RemoteBuffer buffer(tree, sizeof(TVITEMW) + kTextChars * sizeof(wchar_t));
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = reinterpret_cast<wchar_t*>(buffer.at(sizeof(TVITEMW)));
  query.cchTextMax = kTextChars;
  wchar_t text[kTextChars] = {};
  if (!buffer.ok() || !buffer.Write(0, &query, sizeof(query))) return L"";
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer.at(0)));
  buffer.Read(sizeof(TVITEMW), text, sizeof(text) - sizeof(wchar_t));
  return text;
}

// The path of the tree's selected item, its items' texts joined as the tree joins them.
std::wstring SelectedTreePath(HWND tree) {
  std::wstring path;
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
       item; item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT,
                                                             reinterpret_cast<LPARAM>(item)))) {
    const std::wstring text = TreeItemText(tree, item);
    path = path.empty() ? text : (text.ends_with(L'\\') ? text : text + L'\\') + path;
  }
  return path;
}

// `more`: also the list's current line and the tree's style and selected folder.
std::string StateOf(HWND control, const std::wstring& kind, bool more) {
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  if (kind == L"Button") {
    const LONG_PTR type = style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
      return " check " + std::to_string(SendMessageW(control, BM_GETCHECK, 0, 0));
    }
    return type == BS_DEFPUSHBUTTON ? " default" : "";
  }
  if (kind == L"ComboBox") {
    const auto selected = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
    std::wstring item;
    if (selected >= 0) {
      item.resize(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, selected, 0)));
      std::wstring buffer(item.size() + 1, L'\0');
      SendMessageW(control, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(buffer.data()));
      item.assign(buffer.c_str());
    }
    return " items " + std::to_string(SendMessageW(control, CB_GETCOUNT, 0, 0)) + " selected " +
           std::to_string(selected) + " " + Quoted(item);
  }
  if (kind == L"ListBox") {
    const std::string items = " items " + std::to_string(SendMessageW(control, LB_GETCOUNT, 0, 0));
    if (!more) return items;
    return items + " current " + std::to_string(SendMessageW(control, LB_GETCURSEL, 0, 0));
  }
  if (kind == WC_TREEVIEWW && more) {
    return std::string((style & TVS_SHOWSELALWAYS) ? " showselalways" : "") + " selected " +
           Quoted(SelectedTreePath(control));
  }
  return "";
}

// The designed names of the main window's controls, by their ids.
std::string NameOf(HWND control) {
  static const char* const kNames[] = {"Dir1",        "Drive1",      "List1",  "Check1",
                                       "Command1",    "Command2",    "Label2", "Combo1",
                                       "Command3(0)", "Command3(1)", "Label1"};
  const int index = GetDlgCtrlID(control) - 100;
  return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "?";
}

// The window titled "Kestrum" with or without a minimise box: the main window, or its message
// box, which bears the same title.
HWND FindKestrum(bool main_window) {
  struct Search {
    bool main_window;
    HWND found;
  } search{main_window, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        const bool has_minimize = GetWindowLongPtrW(window, GWL_STYLE) & WS_MINIMIZEBOX;
        if (IsWindowVisible(window) && TextOf(window) == L"Kestrum" &&
            has_minimize == search.main_window) {
          search.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

Output Message() {
  const HWND box = FindKestrum(false);
  if (!box) return std::nullopt;
  std::string out;
  for (HWND control = GetWindow(box, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    if (ClassOf(control) == L"Static" && GetWindowTextLengthW(control) > 0) {
      out += Quoted(TextOf(control)) + "\n";
    }
  }
  return out;
}

Output Menu() {
  const HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu) ? Output("menu\n") : std::nullopt;
}

// `named`: each line begins with the control's designed name, and tells more of its state.
Output Controls(bool named) {
  const HWND form = FindKestrum(true);
  if (!form) return std::nullopt;
  GUITHREADINFO thread{};
  thread.cbSize = sizeof(thread);
  GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread);
  RECT client{};
  GetClientRect(form, &client);
  POINT origin{0, 0};
  ClientToScreen(form, &origin);
  const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
  std::string out = "window " + Quoted(TextOf(form)) + " " + std::to_string(origin.x) + "," +
                    std::to_string(origin.y) + " " + std::to_string(client.right) + "x" +
                    std::to_string(client.bottom) + " sizable " +
                    std::to_string((style & WS_THICKFRAME) != 0) + " maximize " +
                    std::to_string((style & WS_MAXIMIZEBOX) != 0) + " minimize " +
                    std::to_string((style & WS_MINIMIZEBOX) != 0) + "\n";
  for (HWND control = GetWindow(form, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
    const std::wstring kind = ClassOf(control);
    const LONG_PTR control_style = GetWindowLongPtrW(control, GWL_STYLE);
    out += (named ? NameOf(control) + " " : "") + Utf8(kind) + " " + Place(place) +
           ((control_style & WS_TABSTOP) ? " tab" : "") +
           (control == thread.hwndFocus ? " focus" : "") + " " + Quoted(TextOf(control)) +
           StateOf(control, kind, named) + "\n";
  }
  return out;
}

Output Clear(const wchar_t* name) {
  const HWND form = FindKestrum(true);
  if (!form) return std::nullopt;
  for (HWND control = GetWindow(form, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    if (Wide(NameOf(control)) != name) continue;
    if (ClassOf(control) == L"ListBox") {
      SendMessageW(control, LB_RESETCONTENT, 0, 0);
    } else {
      SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    }
    return "";
  }
  return std::nullopt;
}

HWND ListBoxOf(HWND form) {
  for (HWND control = GetWindow(form, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    if (ClassOf(control) == L"ListBox") return control;
  }
  return nullptr;
}

std::wstring ItemOf(HWND list, int index) {
  std::wstring item(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, index, 0)) + 1,
                    L'\0');
  SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(item.data()));
  return item.c_str();
}

Output RowPoint(const wchar_t* row) {
  const HWND form = FindKestrum(true);
  const HWND list = form ? ListBoxOf(form) : nullptr;
  RECT item{};
  if (!list ||
      SendMessageW(list, LB_GETITEMRECT, _wtoi(row), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
    return std::nullopt;
  }
  POINT middle{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(list, &middle);
  return std::to_string(middle.x) + " " + std::to_string(middle.y) + "\n";
}

Output Window(const wchar_t* title) {
  const HWND window = FindWindowW(nullptr, title);
  if (!window || !IsWindowVisible(window)) return std::nullopt;
  RECT frame{};
  GetWindowRect(window, &frame);
  std::string out = "window " + Quoted(TextOf(window)) + " " + Place(frame) + "\n";
  for (HWND control = GetWindow(window, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    RECT place{};
    GetWindowRect(control, &place);
    const std::wstring kind = ClassOf(control);
    out += Utf8(kind) + " " + Place(place) + (IsWindowEnabled(control) ? "" : " disabled") + " " +
           Quoted(TextOf(control)) + "\n";
    if (kind != L"ListBox") continue;
    const auto count = static_cast<int>(SendMessageW(control, LB_GETCOUNT, 0, 0));
    for (int index = 0; index < count; ++index)
      out += "item " + Quoted(ItemOf(control, index)) + "\n";
  }
  return out;
}

HWND FindDescendant(HWND parent, const wchar_t* kind) {
  struct Search {
    const wchar_t* kind;
    HWND found;
  } search{kind, nullptr};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        if (ClassOf(window) != search.kind) return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The selected items of the list view in the window TITLE (a folder window of Explorer).
Output Selected(const wchar_t* title) {
  const HWND window = FindWindowW(nullptr, title);
  const HWND view = window ? FindDescendant(window, WC_LISTVIEWW) : nullptr;
  if (!view) return std::nullopt;
  RemoteBuffer buffer(view, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
  if (!buffer.ok()) return std::nullopt;
  std::string out;
  for (int index = -1; (index = static_cast<int>(
                            SendMessageW(view, LVM_GETNEXTITEM, index, LVNI_SELECTED))) >= 0;) {
    LVITEMW query{};
    query.iSubItem = 0;
    query.pszText = reinterpret_cast<wchar_t*>(buffer.at(sizeof(LVITEMW)));
    query.cchTextMax = kTextChars;
    wchar_t text[kTextChars] = {};
    buffer.Write(0, &query, sizeof(query));
    SendMessageW(view, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(buffer.at(0)));
    buffer.Read(sizeof(LVITEMW), text, sizeof(text) - sizeof(wchar_t));
    out += Quoted(text) + "\n";
  }
  return out;
}

// Every tooltip that shows: the tree view keeps one of its own.
Output Tooltip() {
  std::string out;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        if (IsWindowVisible(window) && ClassOf(window) == L"tooltips_class32") {
          // Asked with the message: GetWindowText does not ask another process's window.
          wchar_t text[1024] = {};
          DWORD_PTR copied = 0;
          SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                              SMTO_ABORTIFHUNG, 2000, &copied);
          *reinterpret_cast<std::string*>(found) += Quoted(text) + "\n";
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out.empty() ? std::nullopt : Output(out);
}

Output Run(const std::wstring& command, const wchar_t* argument) {
  if (command == L"clipboard") return Clipboard();
  if (command == L"clear-clipboard") return ClearClipboard();
  if (command == L"controls") return Controls(false);
  if (command == L"state") return Controls(true);
  if (command == L"message") return Message();
  if (command == L"menu") return Menu();
  if (command == L"tooltip") return Tooltip();
  if (argument && command == L"clear") return Clear(argument);
  if (argument && command == L"row-point") return RowPoint(argument);
  if (argument && command == L"window") return Window(argument);
  if (argument && command == L"selected") return Selected(argument);
  return std::nullopt;
}

bool Matches(const Output& output, const std::wregex& pattern) {
  if (!output) return false;
  const std::wstring text = Wide(*output);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start),
                          text.begin() + static_cast<std::ptrdiff_t>(end), pattern)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Runs the command until its output has (or, with "!", lacks) a line that matches.
int Until(double seconds, std::wstring_view pattern, const std::wstring& command,
          const wchar_t* argument) {
  const bool absent = pattern.starts_with(L'!');
  const std::wregex expression(std::wstring(pattern.substr(absent ? 1 : 0)));
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  Output output;
  for (;;) {
    output = Run(command, argument);
    if (Matches(output, expression) != absent) break;
    if (GetTickCount64() >= deadline) {
      std::fwrite(output.value_or("").data(), 1, output.value_or("").size(), stdout);
      return 1;
    }
    Sleep(20);
  }
  std::fwrite(output.value_or("").data(), 1, output.value_or("").size(), stdout);
  return 0;
}

bool Known(std::wstring_view command, bool with_argument) {
  for (const wchar_t* name :
       {L"clipboard", L"clear-clipboard", L"controls", L"state", L"message", L"menu", L"tooltip"}) {
    if (command == name) return !with_argument;
  }
  for (const wchar_t* name : {L"clear", L"row-point", L"window", L"selected"}) {
    if (command == name) return with_argument;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc >= 5 && argc <= 6 && std::wstring_view(argv[1]) == L"until" &&
      Known(argv[4], argc == 6)) {
    return Until(_wtof(argv[2]), argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  }
  if ((argc == 2 || argc == 3) && Known(argv[1], argc == 3)) {
    const Output output = Run(argv[1], argc == 3 ? argv[2] : nullptr);
    if (output) std::fwrite(output->data(), 1, output->size(), stdout);
    return output ? 0 : 1;
  }
  std::fputs(
      "usage: window-probe clipboard | clear-clipboard | controls | state | clear NAME | message"
      " | menu"
      " | row-point N"
      " | window TITLE | selected TITLE | tooltip | until SECONDS PATTERN COMMAND [ARG]\n",
      stderr);
  return 2;
}
