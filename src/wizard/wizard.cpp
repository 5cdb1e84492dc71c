/*
 * Puts the controller's wizard calls into windows: a TWizard owns the one TMainForm and builds
 * each page from the class name a flow gives. MakePage asks the progress, finish, error and reboot
 * kind lookups first, then a fixed factory table, and answers null for a name neither knows. A
 * stage page is opened, filled control by control and then waited on. Other pages are either
 * executed in one call or opened and waited on in two. FStage and FPage point into pages the form
 * owns and are cleared before the form goes.
 */
#include "wizard/wizard.h"

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>

#include "foundation/errors.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/wizard_host.h"
#include "wizard/error_page.h"
#include "wizard/finish_page.h"
#include "wizard/help_page.h"
#include "wizard/install_path_page.h"
#include "wizard/license_page.h"
#include "wizard/lock_page.h"
#include "wizard/logs_page.h"
#include "wizard/notes_page.h"
#include "wizard/password_page.h"
#include "wizard/preconditions_page.h"
#include "wizard/progress_page.h"
#include "wizard/reboot_page.h"
#include "wizard/select_page.h"
#include "wizard/stage_page.h"
#include "wizard/unknown_files_page.h"
#include "wizard/warnings_page.h"
#include "wizard/wizard_form.h"

namespace ferry::wizard {

namespace {

using TPageFactory = std::function<std::unique_ptr<TBasePage>(TMainForm&)>;

// The pages the flows name, by class name.
const std::map<std::wstring, TPageFactory>& PageClasses() {
  // Built once, on the first call, as a function-local static. The keys are the flows' names,
  // which do not always match the classes: "TSelectionPage" makes a TSelectPage and
  // "TInstallPathPage" a TInstallPath.
  static const std::map<std::wstring, TPageFactory> classes = {
      {L"THelpPage", [](TMainForm& form) { return std::make_unique<THelpPage>(form); }},
      {L"TLogsPage", [](TMainForm& form) { return std::make_unique<TLogsPage>(form); }},
      {L"TSelectionPage", [](TMainForm& form) { return std::make_unique<TSelectPage>(form); }},
      {L"TScopePage", [](TMainForm& form) { return std::make_unique<TScopePage>(form); }},
      {L"TLicensePage", [](TMainForm& form) { return std::make_unique<TLicensePage>(form); }},
      {L"TNotesPage", [](TMainForm& form) { return std::make_unique<TNotesPage>(form); }},
      {L"TInstallPathPage", [](TMainForm& form) { return std::make_unique<TInstallPath>(form); }},
      {L"TPasswordPage", [](TMainForm& form) { return std::make_unique<TPasswordPage>(form); }},
      {L"TPreconditionsPage", [](TMainForm& form) { return std::make_unique<TPreconditionsPage>(form); }},
      {L"TLockPage", [](TMainForm& form) { return std::make_unique<TLockPage>(form); }},
      {L"TUnknownFilesPage", [](TMainForm& form) { return std::make_unique<TUnknownFilesPage>(form); }},
      {L"TWarningsPage", [](TMainForm& form) { return std::make_unique<TWarningsPage>(form); }},
  };
  return classes;
}

// The page of a class the flows name; null when this wizard has no such page.
std::unique_ptr<TBasePage> MakePage(TMainForm& form, const std::wstring& className) {
  // The kind lookups run before the table, so a name known to both gets the kind's page.
  if (const TProgressKind* kind = FindProgressKind(className)) return std::make_unique<TProgressPage>(form, *kind);
  if (const TFinishKind* kind = FindFinishKind(className)) return std::make_unique<TFinishPage>(form, *kind);
  if (const TErrorKind* kind = FindErrorKind(className)) return std::make_unique<TErrorPage>(form, *kind);
  if (const TRebootKind* kind = FindRebootKind(className)) return std::make_unique<TRebootPage>(form, *kind);
  auto factory = PageClasses().find(className);
  return factory == PageClasses().end() ? nullptr : factory->second(form);
}

// Every call but WaitForStage comes on the main thread (the controller marshals them).
class TWizard : public IWizard {
 public:
  // Registers the control classes the pages use (standard, up-down, link, progress) before the
  // form makes its first children. TMainForm::Create throws Error when the main window cannot be
  // made.
  void Create(TInstaller& controller) override {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_LINK_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    FForm = std::make_unique<TMainForm>(controller);
    FForm->Create();
  }
  void SetCaption(const std::wstring& caption) override {
    if (FForm) SetWindowTextW(FForm->Handle(), caption.c_str());
  }
  void StartActivity(const std::wstring& message) override {
    if (FForm) FForm->StartActivity(message);
  }
  void StopActivity() override {
    if (FForm) FForm->StopActivity();
  }
  void StartFinalization() override {
    if (FForm) FForm->StartFinalization();
  }
  void Lock(bool locked) override {
    if (FForm) FForm->Lock(locked);
  }
  // With stopActivity false the activity view stays over the new page until StopActivity. An empty
  // caption keeps the page's own title.
  void OpenStage(const TStageDesc& stage, bool showBack) override {
    if (!FForm) return;
    auto page = std::make_unique<TStagePage>(*FForm);
    page->Create();
    if (!stage.Caption.empty()) page->SetTitle(stage.Caption);
    page->SetInstruction(stage.Description);
    page->ShowBack(showBack);
    FStage = page.get();
    FForm->ShowPage(std::move(page), false);
  }
  // False when no stage is open. False also when the control cannot be made, with the reason
  // logged.
  bool AddStageControl(const TimControlInfo& control) override {
    if (!FStage) return false;
    try {
      FStage->CreateControl(control);
      return true;
    } catch (const Error& e) {
      // The page still comes, without the control it cannot show.
      FForm->Log(e.Message());
      return false;
    }
  }
  // FStage is read once into a local. A missing stage counts as Forward. FStage is cleared only
  // after the wait returns, so controls can be added until then.
  TtlDirection WaitForStage() override {
    TStagePage* page = FStage;
    if (!page) return TtlDirection::tldForward;
    TtlDirection result = page->WaitFor();
    FStage = nullptr;
    return result;
  }
  // The page is made on the main thread; `made` and `page` are read after ExecInMainThread
  // returns, and the wait runs on the calling thread. An unknown class gives no value. A page made
  // but not Actual gives Forward, with "Next" logged and the page object released without being
  // shown.
  std::optional<TtlDirection> ExecutePage(const std::wstring& className) override {
    TBasePage* page = nullptr;
    bool made = false;
    ExecInMainThread([&] {
      if (!FForm) return;
      auto created = MakePage(*FForm, className);
      if (!created) return;
      made = true;
      created->Create();
      // A page with nothing to show is accepted without being shown.
      if (!created->Actual()) {
        FForm->Log(className + L": Next");
        return;
      }
      page = created.get();
      FForm->ShowPage(std::move(created), true);
    });
    if (!made) return std::nullopt;
    if (!page) return TtlDirection::tldForward;
    return page->WaitFor();
  }
  bool SelectFolder(const std::wstring& caption, std::wstring& folder) override {
    return PickFolder(FForm ? FForm->Handle() : nullptr, caption, folder);
  }
  // Unlike ExecutePage, Actual is asked before Create. A page with nothing to show is dropped,
  // with false and no log line.
  bool OpenPage(const std::wstring& pageClass) override {
    if (!FForm) return false;
    std::unique_ptr<TBasePage> page = MakePage(*FForm, pageClass);
    if (!page || !page->Actual()) return false;
    page->Create();
    FPage = page.get();
    FForm->ShowPage(std::move(page), true);
    return true;
  }
  // FPage is not cleared after the wait, so a second call waits on the same page again. With no
  // page opened the answer is Forward.
  TtlDirection WaitForPage() override {
    TBasePage* page = FPage;
    return page ? page->WaitFor() : TtlDirection::tldForward;
  }
  void Back() override {
    if (FForm) FForm->Back();
  }
  // The raw pointers are cleared first, since the pages they name die with the form.
  void Close() override {
    FStage = nullptr;
    FPage = nullptr;
    FForm.reset();
  }

 private:
  std::unique_ptr<TMainForm> FForm;
  TStagePage* FStage = nullptr;
  TBasePage* FPage = nullptr;
};

}  // namespace

// The controller receives the wizard as a shared object.
void InstallWizard() { ferry::InstallWizard(std::make_shared<TWizard>()); }

}  // namespace ferry::wizard
