#pragma once
// The controller's view of the wizard window. The window itself is Win32 (src/wizard); the program entry
// installs it, and without one (silent runs, the tests of the flows) every page is passed over and no
// window is made.
#include <memory>
#include <optional>
#include <string>

#include "engine/controller.h"

namespace ferry {

class TInstaller;

class IWizard {
 public:
  virtual ~IWizard() = default;
  // Main thread. Makes the main window and shows it with the activity "Initialization".
  virtual void Create(TInstaller& controller) = 0;
  virtual void SetCaption(const std::wstring& caption) = 0;
  virtual void StartActivity(const std::wstring& message) = 0;
  virtual void StopActivity() = 0;
  virtual void StartFinalization() = 0;
  virtual void Lock(bool locked) = 0;
  // A new stage page (the previous stage page goes); Back is shown when `showBack`.
  virtual void OpenStage(const TStageDesc& stage, bool showBack) = 0;
  // Adds the input's control to the open stage page; an input the page cannot show is logged and left out.
  virtual bool AddStageControl(const TimControlInfo& control) = 0;
  // Any thread: shows the stage page and waits for the user's answer.
  virtual TtlDirection WaitForStage() = 0;
  // The folder picker of path inputs; false when the user cancelled.
  virtual bool SelectFolder(const std::wstring& caption, std::wstring& folder) = 0;
  // Any thread: shows the wizard's page of that class and waits for the user's answer; none when this
  // wizard has no such page (the flow then passes it over).
  virtual std::optional<TtlDirection> ExecutePage(const std::wstring& className) { return std::nullopt; }
  // Main thread. Shows the page of the class the flows name; false when the wizard has no such page (the
  // flow then goes on as if the user went forward).
  virtual bool OpenPage(const std::wstring& pageClass) { return false; }
  // Any thread: waits for the user's answer on the page opened last.
  virtual TtlDirection WaitForPage() { return TtlDirection::tldForward; }
  // Main thread. Goes back to the page shown before the current one (an error page gives way to the
  // progress page it covered).
  virtual void Back() {}
  // Closes the main window for good (the run is over).
  virtual void Close() = 0;
};

// The wizard of this process; none unless the entry installed one.
void InstallWizard(std::shared_ptr<IWizard> wizard);
IWizard* Wizard();

}  // namespace ferry
