// Looks at the running window from outside, as a user's tool would, for the window's black-box
// check under Wine:
//   window-probe clipboard        prints the clipboard's Unicode text as UTF-8, CR LF kept
//   window-probe clear-clipboard  empties the clipboard
//   window-probe controls         prints the window "Kestrum" and its controls in z-order (the
//                                 tab order): class, place in client pixels, text, state
//   window-probe message          prints the text of the message box the window shows
//   window-probe row-point N      prints the screen point at the middle of line N of the list
//   window-probe window TITLE     prints another window titled TITLE and its controls, screen
//                                 places, list items one a line
//   window-probe tooltip          prints the text of the tooltip that shows
// Exit status 1 when there is no such clipboard text or window.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

void Print(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

bool OpenTheClipboard() {
  // The window may hold it for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

int PrintClipboard() {
  if (!OpenTheClipboard()) return 1;
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (!text) {
    CloseClipboard();
    return 1;
  }
  const std::string bytes = Utf8(text);
  GlobalUnlock(data);
  CloseClipboard();
  Print(bytes);
  return 0;
}

int ClearClipboard() {
  if (!OpenTheClipboard()) return 1;
  const bool emptied = EmptyClipboard();
  CloseClipboard();
  return emptied ? 0 : 1;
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

std::string StateOf(HWND control, const std::wstring& kind) {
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
    return " items " + std::to_string(SendMessageW(control, LB_GETCOUNT, 0, 0));
  }
  return "";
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

int PrintMessage() {
  const HWND box = FindKestrum(false);
  if (!box) return 1;
  std::string out;
  for (HWND control = GetWindow(box, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    if (ClassOf(control) == L"Static" && GetWindowTextLengthW(control) > 0) {
      out += Quoted(TextOf(control)) + "\n";
    }
  }
  Print(out);
  return 0;
}

int PrintControls() {
  const HWND form = FindKestrum(true);
  if (!form) return 1;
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
    out += Utf8(kind) + " " + std::to_string(place.left) + "," + std::to_string(place.top) + " " +
           std::to_string(place.right - place.left) + "x" +
           std::to_string(place.bottom - place.top) + ((control_style & WS_TABSTOP) ? " tab" : "") +
           (control == thread.hwndFocus ? " focus" : "") + " " + Quoted(TextOf(control)) +
           StateOf(control, kind) + "\n";
  }
  Print(out);
  return 0;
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

int PrintRowPoint(const wchar_t* row) {
  const HWND form = FindKestrum(true);
  const HWND list = form ? ListBoxOf(form) : nullptr;
  RECT item{};
  if (!list ||
      SendMessageW(list, LB_GETITEMRECT, _wtoi(row), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
    return 1;
  }
  POINT middle{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(list, &middle);
  Print(std::to_string(middle.x) + " " + std::to_string(middle.y) + "\n");
  return 0;
}

int PrintWindow(const wchar_t* title) {
  const HWND window = FindWindowW(nullptr, title);
  if (!window || !IsWindowVisible(window)) return 1;
  std::string out = "window " + Quoted(TextOf(window)) + "\n";
  for (HWND control = GetWindow(window, GW_CHILD); control;
       control = GetWindow(control, GW_HWNDNEXT)) {
    RECT place{};
    GetWindowRect(control, &place);
    const std::wstring kind = ClassOf(control);
    out += Utf8(kind) + " " + std::to_string(place.left) + "," + std::to_string(place.top) + " " +
           std::to_string(place.right - place.left) + "x" +
           std::to_string(place.bottom - place.top) +
           (IsWindowEnabled(control) ? "" : " disabled") + " " + Quoted(TextOf(control)) + "\n";
    if (kind != L"ListBox") continue;
    const auto count = static_cast<int>(SendMessageW(control, LB_GETCOUNT, 0, 0));
    for (int index = 0; index < count; ++index)
      out += "item " + Quoted(ItemOf(control, index)) + "\n";
  }
  Print(out);
  return 0;
}

// Every tooltip that shows: the tree view keeps one of its own.
int PrintTooltip() {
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
  Print(out);
  return out.empty() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring command = argc == 2 ? argv[1] : L"";
  if (command == L"clipboard") return PrintClipboard();
  if (command == L"clear-clipboard") return ClearClipboard();
  if (command == L"controls") return PrintControls();
  if (command == L"message") return PrintMessage();
  if (argc == 3 && std::wstring_view(argv[1]) == L"row-point") return PrintRowPoint(argv[2]);
  if (argc == 3 && std::wstring_view(argv[1]) == L"window") return PrintWindow(argv[2]);
  if (command == L"tooltip") return PrintTooltip();
  std::fputs(
      "usage: window-probe clipboard | clear-clipboard | controls | message | row-point N |"
      " window TITLE | tooltip\n",
      stderr);
  return 2;
}
