#pragma once
// The page that packs the installation logs into a zip archive the user chooses and points to support.
#include "wizard/base_page.h"

namespace ferry::wizard {

class TLogsPage : public TBasePage {
 public:
  explicit TLogsPage(TMainForm& form);
  void Next() override;
  void Layout() override;

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void PathChanged();
  void Browse();
  void OpenSupport();
  HWND FSecond = nullptr, FSupport = nullptr, FLabel = nullptr, FPath = nullptr, FBrowse = nullptr, FState = nullptr;
  bool FPageOpened = false;
};

// What is wrong with the archive path, or empty when the logs can be saved there: only the characters
// a file name can never hold are refused, and the drive needs 100 MiB free.
std::wstring LogsPathProblem(const std::wstring& path);

}  // namespace ferry::wizard
