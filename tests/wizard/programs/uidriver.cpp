// Drives the wizard's windows as a person would, through window messages, for the tests and the
// screenshots. One command per run:
//   wait TEXT [MS]          until a visible window shows TEXT (part of its text); exit 1 on time-out
//   gone TEXT [MS]          until no visible window shows TEXT
//   click TEXT              presses the visible button whose text is TEXT ("&" ignored)
//   enabled TEXT            exit 0 when the visible button whose text is TEXT can be pressed, else 1
//   click TEXT              presses the visible button whose text is TEXT ("&" ignored), or else the first
//                           one whose text begins with TEXT (a count-down in the caption)
//   check TEXT 0|1          sets the check box whose text is TEXT by clicking it when it differs
//   set LABEL TEXT          types TEXT into the edit that follows the label LABEL
//   get LABEL               prints the text of the edit or list that follows the label LABEL
//   pick LABEL ITEM         chooses ITEM in the drop-down list that follows the label LABEL
//   key LABEL enter|escape  presses the key in the edit that follows the label LABEL
//   spin LABEL up|down      presses the arrow of the number that follows the label LABEL
//   texts                   prints class and text of every visible window, one per line
//   clipboard               prints the text on the clipboard
//   shot TEXT FILE          saves a PNG picture of the top-level window that shows TEXT, as on the screen
//   rect TEXT               prints "left top width height" of the top-level window that shows TEXT
//   items TEXT              prints the rows of the list or tree in the window that shows TEXT, one per line
//                           (a list's columns separated by a tab, a tree's second level indented by two blanks)
//   count TEXT              prints the number of rows of that list or tree (each row read by `items` costs a
//                           round trip to the other process: this is the command for long lists)
//   width TEXT ID [MS]      prints the width of the control ID beside the window that shows TEXT, and
//                           each new width while MS milliseconds pass (waiting for it, until it goes)
//   focus TEXT [NAME [MS]]  prints the label of the control that has the keyboard focus in the window that
//                           shows TEXT (see LabelOf); with NAME, waits until it is NAME (exit 1 on time-out,
//                           printing the last one)
//   stops TEXT              prints the label of every control Tab visits in that window, in order
//   names TEXT              prints "label<TAB>accessible name" of every control Tab visits, the name read
//                           through MSAA (AccessibleObjectFromWindow, get_accName); exit 1 when a name is
//                           empty or differs from the label
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include "wizard/gdi_plus.h"

namespace {

struct TFound {
  HWND Window;
  std::wstring Class, Text;
};

std::wstring TextOf(HWND window) {
  wchar_t buffer[4096];
  LRESULT length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                           reinterpret_cast<PDWORD_PTR>(&length)))
    return L"";
  return std::wstring(buffer, static_cast<size_t>(length));
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[256];
  int length = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, static_cast<size_t>(length > 0 ? length : 0));
}

bool Visible(HWND window) { return IsWindowVisible(window) != FALSE; }

BOOL CALLBACK Collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Every visible top-level window and its visible descendants, in creation order.
std::vector<TFound> AllWindows() {
  std::vector<HWND> tops;
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&tops));
  std::vector<TFound> result;
  for (HWND top : tops) {
    if (!Visible(top)) continue;
    result.push_back({top, ClassOf(top), TextOf(top)});
    std::vector<HWND> children;
    EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&children));
    // What has no size cannot be seen or clicked by a person.
    for (HWND child : children) {
      RECT rect;
      GetClientRect(child, &rect);
      if (Visible(child) && rect.right > 0 && rect.bottom > 0) result.push_back({child, ClassOf(child), TextOf(child)});
    }
  }
  return result;
}

std::wstring WithoutAmpersands(std::wstring text) {
  std::wstring result;
  for (wchar_t ch : text)
    if (ch != L'&') result += ch;
  return result;
}

HWND FindByText(const std::wstring& text, bool exact, bool buttonsFirst = false) {
  std::vector<TFound> all = AllWindows();
  // A button before a label of the same text (a card's title and the button that carries its focus).
  if (buttonsFirst)
    std::stable_partition(all.begin(), all.end(), [](const TFound& f) { return f.Class == L"Button"; });
  for (const TFound& found : all) {
    // Accelerator marks are not part of the text a person reads.
    std::wstring shown = WithoutAmpersands(found.Text), wanted = WithoutAmpersands(text);
    if (exact ? shown == wanted : shown.find(wanted) != std::wstring::npos)
      return found.Window;
  }
  return nullptr;
}

