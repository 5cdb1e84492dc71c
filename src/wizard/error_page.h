#pragma once
// The pages an error brings up while the player waits for the answer: the minor error (retry, by itself
// after a count-down), the major error (repair) and the fatal error (exit). Each shows the failed
// operation and the error, offers a reboot before going on, and copies the report to the clipboard.
#include <string>

#include "engine/controller.h"
#include "wizard/stage_page.h"

namespace ferry::wizard {

// The report's control: the UI tests read the report from it.
constexpr int c_ErrorReportId = 210;

struct TErrorKind {
  const wchar_t* ClassName;
  const wchar_t* Title;
  const wchar_t* Instruction;
  const wchar_t* RebootCaption;
  const wchar_t* NextText;
  TInstallErrorType Type;
};

class TErrorPage : public TStagePage {
 public:
  TErrorPage(TMainForm& form, const TErrorKind& kind);
  ~TErrorPage() override;
  void Layout() override;
  // Retry or repair, after a reboot when the box is checked.
  void Next() override;
  std::wstring Report() const { return FReport; }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void CreateControls() override;

 private:
  void DoNext(bool withReboot);
  void Tick();
  void OnCancel();
  TErrorKind FKind;
  std::wstring FReport;
  HWND FError = nullptr;
  int FTimeToRetry = 0;
  bool FTimerRunning = false;
};

// The error page of a class name; null when the name is none of them.
const TErrorKind* FindErrorKind(const std::wstring& className);

}  // namespace ferry::wizard
