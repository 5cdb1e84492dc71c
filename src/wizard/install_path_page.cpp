/*
 * Lets the user choose the target folder, with a Browse button, the size the product needs and a
 * message when the folder cannot take it. Each change of the edit, and a once-a-second timer, runs
 * PathChanged. PathChanged asks CheckInstallPath about the folder, shows or hides the two labels
 * and their icons, and enables Install only while no message is shown. Install or Enter runs the
 * checks in CanInstall and then Accept, whose Next stores the folder in InstallPath. The page is
 * passed over when FixedTarget is true.
 */
#include "wizard/install_path_page.h"

#include <algorithm>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/variant.h"
#include "installer/install_path.h"
#include "installer/installer.h"
#include "installer/interfaces.h"
#include "wizard/item_controls.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
constexpr int c_PathId = 400, c_BrowseId = 401;
// Free space changes while the page is open (other programs write, the user frees room).
constexpr UINT_PTR c_SpaceTimer = 2;
constexpr UINT c_SpaceInterval = 1000;

// Creates the folder with its missing parents to learn whether it can be made, and removes again what it
// made: the installation creates (and records for its removal) the folders itself, so that nothing is
// left behind when it is cancelled or the product is uninstalled.
bool CanCreateFolder(const std::wstring& folder) {
  std::vector<std::wstring> missing;
  std::wstring path = folder;
  while (!path.empty() && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing.push_back(path);
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 3) break;
    path.resize(slash);
  }
  DWORD attributes = GetFileAttributesW(folder.c_str());
  // The folder already exists: it must be a directory, and nothing is created.
  if (missing.empty()) return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  std::vector<std::wstring> made;
  bool ok = true;
  // Creates from the outermost missing level inward and stops at the first failure.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->c_str(), nullptr)) {
      ok = false;
      break;
    }
    made.push_back(*it);
  }
  // Removes what was made, innermost first, so each folder is empty when its turn comes; this
  // happens on success and failure alike.
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
  return ok;
}
}  // namespace

TInstallPath::TInstallPath(TMainForm& form) : TBasePage(form, L"TInstallPath", L"Target Path", L"FolderIcon") {}

bool TInstallPath::Actual() {
  return !ToBoolean(FForm.Controller().Variables().GetText(L"FixedTarget"));
}