HWND FindButtonStartingWith(const std::wstring& text) {
  for (const TFound& found : AllWindows())
    if (found.Class == L"Button" && WithoutAmpersands(found.Text).rfind(WithoutAmpersands(text), 0) == 0)
      return found.Window;
  return nullptr;
}

// The first edit, list or number box after the label, among the label's siblings.
HWND AfterLabel(const std::wstring& label, const wchar_t* wanted = nullptr) {
  std::vector<TFound> all = AllWindows();
  for (size_t i = 0; i < all.size(); ++i) {
    if (WithoutAmpersands(all[i].Text) != WithoutAmpersands(label) || all[i].Class != L"Static") continue;
    HWND parent = GetParent(all[i].Window);
    for (size_t j = i + 1; j < all.size(); ++j) {
      if (GetParent(all[j].Window) != parent) continue;
      const std::wstring& cls = all[j].Class;
      if (wanted ? _wcsicmp(cls.c_str(), wanted) == 0 : (_wcsicmp(cls.c_str(), L"Edit") == 0 || _wcsicmp(cls.c_str(), L"ComboBox") == 0))
        return all[j].Window;
    }
  }
  return nullptr;
}

// A left click at the relative position in the window's client area.
void PressMouse(HWND window, double x, double y) {
  RECT rect;
  GetClientRect(window, &rect);
  LPARAM at = MAKELPARAM(static_cast<int>(rect.right * x), static_cast<int>(rect.bottom * y));
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

bool WaitUntil(bool present, const std::wstring& text, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if ((FindByText(text, false) != nullptr) == present) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Memory in the process that owns a window, for the list and tree messages that carry pointers.
class TRemote {
 public:
  TRemote(HWND window, size_t size) : FSize(size) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    FProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (FProcess) FMemory = VirtualAllocEx(FProcess, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~TRemote() {
    if (FMemory) VirtualFreeEx(FProcess, FMemory, 0, MEM_RELEASE);
    if (FProcess) CloseHandle(FProcess);
  }
  bool Ok() const { return FMemory != nullptr; }
  char* At(size_t offset) const { return static_cast<char*>(FMemory) + offset; }
  void Write(size_t offset, const void* data, size_t size) { WriteProcessMemory(FProcess, At(offset), data, size, nullptr); }
  void Read(size_t offset, void* data, size_t size) { ReadProcessMemory(FProcess, At(offset), data, size, nullptr); }

 private:
  HANDLE FProcess = nullptr;
  void* FMemory = nullptr;
  size_t FSize;
};

std::vector<std::wstring> ListRows(HWND list) {
  std::vector<std::wstring> rows;
  constexpr size_t c_Text = 4096;
  TRemote remote(list, sizeof(LVITEMW) + c_Text * sizeof(wchar_t));
  if (!remote.Ok()) return rows;
  int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
  for (int i = 0; i < count; ++i) {
    std::wstring row;
    for (int column = 0; column < std::max(columns, 1); ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = reinterpret_cast<wchar_t*>(remote.At(sizeof(LVITEMW)));
      item.cchTextMax = c_Text;
      remote.Write(0, &item, sizeof item);
      LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(0)));
      std::wstring text(static_cast<size_t>(length), L'\0');
      if (length > 0) remote.Read(sizeof(LVITEMW), text.data(), static_cast<size_t>(length) * sizeof(wchar_t));
      row += (column ? L"\t" : L"") + text;
    }
    rows.push_back(row);
  }
  return rows;
}

void TreeRows(HWND tree, HTREEITEM first, const std::wstring& indent, TRemote& remote, std::vector<std::wstring>& rows) {
  constexpr size_t c_Text = 4096;
  for (HTREEITEM item = first; item;
       item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    TVITEMW request{};
    request.mask = TVIF_TEXT;
    request.hItem = item;
    request.pszText = reinterpret_cast<wchar_t*>(remote.At(sizeof(TVITEMW)));
    request.cchTextMax = c_Text;
    remote.Write(0, &request, sizeof request);
    std::wstring text(c_Text, L'\0');
    if (SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.At(0)))) {
      remote.Read(sizeof(TVITEMW), text.data(), c_Text * sizeof(wchar_t));
      text.resize(wcsnlen(text.c_str(), c_Text));
    } else {
      text.clear();
    }
    rows.push_back(indent + text);
    HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    if (child) TreeRows(tree, child, indent + L"  ", remote, rows);
  }
}

