/*
 * Shows the package's terms, taken from the variable that GetContent names, and holds Next
 * disabled until the check box is ticked. LoadText uses the type variable to choose how to show
 * them. A "Url" type shows the content as a clickable link. Otherwise the content goes into a
 * read-only rich edit, as rich text when it parses and as plain UTF-16 when it does not. Layout
 * places the controls and loads the text again whenever the DPI differs from the one it was last
 * loaded at. The protected constructor and the virtual GetContent let a subclass reuse the page
 * for other text.
 */
#include "wizard/license_page.h"

#include <richedit.h>
#include <shellapi.h>

#include <string>

#include "foundation/catalog.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "platform/library.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {
// Layout works in these unscaled units: the text runs from 58 + 20 = 78 to 359 - 44 - 35 = 280, so
// it is 202 high.
constexpr int c_AcceptId = 300, c_HeaderHeight = 58, c_FooterHeight = 44, c_Height = 359;
// Passed to EM_EXLIMITTEXT, so the rich edit's default text limit does not cut long terms short.
constexpr LPARAM c_NoLimit = 2147483645;

// The library is loaded once, through the function-local static; if loading fails, a plain EDIT
// control is created instead.
const wchar_t* RichEditClass() {
  static const bool loaded = platform::LoadSystemLibrary(L"riched20.dll") != nullptr;
  return loaded ? RICHEDIT_CLASSW : L"EDIT";
}

// Read cursor for one EM_STREAMIN call: Done counts the bytes already handed to the control and
// never exceeds Bytes->size().
struct TStreamSource {
  const std::string* Bytes;
  size_t Done = 0;
};

// Hands out the next chunk of at most `wanted` bytes. For 10000 bytes asked for in chunks of 4096,
// the calls give 4096, 4096 and 1808, then 0, which ends the stream. Returning 0 reports no error.
DWORD CALLBACK ReadSource(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto* source = reinterpret_cast<TStreamSource*>(cookie);
  // Done never passes the size, so this subtraction cannot wrap.
  size_t n = std::min(static_cast<size_t>(wanted), source->Bytes->size() - source->Done);
  memcpy(buffer, source->Bytes->data() + source->Done, n);
  source->Done += n;
  *given = static_cast<LONG>(n);
  return 0;
}

// Loads the bytes in the format; answers how many characters the view holds afterwards.
LRESULT StreamIn(HWND view, const std::string& bytes, WPARAM format) {
  // The source lives on the stack; this is sound because EM_STREAMIN calls ReadSource
  // synchronously, inside SendMessageW.
  TStreamSource source{&bytes};
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, ReadSource};
  SendMessageW(view, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  return SendMessageW(view, WM_GETTEXTLENGTH, 0, 0);
}
}  // namespace

// The public constructor uses this page's own class name and title; the protected one lets a
// subclass pass its own.
TLicensePage::TLicensePage(TMainForm& form)
    : TLicensePage(form, L"TLicensePage", L"License Agreement: Terms and Conditions of Use") {}

TLicensePage::TLicensePage(TMainForm& form, std::wstring className, std::wstring title)
    : TBasePage(form, std::move(className), std::move(title), L"") {}

std::wstring TLicensePage::GetContent() { return FForm.Controller().Variables().GetText(L"LicenseText"); }

bool TLicensePage::Actual() { return !GetContent().empty(); }

// The controls must exist before LoadText, which shows one of FLink and FText and hides the other.
void TLicensePage::CreateControls() {
  HideInstruction();
  FText = CreateChild(FHandle, RichEditClass(), L"", ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL | WS_TABSTOP,
                      {});
  PassDialogKeys(FText);
  NameByLabel(FText, TitleLabel());
  FLink = CreateChild(FHandle, L"STATIC", L"", SS_LEFT | SS_NOTIFY | SS_NOPREFIX, {});
  MakeKeyboardLink(FLink);
  FAccept = CreateChild(FHandle, L"BUTTON", Tr(L"&Yes, I agree to all terms"), BS_AUTOCHECKBOX | WS_TABSTOP, {}, c_AcceptId);
  // Next stays disabled until the check box is ticked; see Message.
  EnableWindow(Button(c_NextId), FALSE);
  LoadText(L"LicenseType");
}

