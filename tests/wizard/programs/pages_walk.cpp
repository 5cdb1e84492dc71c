// The controller's pages outside the installation proper, with the real wizard window, for the tests that
// drive them through their windows and for the screenshots. One page per run (-Page=...):
//   Lock        replaces the file -File while the program -Holder holds it open: the error goes to the
//               controller, whose restart-manager session reports the holder and closes it on request
//               (through the stand-in below: the system's restart manager lists nothing under Wine).
//               Every close request is written to -Out. Exit 0 once the file is replaced, 1 when not.
//   Unknown     the unknown-files page for the paths listed in the file -List (one per line).
//   Logs        the logs page after a failed run.
//   Preconditions  the preconditions card while the program -Holder runs.
// The exit code is 3 when the page was left by Cancel.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/operation_info.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "installer/preconditions.h"
#include "platform/process.h"
#include "platform/restart_manager.h"
#include "wizard/wizard.h"
#include "walk_main.h"

namespace ferry {
namespace {

// The restart manager as Windows answers it for one holder: while the program runs and a file is
// registered, the program holds it; a shut-down request ends the program.
class THolderRestartManager : public platform::IRestartManagerApi {
 public:
  THolderRestartManager(std::wstring holder, std::wstring out) : FHolder(std::move(holder)), FOut(std::move(out)) {}
  bool Available() const override { return true; }
  uint32_t StartSession(uint32_t& session, const std::wstring&) override {
    session = ++FSessions;
    return 0;
  }
  uint32_t RegisterFile(uint32_t, const std::wstring& file) override {
    FFile = file;
    return 0;
  }
  uint32_t GetList(uint32_t, size_t, std::vector<Application>& apps) override {
    apps.clear();
    if (FFile.empty()) return 0;
    platform::UniqueHandle process = platform::GetProcess(FHolder, true);
    if (process) apps.push_back({GetProcessId(static_cast<HANDLE>(process.get())), FHolder});
    return 0;
  }
  uint32_t Shutdown(uint32_t, uint32_t flags) override {
    if (!FOut.empty()) {
      std::wofstream out(std::filesystem::path(FOut), std::ios::app);
      out << L"close request, flags " << flags << L"\n";
    }
    platform::UniqueHandle process = platform::GetProcess(FHolder, true);
    if (process) {
      TerminateProcess(static_cast<HANDLE>(process.get()), 1);
      WaitForSingleObject(static_cast<HANDLE>(process.get()), 5000);
    }
    return 0;
  }
  uint32_t Restart(uint32_t) override { return 0; }
  uint32_t EndSession(uint32_t) override { return 0; }

 private:
  std::wstring FHolder, FOut, FFile;
  std::atomic<uint32_t> FSessions{0};
};

std::wstring ReadText(const std::wstring& file) {
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return FromUtf8(text.str());
}

class TPagesInstaller : public TInstaller {
 public:
  TPagesInstaller() {
    FRoot = TOperationInfo::Create(nullptr, nullptr, this);
    FVariables = FRoot;
    FCMDVariables = std::make_shared<TtlVariables>();
    FCMDVariables->LoadFromCommandLine();
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"Product", L"Demo"}, {L"Title", L"Demo"}, {L"CompanySite", L"https://www.example.com"},
        {L"SupportLink", L"support.example.com"}, {L"SupportLinkDetailed", L""}};
    for (auto [name, value] : values)
      FVariables->SetValue(name, Variant(std::wstring(value)));
    FVariables->SetValue(L"Dangerous__Operation", Variant(false));
    CreatePlayer();
  }

  int Walk() {
    Wizard()->Create(*this);
    FWizard = Wizard();
    SetMainCaption(L"Demo - Installation Wizard");
    std::wstring page = FCMDVariables->GetText(L"Page");
    int code = 0;
    TtlTasks::WaitFor(
        [&] {
          if (SameText(page, L"Lock")) code = ReplaceHeldFile();
          else if (SameText(page, L"Unknown")) code = Show(L"TUnknownFilesPage", ReadText(FCMDVariables->GetText(L"List")));
          else if (SameText(page, L"Logs")) code = Show(L"TLogsPage", L"");
          else if (SameText(page, L"Preconditions")) code = Preconditions();
          else code = 2;
        },
        {});
    FWizard->Close();
    return code;
  }

 private:
  int Show(const std::wstring& pageClass, const std::wstring& unknownFiles) {
    FVariables->SetValue(L"UnknownFiles", Variant(unknownFiles));
    std::optional<TtlDirection> answer = FWizard->ExecutePage(pageClass);
    std::wstring out = FCMDVariables->GetText(L"Out");
    if (!out.empty()) {
      // What the page left for the warnings page.
      std::wofstream file(std::filesystem::path(out), std::ios::app);
      for (const TMessage& message : FPlayer->GetMessages()) file << message.Text << L"\n";
    }
    return answer && *answer == TtlDirection::tldCancel ? 3 : 0;
  }

  int Preconditions() {
    FVariables->SetValue(L"Processes", Variant(FCMDVariables->GetText(L"Holder")));
    try {
      TPreconditionsPage(*this).Execute();
      return 0;
    } catch (const CancelError&) {
      return 3;
    }
  }

  int ReplaceHeldFile() {
    std::wstring file = FCMDVariables->GetText(L"File");
    FRestartManager = std::make_shared<platform::TtlRestartManager>(
        std::make_shared<THolderRestartManager>(FCMDVariables->GetText(L"Holder"), FCMDVariables->GetText(L"Out")));
    FPlayer->Continue();
    for (;;) {
      HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(handle, "replaced", 8, &written, nullptr);
        CloseHandle(handle);
        return 0;
      }
      // As the file operation does: the file is named to the session, and the failure goes to the controller.
      SetResource(file);
      FPlayer->Pause();
      OnError(L"The process cannot access the file \"" + file + L"\" because it is being used by another process.",
              TInstallErrorType::etMinor);
      if (FPlayer->State() == sCancel) return 1;
      if (FPlayer->State() == sPause) return 1;  // no page let the player go on: the error was only shown
    }
  }
};

}  // namespace
}  // namespace ferry

int main() {
  return ferry::RunWalk<ferry::TPagesInstaller>([](ferry::TPagesInstaller& walk) { return walk.Walk(); });
}