// What names a control for a person: a button's own text, a link's (a label Tab stops at) own text, else the
// text of the label just before it among its siblings ("&" dropped); a window with neither is shown by its
// class in brackets.
std::wstring LabelOf(HWND control) {
  if (!control) return L"[none]";
  std::wstring cls = ClassOf(control);
  if (cls == L"Button" || cls == L"Static") return WithoutAmpersands(TextOf(control));
  for (HWND before = GetWindow(control, GW_HWNDPREV); before; before = GetWindow(before, GW_HWNDPREV)) {
    if (ClassOf(before) != L"Static" || !Visible(before) || TextOf(before).empty()) continue;
    return WithoutAmpersands(TextOf(before));
  }
  return L"[" + cls + L"]";
}

// The controls Tab visits, as the dialog manager finds them: visible, enabled, with WS_TABSTOP, looking into
// windows that hold controls of their own.
void CollectStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LONG style = GetWindowLongW(child, GWL_STYLE), exStyle = GetWindowLongW(child, GWL_EXSTYLE);
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    if (exStyle & WS_EX_CONTROLPARENT) CollectStops(child, stops);
    else if (style & WS_TABSTOP) stops.push_back(child);
  }
}

HWND FocusIn(HWND root) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(root, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

std::wstring AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible))) || !accessible)
    return L"";
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::wstring result;
  if (SUCCEEDED(accessible->get_accName(self, &name)) && name) result = std::wstring(name, SysStringLen(name));
  if (name) SysFreeString(name);
  accessible->Release();
  return result;
}