void TLicensePage::LoadText(const std::wstring& typeVariable) {
  FTypeVariable = typeVariable;
  std::wstring content = GetContent();
  // A web address is shown as a link label and the rich edit is hidden; OpenLink later reads the
  // address back from the label's text.
  if (Same(FForm.Controller().Variables().GetText(typeVariable), {L"Url"})) {
    SetWindowTextW(FLink, content.c_str());
    ShowWindow(FLink, SW_SHOW);
    ShowWindow(FText, SW_HIDE);
    return;
  }
  ShowWindow(FLink, SW_HIDE);
  ShowWindow(FText, SW_SHOW);
  // The limit and background are reapplied on each load, since Layout calls LoadText again after a
  // DPI change.
  SendMessageW(FText, EM_EXLIMITTEXT, 0, c_NoLimit);
  SendMessageW(FText, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(PageColor()));
  // The page's font is the default of plain text; rich text brings its own (setting a font afterwards would
  // take its formatting away).
  if (FFont.Get()) SetFont(FText, FFont.Get());
  // Rich text is shown formatted; text the reader cannot take as rich text is shown as it stands.
  if (content.rfind(L"{\\rtf", 0) == 0 && StreamIn(FText, ToUtf8(content), SF_RTF | (CP_UTF8 << 16) | SF_USECODEPAGE) > 0)
    return;
  // Plain text is streamed as raw UTF-16 bytes, so 5 characters become 10 bytes for SF_UNICODE.
  // This also catches content that begins like RTF but yields no characters.
  std::string utf16(reinterpret_cast<const char*>(content.data()), content.size() * sizeof(wchar_t));
  StreamIn(FText, utf16, SF_TEXT | SF_UNICODE);
}

// Until CreateControls has run, FText is null and only the base layout happens.
void TLicensePage::Layout() {
  TBasePage::Layout();
  if (!FText) return;
  // The text fills the space between header and footer, less its margins.
  int top = c_HeaderHeight + 20, bottom = c_Height - c_FooterHeight - 35;
  // The width is 500 and the height is 280 - 78 = 202, both scaled by ScaleRect for the DPI.
  RECT text = ScaleRect(20, top, 500, bottom - top, FDpi);
  MoveWindow(FText, text.left, text.top, text.right - text.left, text.bottom - text.top, TRUE);
  // The fonts are made for the DPI here: the text is loaded again in them.
  if (FLoadedDpi != FDpi && !FTypeVariable.empty()) {
    FLoadedDpi = FDpi;
    LoadText(FTypeVariable);
  }
  RECT link = ScaleRect(20, 83, 500, 16, FDpi);
  SetFont(FLink, FLinkFont.Get());
  MoveWindow(FLink, link.left, link.top, link.right - link.left, link.bottom - link.top, TRUE);
  RECT accept = ScaleRect(17, 285, 400, 17, FDpi);
  SetFont(FAccept, FFont.Get());
  MoveWindow(FAccept, accept.left, accept.top, accept.right - accept.left, accept.bottom - accept.top, TRUE);
}

// The link label's own text is the address, opened with the shell's default handler; an empty
// label opens nothing.
void TLicensePage::OpenLink() {
  std::wstring link = WindowText(FLink);
  if (!link.empty()) ShellExecuteW(FHandle, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The link-label helper sees each message first, before the page's own handling.
bool TLicensePage::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (LinkLabelMessage(FLink, message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_COMMAND:
      // Next follows the check box: it is enabled only while the box is checked.
      if (LOWORD(wParam) == c_AcceptId && HIWORD(wParam) == BN_CLICKED) {
        EnableWindow(Button(c_NextId), SendMessageW(FAccept, BM_GETCHECK, 0, 0) == BST_CHECKED);
        result = 0;
        return true;
      }
      // STN_CLICKED arrives because FLink was created with SS_NOTIFY; the null check keeps a null
      // lParam from matching a link that is not there.
      if (reinterpret_cast<HWND>(lParam) == FLink && FLink && HIWORD(wParam) == STN_CLICKED) {
        OpenLink();
        result = 0;
        return true;
      }
      break;
  }
  return TBasePage::Message(message, wParam, lParam, result);
}

}  // namespace ferry::wizard