void TInstallPath::CreateControls() {
  SetInstruction(L"To continue, click Install. To install to a different folder, click Browse and select another "
                 L"folder.");
  SetNextText(L"&Install >");
  auto player = FForm.Controller().Player();
  // Back appears only when the player has earlier stages to return to.
  ShowBack(player && player->StagesHistoryCount() > 0);
  // The label names the edit for screen readers (it comes just before it) and gives it an accelerator.
  FLabel = CreateChild(FHandle, L"STATIC", Tr(L"Installation &folder:"), SS_LEFT, {});
  FPath = CreateChild(FHandle, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, {}, c_PathId, WS_EX_CLIENTEDGE);
  NameByLabel(FPath, FLabel);
  FBrowse = CreateChild(FHandle, L"BUTTON", Tr(L"B&rowse"), BS_PUSHBUTTON | WS_TABSTOP, {}, c_BrowseId);
  FTotalSize = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {});
  FSpaceMessage = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {});
  FSpaceIcon = static_cast<HICON>(LoadImageW(nullptr, IDI_INFORMATION, IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  FErrorIcon = static_cast<HICON>(LoadImageW(nullptr, IDI_ERROR, IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  // Filling the edit runs the check.
  SetWindowTextW(FPath, FForm.Controller().Variables().GetText(L"InstallPath").c_str());
  // WM_DESTROY kills this timer.
  SetTimer(FHandle, c_SpaceTimer, c_SpaceInterval, nullptr);
}

std::wstring TInstallPath::FixedPath() const { return ferry::FixedPath(WindowText(FPath)); }

void TInstallPath::PathChanged() {
  TInstaller& controller = FForm.Controller();
  ItlStreamPtr package = controller.SelfStream();
  // The package's own size goes along with the total size and is zero when there is no self
  // stream.
  TPathSpace space = CheckInstallPath(FixedPath(), controller.Totalsize(), package ? package->Get_Size() : 0,
                                      platform::TtlDrive::Create);
  // Only what changed is set again: the timer must not make the labels flicker.
  if (WindowText(FTotalSize) != space.TotalSize) SetWindowTextW(FTotalSize, space.TotalSize.c_str());
  if (WindowText(FSpaceMessage) != space.Message) SetWindowTextW(FSpaceMessage, space.Message.c_str());
  // Visibility is read before the ShowWindow calls so that a label that appears or vanishes can be
  // detected.
  bool hadMessage = IsWindowVisible(FSpaceMessage), hadSize = IsWindowVisible(FTotalSize);
  ShowWindow(FTotalSize, space.TotalSize.empty() ? SW_HIDE : SW_SHOW);
  ShowWindow(FSpaceMessage, space.Message.empty() ? SW_HIDE : SW_SHOW);
  EnableWindow(Button(c_NextId), space.Message.empty());
  // Paint draws the icons, not the labels, so their strip, from y 180 to 252 at 96 DPI, is
  // repainted when either label's visibility changes.
  if (hadMessage != !space.Message.empty() || hadSize != !space.TotalSize.empty()) {
    RECT icons = ScaleRect(20, 180, 16, 72, FDpi);
    InvalidateRect(FHandle, &icons, TRUE);
  }
}

void TInstallPath::Browse() {
  std::wstring folder = FixedPath();
  // PickFolder starts at the current folder and changes it only when the user confirms; setting
  // the edit's text then runs PathChanged through EN_CHANGE.
  if (!PickFolder(FForm.Handle(), FForm.Controller().Variables().GetText(L"Title"), folder)) return;
  SetWindowTextW(FPath, folder.c_str());
  SetFocus(FPath);
}

bool TInstallPath::CanInstall() {
  std::wstring path = FixedPath();
  if (IsRootFolder(path)) {
    Dialog(TtlDialogType::dtWarning, Tr(L"Failed to install the product to the root folder."),
           Tr(L"Please specify another location for installation."), false);
    return false;
  }
  ItlVariables& vars = FForm.Controller().Variables();
  std::wstring changePathMsg = vars.GetText(L"ChangePathMsg");
  // The test is a substring match against the expanded $(PROGRAMFILES); only the answer No,
  // meaning keep this folder, lets the installation go on.
  if (!changePathMsg.empty() && path.find(vars.Expand(L"$(PROGRAMFILES)")) == std::wstring::npos) {
    int answer = Dialog(TtlDialogType::dtWarning, L"",
                        Tr(L"The installation folder you specified is outside the <Program Files> folder.") + L"\r\n\r\n" +
                            Tr(changePathMsg) + L"\r\n\r\n" +
                            Tr(L"Do you want to change the installation folder you specified?"),
                        true);
    if (answer != c_ResultNo) return false;
  }
  // Runs only after the root and Program Files checks have passed, since it creates and removes
  // folders on disk.
  if (!CanCreateFolder(path)) {
    Dialog(TtlDialogType::dtWarning, Tr(L"The installation to the specified folder has failed."),
           Tr(L"Possibly, you have no appropriate permissions for this operation.\r\n\r\nPlease specify another location "
              L"for installation."),
           false);
    return false;
  }
  return true;
}

// Stores FixedPath's form of the edit's text, the same form CanInstall checked.
void TInstallPath::Next() { FForm.Controller().Variables().SetValue(L"InstallPath", Variant(FixedPath())); }

void TInstallPath::Layout() {
  TBasePage::Layout();
  // There is nothing to place before CreateControls has made the controls.
  if (!FPath) return;
  auto place = [&](HWND window, int x, int y, int w, int h) {
    SetFont(window, FFont.Get());
    RECT r = ScaleRect(x, y, w, h, FDpi);
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  };
  place(FLabel, 20, 131, 420, 16);
  place(FPath, 20, 149, 420, 21);
  place(FBrowse, 446, 148, 75, 23);
  // Browse grows leftwards when its translated caption needs more than 75, and the edit gives up
  // that width.
  WidenInto(FBrowse, FPath);
  place(FTotalSize, 41, 182, 479, 33);
  place(FSpaceMessage, 41, 234, 479, 40);
}

void TInstallPath::Paint(HDC dc) {
  TBasePage::Paint(dc);
  int size = Scale(16, FDpi);
  // Each icon is drawn only while its label is shown, 16 logical pixels square, to the label's
  // left.
  if (FSpaceIcon && IsWindowVisible(FTotalSize))
    DrawIconEx(dc, Scale(20, FDpi), Scale(182, FDpi), FSpaceIcon, size, size, 0, nullptr, DI_NORMAL);
  if (FErrorIcon && IsWindowVisible(FSpaceMessage))
    DrawIconEx(dc, Scale(20, FDpi), Scale(233, FDpi), FErrorIcon, size, size, 0, nullptr, DI_NORMAL);
}

bool TInstallPath::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == c_PathId && HIWORD(wParam) == EN_CHANGE) {
        PathChanged();
      } else if (LOWORD(wParam) == c_BrowseId && HIWORD(wParam) == BN_CLICKED) {
        Browse();
      } else if (LOWORD(wParam) == c_NextId) {
        // The Install button (and Enter) goes on only when the folder can take the product.
        if (IsWindowEnabled(Button(c_NextId)) && CanInstall()) Accept();
      } else {
        break;
      }
      result = 0;
      return true;
    case WM_TIMER:
      // Other timers go on to the base page.
      if (wParam != c_SpaceTimer) break;
      PathChanged();
      result = 0;
      return true;
    case WM_DESTROY:
      // The timer stops with the window; the message still reaches the base page.
      KillTimer(FHandle, c_SpaceTimer);
      break;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
