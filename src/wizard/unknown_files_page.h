#pragma once
// The page after an uninstallation that lists the files the product did not install but left in its
// folder, by folder, and deletes them when the user asks.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "wizard/base_page.h"

namespace ferry::wizard {

class TUnknownFilesPage : public TBasePage {
 public:
  explicit TUnknownFilesPage(TMainForm& form);
  ~TUnknownFilesPage() override;
  // Shown only when there is something to list.
  bool Actual() override;
  // Deletes the files when the box is checked; failures become a warning of the run.
  void Next() override;
  void Layout() override;
  // The full path of a file row, the folder of a folder row; empty without a selection.
  std::wstring GetSelectedNodeText() const;

 protected:
  void CreateControls() override;
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  // The image of the file's or folder's icon; -1 without one. Icons are shared by extension, but every
  // program has its own.
  int AddIcon(const std::wstring& path);
  void ShowMenu(POINT at);
  void CopyToClipboard(const std::wstring& text);
  void ShowInExplorer();
  HWND FFiles = nullptr, FDeleteFiles = nullptr;
  HIMAGELIST FFileIcons = nullptr;
  std::map<std::wstring, int> FIconsDictionary;
  // Full paths of the file rows; a file row's item data is its index here plus one (0: a folder row).
  std::vector<std::wstring> FPaths;
  int FRows = 0;
};

// Whether icons of this extension may be shared: every program (".exe") has an icon of its own.
bool CanCacheExtension(const std::wstring& extension);

}  // namespace ferry::wizard
