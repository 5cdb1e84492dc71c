/*
 * Lists the applications that TBlockingApps reports through a host built from the controller, one
 * row per process with its name, PID and icon. A one-second timer refreshes the list and calls
 * Fill, which rebuilds the rows only when the set of applications changes. Once the list reports
 * Done, the timer stops and the page answers forward by itself. Next ("Close All") stops the timer
 * and calls CloseAll. Fill marks critical applications in each item's lParam, and the custom-draw
 * handler greys those rows.
 */
#include "wizard/lock_page.h"

#include <commctrl.h>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "installer/installer.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// Timer id; the same value is used for SetTimer, for KillTimer and for the check in WM_TIMER.
constexpr UINT_PTR c_Timer = 1;
constexpr int c_ListId = 300;
}  // namespace

// FHost is declared before FApps, so it is built first and *FHost is valid when FApps takes it.
TLockPage::TLockPage(TMainForm& form)
    : TBasePage(form, L"TLockPage", L"Applications blocking the installation are detected", L"ErrorIcon"),
      FHost(ControllerBlockingAppsHost(form.Controller())),
      FApps(*FHost) {}

// The page owns the image list; Fill also destroys the old list before it creates a new one.
TLockPage::~TLockPage() {
  if (FAppIcons) ImageList_Destroy(FAppIcons);
}

void TLockPage::CreateControls() {
  SetInstruction(
      L"To continue the installation, close the applications listed below. To close these applications "
      L"automatically and restart them after the installation is completed, click the \"Close All\" button");
  SetNextText(L"C&lose All");
  FList = CreateChild(FHandle, WC_LISTVIEWW, L"",
                      LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER, {}, c_ListId);
  ListView_SetExtendedListViewStyle(FList, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  std::wstring name = Tr(L"Process Name");
  column.pszText = name.data();
  // The designed widths, 331 and 91; Layout later shares the actual width in the same ratio.
  column.cx = 331;
  ListView_InsertColumn(FList, 0, &column);
  column.pszText = const_cast<wchar_t*>(L"PID");
  column.cx = 91;
  ListView_InsertColumn(FList, 1, &column);
  // The list is there before the page is first seen.
  TimerTimer();
  // The list is looked at again every 1000 ms until TimerTimer or Next stops the timer.
  SetTimer(FHandle, c_Timer, 1000, nullptr);
}

void TLockPage::Layout() {
  TBasePage::Layout();
  if (!FList) return;
  SetFont(FList, FFont.Get());
  // Unscaled, the list is 424 by 158 at (96, 137).
  RECT r = ScaleRect(96, 137, 424, 158, FDpi);
  MoveWindow(FList, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  // The columns share the list's width as designed (331 : 91).
  RECT client;
  GetClientRect(FList, &client);
  // MulDiv rounds the PID share of the client width. A client width of 422 gives 91, leaving 331;
  // a width of 633 gives 137, leaving 496.
  int pid = MulDiv(client.right, 91, 422);
  ListView_SetColumnWidth(FList, 0, client.right - pid);
  ListView_SetColumnWidth(FList, 1, pid);
  // Clearing the key forces Fill to rebuild, so the icons are made again at the new DPI's size.
  FShown.clear();
  Fill();
}

void TLockPage::TimerTimer() {
  try {
    FApps.Refresh();
  } catch (const Error& e) {
    // A failed look leaves the list as it was; the next second tries again.
    FForm.Log(e.Message());
  }
  Fill();
  // Once nothing blocks the run, the timer stops so that no more looks happen after the page has
  // answered.
  if (FApps.Done()) {
    KillTimer(FHandle, c_Timer);
    Answer(TtlDirection::tldForward);
  }
}

void TLockPage::Fill() {
  if (!FList) return;
  std::wstring key;
  for (const auto& app : FApps.Apps())
    key += app->GetName() + L"|" + std::to_wstring(app->GetId()) + (app->GetIsCritical() ? L"|c\n" : L"\n");
  // The row count is checked as well, so a list emptied by other means is filled again even when
  // the key matches.
  if (key == FShown && ListView_GetItemCount(FList) == static_cast<int>(FApps.Apps().size())) return;
  FShown = key;
  // Redrawing is suspended while every row is deleted and inserted again, then switched back on
  // and invalidated at the end.
  SendMessageW(FList, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(FList);
  if (FAppIcons) ImageList_Destroy(FAppIcons);
  int size = Scale(16, FDpi);
  // A 16-pixel icon size, scaled for the current DPI, so the icons match the font after a DPI
  // change.
  FAppIcons = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 4, 4);
  ListView_SetImageList(FList, FAppIcons, LVSIL_SMALL);
  int row = 0;
  for (const auto& app : FApps.Apps()) {
    std::wstring name = app->GetName(), id = std::to_wstring(app->GetId());
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = name.data();
    // The custom-draw handler reads this flag as nmcd.lItemlParam to grey critical rows.
    item.lParam = app->GetIsCritical() ? 1 : 0;
    if (HICON icon = static_cast<HICON>(app->GetIcon())) {
      item.mask |= LVIF_IMAGE;
      item.iImage = ImageList_AddIcon(FAppIcons, icon);
    }
    int index = ListView_InsertItem(FList, &item);
    // The PID goes into column 1 of the row just inserted, at the index that ListView_InsertItem
    // returned.
    ListView_SetItemText(FList, index, 1, id.data());
    ++row;
  }
  SendMessageW(FList, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(FList, nullptr, TRUE);
}

// The timer is stopped before CloseAll, so no tick refreshes the list while the applications are
// being closed.
void TLockPage::Next() {
  KillTimer(FHandle, c_Timer);
  FApps.CloseAll();
  Fill();
}

bool TLockPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_TIMER:
      if (wParam != c_Timer) break;
      // Ticks are ignored once the list no longer watches or the page has already answered.
      if (FApps.Watching() && Done() == TtlDirection::tldNone) TimerTimer();
      result = 0;
      return true;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom != FList || header->code != NM_CUSTOMDRAW) break;
      // Critical applications are listed but can never be closed: their rows are greyed.
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
      // Per-item notifications are requested first; CDDS_ITEMPREPAINT then arrives for each row.
      if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
      } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        if (draw->nmcd.lItemlParam) draw->clrText = GetSysColor(COLOR_GRAYTEXT);
        result = CDRF_DODEFAULT;
      } else {
        result = CDRF_DODEFAULT;
      }
      return true;
    }
    case WM_DESTROY:
      // The timer is stopped together with the window, so no WM_TIMER is left for it.
      KillTimer(FHandle, c_Timer);
      break;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
