/*
 * Builds the page that lists leftover files in a tree view. CreateControls reads the UnknownFiles
 * variable, groups it by folder and adds one expanded folder row per folder with its file rows
 * under it, each row with a shell icon that is shared by extension. File rows carry an index into
 * FPaths, which GetSelectedNodeText, the context menu and Copy All all read. A right click or the
 * context-menu key opens a menu to show the item in Explorer or to copy paths. Next deletes the
 * files only when the check box is ticked, and hands any failure text to the player as a warning,
 * or to the log when there is no player.
 */
#include "wizard/unknown_files_page.h"

#include <commctrl.h>
#include <windowsx.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/unknown_files.h"
#include "platform/paths.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// Control ids of the tree view and the check box, as CreateChild passes them to the new windows.
constexpr int c_FilesId = 400, c_DeleteId = 401;
// Menu commands start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu is
// dismissed.
enum : UINT { c_ShowInExplorer = 1, c_CopyPath = 2, c_CopyAll = 3 };

// COM for the calls of the shell on a worker thread, for as long as the call lasts.
struct TComScope {
  // The result is kept so that only a successful initialisation is balanced; S_FALSE also counts
  // as success and needs its CoUninitialize, while a failure such as a different apartment mode
  // needs none.
  HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~TComScope() {
    if (SUCCEEDED(Result)) CoUninitialize();
  }
};

// Returns a small icon handle that the caller must destroy, or null when the shell finds none.
HICON GetFileIcon(const std::wstring& path) {
  TComScope com;
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON)) return nullptr;
  return info.hIcon;
}

// Only a dot after the last separator makes an extension: "C:\a\b.TXT" gives ".txt", while
// "C:\a.b\file" gives an empty string because the last match is the backslash.
std::wstring ExtensionOf(const std::wstring& path) {
  size_t dot = path.find_last_of(L".\\/");
  return dot == std::wstring::npos || path[dot] != L'.' ? L"" : LowerCase(path.substr(dot));
}
}  // namespace

// An empty extension is not ".exe", so every file without one shares a single cached entry.
bool CanCacheExtension(const std::wstring& extension) { return !SameText(extension, L".exe"); }

TUnknownFilesPage::TUnknownFilesPage(TMainForm& form)
    : TBasePage(form, L"TUnknownFilesPage", L"Files that are not part of the product are detected",
                L"UnknownFileIcon") {}

TUnknownFilesPage::~TUnknownFilesPage() {
  // The page owns the image list it made in CreateControls.
  if (FFileIcons) ImageList_Destroy(FFileIcons);
}

// FRows is counted only in CreateControls, so this is true only after the rows were added.
bool TUnknownFilesPage::Actual() { return FRows > 0; }

