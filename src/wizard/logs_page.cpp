/*
 * Lets the user save the installation logs as a zip archive and points to support. LogsPathProblem
 * judges a path; PathChanged runs it on each edit and enables Save only when it returns nothing.
 * CreateControls words the instructions by whether the run failed and whether a support link
 * exists. It also proposes a desktop path stamped with the time, which is kept in `FileTime`. Next
 * packs the logs under the activity view, confirms that the archive exists and opens the detailed
 * support link once; Browse and the link label feed the same path edit and link.
 */
#include "wizard/logs_page.h"

#include <shellapi.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/interfaces.h"
#include "platform/path_ops.h"
#include "platform/paths.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// Control ids that Message matches against the low word of WM_COMMAND's wParam.
constexpr int c_BrowseId = 200, c_PathId = 201;
constexpr int64_t c_RequiredSpace = 104857600;

// A package need not name its support pages: an absent one is empty, not an error.
std::wstring ExpandedVariable(ItlVariables& vars, const std::wstring& name) {
  std::wstring value = vars.GetText(name);
  // Expand is applied only to a value that is not empty.
  return value.empty() ? value : vars.Expand(value);
}
}  // namespace

// The checks run in order: blank, forbidden characters, a drive that cannot be opened, a failed
// drive, then space. The first problem found is returned.
std::wstring LogsPathProblem(const std::wstring& path) {
  if (Trim(path).empty()) return Tr(L"The path is not specified");
  // Backslash and colon are not in the set, so "C:\logs\a.zip" passes; "C:/logs" and "a?.zip" are
  // refused.
  if (path.find_first_of(L"/*?\"<>|") != std::wstring::npos) return Tr(L"The specified path is not valid");
  platform::TtlDrive drive;
  try {
    // Any Error from opening the drive counts as an invalid path.
    drive = platform::TtlDrive::Create(path, c_RequiredSpace);
  } catch (const Error&) {
    return Tr(L"The specified path is not valid");
  }
  if (drive.Free < 0)
    return Format(Tr(L"The specified drive %s failed. Please specify another store location."), {path});
  // With 62914560 bytes free, the message asks for the missing 41943040 bytes, formatted by
  // IntToByteStr.
  if (drive.Free < c_RequiredSpace)
    return Format(Tr(L"The disk space on the target device is not enough. To continue, you need at least %s more."),
                  {IntToByteStr(c_RequiredSpace - drive.Free)});
  return L"";
}

TLogsPage::TLogsPage(TMainForm& form)
    : TBasePage(form, L"TLogsPage", L"Please help us resolve the issues!", L"LogsIcon") {}

void TLogsPage::CreateControls() {
  ItlVariables& vars = FForm.Controller().Variables();
  // Asked for on the command line, the page comes after no failure: it says so, and a sentence that
  // introduces the support link ends where there is no link.
  bool failed = FForm.Controller().ExitCode() != c_ExitCodeSuccess;
  std::wstring support = ExpandedVariable(vars, L"SupportLink");
  SetInstruction(failed ? Tr(L"Errors have occurred during the installation.")
                        : Tr(L"The installation logs can be packed into one archive."));
  SetNextText(L"&Save");
  // There are four sentences, one for each combination of failure and link; each one that a link
  // follows ends in a colon.
  std::wstring second =
      failed ? (support.empty() ? Tr(L"To help us analyze and resolve them, please save the installation logs and send "
                                     L"them to our Support Team.")
                                : Tr(L"To help us analyze and resolve them, please save the installation logs and send "
                                     L"them to our Support Team:"))
             : (support.empty() ? Tr(L"Please save the archive and send it to our Support Team.")
                                : Tr(L"Please save the archive and send it to our Support Team:"));
  FSecond = CreateChild(FHandle, L"STATIC", second, SS_LEFT | SS_NOPREFIX, {});
  FSupport = CreateChild(FHandle, L"STATIC", support, SS_LEFT | SS_NOTIFY | SS_NOPREFIX, {});
  if (support.empty()) ShowWindow(FSupport, SW_HIDE);
  // The time stamp is made only once and stored as a variable, so the page proposes the same file
  // name if it is created again.
  if (vars.GetText(L"FileTime").empty()) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[32];
    // The stamp is a four-digit year and then two-digit month, day, hour, minute and second, with
    // hyphens for the date and time separators and a space between the two.
    swprintf(stamp, 32, L"%04u-%02u-%02u %02u-%02u-%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    vars.SetValue(L"FileTime", Variant(std::wstring(stamp)));
  }
  // The user's own desktop: the public one would show the logs (paths, names, the computer's setup) to
  // every user of the computer.
  std::wstring desktop;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &known)) && known) desktop = known;
  // The buffer is freed whether the lookup succeeded or not, as SHGetKnownFolderPath requires.
  CoTaskMemFree(known);
  FLabel = CreateChild(FHandle, L"STATIC", Tr(L"Logs &archive:"), SS_LEFT, {});
  FPath = CreateChild(FHandle, L"EDIT", desktop + L"\\" + Tr(L"Installation logs") + L" " + vars.GetText(L"FileTime") + L".zip",
                      ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, {}, c_PathId);
  NameByLabel(FPath, FLabel);
  FBrowse = CreateChild(FHandle, L"BUTTON", Tr(L"B&rowse"), BS_PUSHBUTTON | WS_TABSTOP, {}, c_BrowseId);
  FState = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {});
  // Validating the proposed path at once puts Save in the right state before the user types
  // anything.
  PathChanged();
}