int Fail(const std::wstring& what) {
  fwprintf(stderr, L"uidriver: %ls\n", what.c_str());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Fail(L"no command");
  std::wstring command = argv[1];
  auto arg = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
  if (command == L"wait" || command == L"gone") {
    int timeout = argc > 3 ? _wtoi(argv[3]) : 20000;
    if (WaitUntil(command == L"wait", arg(2), timeout)) return 0;
    return Fail(L"time-out waiting for \"" + arg(2) + (command == L"wait" ? L"\" to appear" : L"\" to go"));
  }
  if (command == L"shot") {
    HWND window = FindByText(arg(2), false);
    if (!window) return Fail(L"no window shows \"" + arg(2) + L"\"");
    RECT rect;
    GetWindowRect(GetAncestor(window, GA_ROOT), &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    ULONG_PTR token;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    Gdiplus::Status status;
    {
      Gdiplus::Bitmap picture(bitmap, nullptr);
      CLSID png;
      CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
      status = picture.Save(arg(3).c_str(), &png, nullptr);
    }
    Gdiplus::GdiplusShutdown(token);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return status == Gdiplus::Ok ? 0 : Fail(L"cannot write " + arg(3));
  }
  if (command == L"rect") {
    HWND window = FindByText(arg(2), false);
    if (!window) return Fail(L"no window shows \"" + arg(2) + L"\"");
    RECT rect;
    GetWindowRect(GetAncestor(window, GA_ROOT), &rect);
    wprintf(L"%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
  }
  if (command == L"width") {
    // Sampled for MS milliseconds (once without), each new width on its own line: a moving bar shows several.
    int sampleMs = _wtoi(arg(4).c_str());
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(sampleMs);
    long last = -1;
    do {
      HWND window = FindByText(arg(2), false);
      HWND control = window ? GetDlgItem(GetParent(window), _wtoi(arg(3).c_str())) : nullptr;
      if (!control) {
        if (last >= 0) break;  // it has gone
        continue;              // not there yet
      }
      RECT rect;
      GetWindowRect(control, &rect);
      if (rect.right - rect.left != last) wprintf(L"%ld\n", last = rect.right - rect.left);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return last >= 0 ? 0 : Fail(L"no control " + arg(3) + L" beside \"" + arg(2) + L"\"");
  }
  if (command == L"items" || command == L"count") {
    HWND shown = FindByText(arg(2), false);
    if (!shown) return Fail(L"no window shows \"" + arg(2) + L"\"");
    std::vector<HWND> children;
    EnumChildWindows(GetAncestor(shown, GA_ROOT), Collect, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
      if (!Visible(child)) continue;
      std::wstring cls = ClassOf(child);
      std::vector<std::wstring> rows;
      if (command == L"count") {
        if (cls != WC_LISTVIEWW && cls != WC_TREEVIEWW) continue;
        UINT message = cls == WC_LISTVIEWW ? LVM_GETITEMCOUNT : TVM_GETCOUNT;
        wprintf(L"%ld\n", static_cast<long>(SendMessageW(child, message, 0, 0)));
        return 0;
      }
      if (cls == WC_LISTVIEWW) {
        rows = ListRows(child);
      } else if (cls == WC_TREEVIEWW) {
        TRemote remote(child, sizeof(TVITEMW) + 4096 * sizeof(wchar_t));
        if (!remote.Ok()) return Fail(L"cannot read the tree");
        HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageW(child, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        TreeRows(child, root, L"", remote, rows);
      } else {
        continue;
      }
      for (const std::wstring& row : rows) wprintf(L"%ls\n", row.c_str());
      return 0;
    }
    return Fail(L"no list beside \"" + arg(2) + L"\"");
  }
  if (command == L"focus" || command == L"stops" || command == L"names") {
    HWND shown = FindByText(arg(2), false);
    if (!shown) return Fail(L"no window shows \"" + arg(2) + L"\"");
    HWND root = GetAncestor(shown, GA_ROOT);
    if (command == L"focus") {
      int timeout = argc > 4 ? _wtoi(argv[4]) : 5000;
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
      std::wstring label = LabelOf(FocusIn(root));
      while (argc > 3 && label != arg(3) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        label = LabelOf(FocusIn(root));
      }
      wprintf(L"%ls\n", label.c_str());
      return argc > 3 && label != arg(3) ? 1 : 0;
    }
    std::vector<HWND> stops;
    CollectStops(root, stops);
    if (command == L"stops") {
      for (HWND stop : stops) wprintf(L"%ls\n", LabelOf(stop).c_str());
      return 0;
    }
    CoInitialize(nullptr);
    int bad = 0;
    for (HWND stop : stops) {
      std::wstring label = LabelOf(stop), name = AccessibleName(stop);
      wprintf(L"%ls\t%ls\n", label.c_str(), name.c_str());
      if (name.empty() || name != label) ++bad;
    }
    CoUninitialize();
    return bad ? 1 : 0;
  }
  if (command == L"clipboard") {
    if (!OpenClipboard(nullptr)) return Fail(L"the clipboard is held by another program");
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
        text = chars;
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    wprintf(L"%ls\n", text.c_str());
    return 0;
  }
  if (command == L"texts") {
    for (const TFound& found : AllWindows()) wprintf(L"%ls\t%ls\n", found.Class.c_str(), found.Text.c_str());
    return 0;
  }
  if (command == L"enabled") {
    HWND button = FindByText(arg(2), true, true);
    if (!button) return Fail(L"no button \"" + arg(2) + L"\"");
    return IsWindowEnabled(button) ? 0 : 1;
  }
  if (command == L"click" || command == L"check") {
    HWND button = FindByText(arg(2), true, true);
    if (!button && command == L"click") button = FindButtonStartingWith(arg(2));
    if (!button) return Fail(L"no button \"" + arg(2) + L"\"");
    if (command == L"check") {
      bool want = arg(3) == L"1";
      bool checked = SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (want == checked) return 0;
    }
    // Posted: the click may open a modal question that the next command answers.
    if (ClassOf(button) == L"Button") PostMessageW(button, BM_CLICK, 0, 0);
    else PressMouse(button, 0.5, 0.5);
    return 0;
  }
  if (command == L"set" || command == L"get" || command == L"pick" || command == L"key") {
    HWND edit = AfterLabel(arg(2));
    if (!edit) return Fail(L"no input after the label \"" + arg(2) + L"\"");
    if (command == L"set") {
      SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(3).c_str()));
    } else if (command == L"get") {
      if (ClassOf(edit) == L"ComboBox") {
        LRESULT index = SendMessageW(edit, CB_GETCURSEL, 0, 0);
        wchar_t buffer[1024] = L"";
        if (index >= 0) SendMessageW(edit, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
        wprintf(L"%ls\n", buffer);
      } else {
        wprintf(L"%ls\n", TextOf(edit).c_str());
      }
    } else if (command == L"pick") {
      LRESULT index = SendMessageW(edit, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(arg(3).c_str()));
      if (index < 0) return Fail(L"no item \"" + arg(3) + L"\"");
      SendMessageW(edit, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      // What the list tells its parent when a person picks an item.
      SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), CBN_SELCHANGE), reinterpret_cast<LPARAM>(edit));
    } else {
      UINT key = arg(3) == L"escape" ? VK_ESCAPE : VK_RETURN;
      // Keys go through the program's message loop, where the dialog keys are handled.
      PostMessageW(edit, WM_KEYDOWN, key, 1);
      PostMessageW(edit, WM_KEYUP, key, 0xC0000001);
    }
    return 0;
  }
  if (command == L"spin") {
    HWND spin = AfterLabel(arg(2), UPDOWN_CLASSW);
    if (!spin) return Fail(L"no number after the label \"" + arg(2) + L"\"");
    PressMouse(spin, 0.5, arg(3) == L"down" ? 0.75 : 0.25);
    return 0;
  }
  return Fail(L"unknown command \"" + command + L"\"");
}