void TUnknownFilesPage::CreateControls() {
  SetInstruction(L"The installation folder contains files that are not part of the product installation:");
  // Layout moves Next into the place of the hidden Cancel button.
  ShowWindow(Button(c_CancelId), SW_HIDE);
  FFiles = CreateChild(FHandle, WC_TREEVIEWW, L"",
                       TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_TRACKSELECT | TVS_INFOTIP |
                           TVS_FULLROWSELECT | WS_TABSTOP | WS_BORDER,
                       {}, c_FilesId);
  FDeleteFiles = CreateChild(FHandle, L"BUTTON", Tr(L"&Delete all the files"), BS_AUTOCHECKBOX | WS_TABSTOP, {},
                             c_DeleteId);
  std::wstring list = FForm.Controller().Variables().GetText(L"UnknownFiles");
  std::vector<TUnknownFolder> folders = GroupUnknownFiles(list);
  // With an empty list no image list is made and FRows stays 0, so Actual reports nothing to show.
  if (folders.empty()) return;
  int size = Scale(16, FDpi);
  // Icons of 16 units scaled for the page's DPI; the list starts with room for 8 and grows by 32.
  FFileIcons = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 8, 32);
  TreeView_SetImageList(FFiles, FFileIcons, TVSIL_NORMAL);
  // Thousands of rows go in without a repaint each.
  SendMessageW(FFiles, WM_SETREDRAW, FALSE, 0);
  // One icon, taken from the first folder's path, is used for every folder row.
  int folderIcon = AddIcon(folders.front().Folder);
  HTREEITEM firstFile = nullptr;
  for (const TUnknownFolder& folder : folders) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | (folderIcon >= 0 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
    insert.item.pszText = const_cast<wchar_t*>(folder.Folder.c_str());
    insert.item.iImage = insert.item.iSelectedImage = folderIcon;
    // Item data 0 marks a folder row for GetSelectedNodeText.
    insert.item.lParam = 0;
    HTREEITEM parent = TreeView_InsertItem(FFiles, &insert);
    ++FRows;
    for (const std::wstring& file : folder.Files) {
      FPaths.push_back(file);
      // The displayed name is the part after the last separator; a path with none gives npos + 1 =
      // 0, so the whole path is shown.
      std::wstring name = file.substr(file.find_last_of(L"\\/") + 1);
      int icon = AddIcon(file);
      TVINSERTSTRUCTW child{};
      child.hParent = parent;
      child.hInsertAfter = TVI_LAST;
      child.item.mask = TVIF_TEXT | TVIF_PARAM | (icon >= 0 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
      // The tree view copies the text during insertion, so the local string may go out of scope
      // after this row.
      child.item.pszText = name.data();
      child.item.iImage = child.item.iSelectedImage = icon;
      // Pushed before this line, so the first file gets item data 1 and FPaths[item data - 1] is
      // its path.
      child.item.lParam = static_cast<LPARAM>(FPaths.size());
      HTREEITEM row = TreeView_InsertItem(FFiles, &child);
      if (!firstFile) firstFile = row;
      ++FRows;
    }
    TreeView_Expand(FFiles, parent, TVE_EXPAND);
  }
  // The extension cache only serves this filling pass.
  FIconsDictionary.clear();
  SendMessageW(FFiles, WM_SETREDRAW, TRUE, 0);
  if (firstFile) TreeView_SelectItem(FFiles, firstFile);
}

int TUnknownFilesPage::AddIcon(const std::wstring& path) {
  std::wstring extension = ExtensionOf(platform::GetSafePath(path));
  bool cache = CanCacheExtension(extension);
  if (cache) {
    auto known = FIconsDictionary.find(extension);
    if (known != FIconsDictionary.end()) return known->second;
  }
  HICON icon = nullptr;
  // The lambda writes icon by reference, so icon is read only after WaitFor has returned.
  TtlTasks::WaitFor([&] { icon = GetFileIcon(path); }, {});
  int index = -1;
  if (icon) {
    // The image list keeps its own copy, which is why the handle is destroyed right after.
    index = ImageList_AddIcon(FFileIcons, icon);
    DestroyIcon(icon);
  }
  // A file without an icon is asked about once per extension too.
  if (cache) FIconsDictionary[extension] = index;
  return index;
}

void TUnknownFilesPage::Layout() {
  TBasePage::Layout();
  if (!FFiles) return;
  auto place = [&](HWND window, int x, int y, int w, int h) {
    SetFont(window, FFont.Get());
    RECT r = ScaleRect(x, y, w, h, FDpi);
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  };
  place(FFiles, 20, 151, 500, 135);
  place(FDeleteFiles, 17, 290, 483, 17);
  // Cancel is hidden: Next takes its place.
  HWND next = Button(c_NextId);
  int width = ButtonWidth(next);
  // Next is right-aligned to the 520-unit edge that the tree view also ends at.
  MoveWindow(next, Scale(520, FDpi) - width, Scale(359 - 44 + 11, FDpi), width, Scale(23, FDpi), TRUE);
}

std::wstring TUnknownFilesPage::GetSelectedNodeText() const {
  HTREEITEM selected = TreeView_GetSelection(FFiles);
  if (!selected) return L"";
  // The text is needed only for folder rows; file rows return their full path from FPaths.
  wchar_t text[32768] = L"";
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_PARAM;
  item.hItem = selected;
  item.pszText = text;
  item.cchTextMax = 32768;
  if (!TreeView_GetItem(FFiles, &item)) return L"";
  // The range check keeps a folder row (0) or any value outside FPaths from indexing it.
  if (item.lParam > 0 && static_cast<size_t>(item.lParam) <= FPaths.size()) return FPaths[item.lParam - 1];
  return text;
}