void TLogsPage::Layout() {
  TBasePage::Layout();
  if (!FPath) return;
  auto place = [&](HWND window, HFONT font, int x, int y, int w, int h) {
    SetFont(window, font);
    RECT r = ScaleRect(x, y, w, h, FDpi);
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  };
  // Two instructions stand one above the other where other pages centre one on the glyph.
  place(InstructionLabel(), FFont.Get(), 96, 74, 344, 18);
  place(FSecond, FFont.Get(), 96, 90, 344, 30);
  place(FSupport, FLinkFont.Get(), 98, 120, 344, 16);
  place(FLabel, FFont.Get(), 20, 136, 420, 14);
  place(FPath, FFont.Get(), 20, 150, 420, 21);
  place(FBrowse, FFont.Get(), 446, 149, 75, 23);
  WidenInto(FBrowse, FPath);
  place(FState, FFont.Get(), 41, 180, 479, 33);
}

// This runs on every EN_CHANGE, so each keystroke checks the drive's free space again.
void TLogsPage::PathChanged() {
  std::wstring problem = LogsPathProblem(WindowText(FPath));
  SetWindowTextW(FState, problem.c_str());
  EnableWindow(GetDlgItem(FHandle, c_NextId), problem.empty());
}

void TLogsPage::Browse() {
  std::wstring path = WindowText(FPath);
  std::wstring caption = FForm.Controller().Caption();
  // The buffer starts zeroed and at most size - 1 characters are copied, so the path is always
  // terminated.
  std::vector<wchar_t> buffer(32768, L'\0');
  path.copy(buffer.data(), std::min(path.size(), buffer.size() - 1));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = FForm.Handle();
  // The filter string has one pair, the display text and the pattern, ended by the double zero.
  dialog.lpstrFilter = L"*.zip\0*.zip\0";
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = caption.c_str();
  dialog.lpstrDefExt = L"zip";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // If the dialog is cancelled or fails, the edit keeps its old path.
  if (!GetSaveFileNameW(&dialog)) return;
  path = buffer.data();
  // Whatever extension the name was given becomes ".zip" (a leading dot starts a name, not an extension).
  const size_t name = path.find_last_of(L"\\/") + 1;
  const size_t dot = path.rfind(L'.');
  if (dot != std::wstring::npos && dot > name) path.resize(dot);
  path += L".zip";
  SetWindowTextW(FPath, path.c_str());
  SetFocus(FPath);
}

// FPageOpened is set even when no link is defined, so Next does not look for one again.
void TLogsPage::OpenSupport() {
  std::wstring link = ExpandedVariable(FForm.Controller().Variables(), L"SupportLinkDetailed");
  if (!link.empty()) ShellExecuteW(FHandle, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  FPageOpened = true;
}

// The activity view is stopped on both paths: before a failure is thrown on, and after packing
// succeeds.
void TLogsPage::Next() {
  std::wstring path = WindowText(FPath);
  FForm.StartActivity(L"Packing installation logs");
  try {
    TtlTasks::WaitFor([&] { FForm.Controller().PackLogs(path); }, {});
  } catch (...) {
    FForm.StopActivity();
    throw;
  }
  FForm.StopActivity();
  // Packing swallows its errors; a missing archive must not pass for a saved one.
  if (!platform::IsFilePath(path))
    throw Error(Format(Tr(L"The installation logs could not be saved to \"%s\"."), {path}));
  // The user chose the archive's place on this page: no Explorer window is opened over the desktop.
  if (!FPageOpened) OpenSupport();
}

// Path edits, Browse and the support label are handled here; any other WM_COMMAND falls through to
// the base page.
bool TLogsPage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (LinkLabelMessage(FSupport, message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lParam);
      if (LOWORD(wParam) == c_PathId && HIWORD(wParam) == EN_CHANGE) PathChanged();
      else if (LOWORD(wParam) == c_BrowseId) Browse();
      else if (from == FSupport && from && HIWORD(wParam) == STN_CLICKED) OpenSupport();
      else break;
      result = 0;
      return true;
    }
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
