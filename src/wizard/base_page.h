#pragma once
// The page every wizard page derives from: header with banner, title and glyph, the instruction, and the
// footer with the company link and the Back / Next / Cancel buttons. A page answers with a direction.
#include <atomic>
#include <memory>
#include <string>

#include "engine/controller.h"
#include "wizard/image.h"
#include "wizard/window.h"

namespace ferry::wizard {

class TMainForm;

constexpr int c_NextId = IDOK, c_CancelId = IDCANCEL, c_BackId = 100;

class TBasePage : public TWindow {
 public:
  TBasePage(TMainForm& form, std::wstring className, std::wstring title, std::wstring icon);
  // Makes the page's window and controls (hidden), expanding $(Name) references in its texts.
  void Create();
  const std::wstring& ClassName() const { return FClassName; }
  std::wstring Title() const;
  void SetTitle(const std::wstring& text);
  void SetInstruction(const std::wstring& text);
  // The text in the wizard's language with its $(Name) references expanded; a name that is not defined
  // shows empty (and is logged).
  std::wstring Shown(const std::wstring& text);
  void ShowBack(bool show);
  void HideNext();
  // Pages that need no glyph line (the help page) use the space below the header.
  void HideInstruction();
  // The English caption, shown in the wizard's language.
  void SetNextText(const std::wstring& text);
  void SetCancelText(const std::wstring& text);
  // Whether the page has anything to show; one that has not is passed over as if the user went forward.
  virtual bool Actual() { return true; }
  // The page's own acceptance work; raising an Error keeps the page open with the message shown.
  virtual void Next() {}
  // Next, then the answer Forward; a failure of Next is shown and the page stays.
  void Accept();
  void Cancel();
  void Answer(TtlDirection direction) { FDone = direction; }
  TtlDirection Done() const { return FDone; }
  // Waits on the calling thread (the main thread pumps messages) until the page answers.
  TtlDirection WaitFor();
  // Gives the focus to InitialFocus; the main window calls it whenever the page appears.
  void Arrive();
  // Controls added while the page is shown: the focus moves to the first of them when it is still where
  // the arrival put it for want of one.
  void ControlsAdded();
  // The control a person starts with: the first that takes input (read-only texts and the footer's
  // buttons aside), else the default button, else the page itself.
  virtual HWND InitialFocus();
  // The button Enter presses when no push button has the focus: Next where it is shown, else a button
  // drawn as the default (Finish, Ok, Exit); 0 for none.
  int DefaultId() const;
  // Places every control for the DPI; fonts and pictures are made again.
  virtual void Layout();
  TMainForm& Form() { return FForm; }
  int Dpi() const { return FDpi; }
  HFONT NormalFont() const { return FFont.Get(); }
  HFONT BoldFont() const { return FBold.Get(); }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  virtual void CreateControls() {}
  // The page's background, header and footer; pages with another header paint it over this.
  virtual void Paint(HDC dc);
  HWND TitleLabel() const { return FTitleLabel; }
  HWND InstructionLabel() const { return FInstruction; }
  HWND Button(int id) const { return id == c_NextId ? FNextButton : id == c_CancelId ? FCancel : FBack; }
  // A footer button's width for the page's DPI: the designed 75, or what its text needs.
  int ButtonWidth(HWND button) const;
  // Widens a placed button to ButtonWidth towards its left, taking the room from `neighbour` (the edit
  // beside a Browse button) so that its right edge stays.
  void WidenInto(HWND button, HWND neighbour);
  // A link label on the page's white area: its colour and the hand over it. True when `message` was
  // about `link` and is answered in `result`.
  static bool LinkLabelMessage(HWND link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  TMainForm& FForm;
  int FDpi = 96;
  TFont FFont, FBold, FTitleFont, FLinkFont;

 private:
  void OpenCompanyLink();
  void PlaceButtons();
  std::wstring FClassName, FTitle, FIcon;
  std::wstring FLogTitle;  // the title in English, for the log
  std::wstring FCompanyLink;
  std::atomic<TtlDirection> FDone{TtlDirection::tldNone};
  COLORREF FTitleColor = 0;
  HWND FTitleLabel = nullptr, FInstruction = nullptr, FCompany = nullptr;
  HWND FBack = nullptr, FNextButton = nullptr, FCancel = nullptr;
  HWND FArrivalFocus = nullptr;
  bool FBackShown = false, FNextShown = true;
  std::unique_ptr<TImage> FBanner, FGlyph;
  HBRUSH FFooterBrush = nullptr;
};

}  // namespace ferry::wizard