void TUnknownFilesPage::CopyToClipboard(const std::wstring& text) {
  if (!OpenClipboard(FHandle)) return;
  EmptyClipboard();
  // Includes the terminator: "ab" needs 3 characters, that is 6 bytes.
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    // On success the clipboard owns the memory; only a failed hand-over leaves it to be freed
    // here.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

void TUnknownFilesPage::ShowInExplorer() {
  std::wstring path = GetSelectedNodeText();
  if (path.empty()) return;
  // The path is captured by value for the lambda passed to WaitFor.
  TtlTasks::WaitFor(
      [path] {
        TComScope com;
        PIDLIST_ABSOLUTE list = ILCreateFromPathW(path.c_str());
        if (!list) return;
        // With no child items the shell opens the item's parent folder and selects the item in it.
        SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
        ILFree(list);
      },
      {});
}

void TUnknownFilesPage::ShowMenu(POINT at) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, c_ShowInExplorer, Tr(L"Show in Explorer").c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, c_CopyPath, Tr(L"Copy Path").c_str());
  AppendMenuW(menu, MF_STRING, c_CopyAll, Tr(L"Copy All").c_str());
  // Returns the chosen command id, or 0 when the menu is dismissed, which matches no case below.
  UINT command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, FHandle, nullptr);
  DestroyMenu(menu);
  switch (command) {
    case c_ShowInExplorer: ShowInExplorer(); break;
    case c_CopyPath: CopyToClipboard(GetSelectedNodeText()); break;
    case c_CopyAll: {
      std::wstring all;
      // Paths are joined with CRLF and no trailing break: "a" and "b" give "a\r\nb".
      for (const std::wstring& path : FPaths) all += (all.empty() ? L"" : L"\r\n") + path;
      CopyToClipboard(all);
      break;
    }
  }
}

void TUnknownFilesPage::Next() {
  // The page is hidden before the deletion, which may take a while.
  ShowWindow(FHandle, SW_HIDE);
  // Without the box ticked nothing is deleted and no warning is produced.
  if (SendMessageW(FDeleteFiles, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
  std::wstring list = FForm.Controller().Variables().GetText(L"UnknownFiles");
  std::wstring errors;
  FForm.StartActivity(L"Cleaning up unknown files");
  // StopActivity must pair StartActivity even when the deletion throws, so it runs before the
  // rethrow.
  try {
    std::wstring top = FForm.Controller().Variables().GetText(L"InstallPath");
    TtlTasks::WaitFor([&] { errors = DeleteUnknownFiles(list, top); }, {});
  } catch (...) {
    FForm.StopActivity();
    throw;
  }
  FForm.StopActivity();
  if (errors.empty()) return;
  // A warning on the player makes TWarningsPage::Actual true, so that page shows the failures.
  if (auto player = FForm.Controller().Player()) player->AddMessage(errors, TtlDialogType::dtWarning);
  else FForm.Log(errors);
}

bool TUnknownFilesPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Only a right click on the file tree is handled here; other notifications go to the base
      // page.
      if (header->hwndFrom != FFiles || header->code != NM_RCLICK) break;
      // The row under the mouse becomes the selected one, as a right click does in Explorer.
      POINT at;
      GetCursorPos(&at);
      TVHITTESTINFO hit{};
      hit.pt = at;
      ScreenToClient(FFiles, &hit.pt);
      if (HTREEITEM row = TreeView_HitTest(FFiles, &hit)) TreeView_SelectItem(FFiles, row);
      ShowMenu(at);
      // Nonzero tells the tree view the click is handled, so it does no default processing of its
      // own.
      result = TRUE;
      return true;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) != FFiles) break;
      {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The coordinates are -1, -1 when the menu was asked for from the keyboard.
        if (at.x == -1 && at.y == -1) {
          // From the keyboard: under the selected row.
          RECT row{};
          // Without a selection the rectangle stays zero, so the menu opens at the tree view's
          // top-left corner.
          if (HTREEITEM selected = TreeView_GetSelection(FFiles)) TreeView_GetItemRect(FFiles, selected, &row, TRUE);
          at = {row.left, row.bottom};
          ClientToScreen(FFiles, &at);
        }
        ShowMenu(at);
      }
      result = 0;
      return true;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
