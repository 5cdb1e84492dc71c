// The stage dialog of the controller with the real wizard window, for the tests that drive it through its
// windows: three stages (text, check box and feature; list, number, folder and password with an input of
// an unknown kind; two choice cards), played forward with Back possible from the second stage on. At the
// end the variables the inputs wrote go to the file named by -Out, one "Name=Value" line each.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/process_args.h"
#include "foundation/stream.h"
#include "foundation/threads.h"
#include "engine/operation_info.h"
#include "installer/installer.h"
#include "installer/pages.h"
#include "wizard/wizard.h"
#include "walk_main.h"

namespace ferry {
namespace {

struct TStage {
  TStageDesc Desc;
  std::vector<TimControlInfo> Controls;
};

TimControlInfo Input(const wchar_t* id, const wchar_t* type, const wchar_t* caption, const wchar_t* def,
                     const wchar_t* description = L"", const wchar_t* source = L"", int minLen = 0) {
  TimControlInfo info;
  info.ID = id, info.DataType = type, info.Caption = caption, info.Default = def, info.Description = description;
  info.Source = source, info.MinLen = minLen, info.Width = 150, info.DialogType = TtlDialogType::dtInfo;
  return info;
}

std::vector<TStage> Stages() {
  return {
      {{L"Your details", L"Tell us who uses $(Product) and which parts to install.", L""},
       {Input(L"UserName", L"String", L"User name", L"Guest", L"", L"", 3),
        Input(L"Desktop", L"Boolean", L"Create a desktop shortcut", L"False"),
        Input(L"Docs", L"Feature", L"Documentation",
              L"", L"The manuals and samples (about 20 MB). Read them online at https://example.com/docs"),
        Input(L"Tools", L"Feature", L"Command-line tools", L"False", L"Scripts for automated builds.")}},
      {{L"Options", L"Choose the edition and where the service listens.", L"Preparing the options"},
       {Input(L"Edition", L"List", L"Edition", L"Standard", L"", L"Standard;Professional;Enterprise"),
        Input(L"Port", L"Integer", L"Port", L"8080"),
        Input(L"DataFolder", L"Path", L"Data folder", L"C:\\ProgramData\\Demo"),
        Input(L"Dial", L"Slider", L"Volume", L"5"),
        Input(L"Secret", L"Password", L"Service password", L"")}},
      {{L"Setup type", L"Choose how to install $(Product).", L""},
       {Input(L"Typical", L"Select", L"Typical", L"", L"The most common parts, in the default folder."),
        Input(L"Custom", L"Select", L"Custom", L"", L"Choose every part and folder yourself.")}},
  };
}

// The package's pictures: the stage page's icon and the logo as SVG; the banner is missing on purpose
// (the page comes without it, with a log line).
const char c_FeatureIcon[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
  <defs><linearGradient id="box" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#33b8c8"/><stop offset="1" stop-color="#007a8a"/></linearGradient></defs>
  <rect x="6" y="14" width="52" height="44" rx="6" fill="url(#box)"/>
  <path d="M6 24h52" stroke="#ffffff" stroke-width="2" opacity="0.6"/>
  <circle cx="46" cy="42" r="10" fill="#ffffff"/>
  <path d="M41 42l4 4 7-8" fill="none" stroke="#107c10" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M20 14a12 10 0 0 1 24 0" fill="none" stroke="#007a8a" stroke-width="4"/>
</svg>)svg";
const char c_Logo[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">
  <defs><radialGradient id="sea" cx="0.4" cy="0.35" r="0.7">
    <stop offset="0" stop-color="#7fd8e4"/><stop offset="1" stop-color="#00a0b4"/></radialGradient></defs>
  <circle cx="64" cy="64" r="60" fill="url(#sea)"/>
  <path d="M24 76h80l-12 20H36z" fill="#ffffff"/>
  <path d="M60 28v44M60 30l26 36H60z" fill="#ffffff" stroke="#ffffff" stroke-width="3" stroke-linejoin="round"/>
</svg>)svg";

ItlStreamPtr TextStream(const char* text) {
  ItlStreamPtr stream = TtlStream::Create();
  stream->WriteBuf(text, static_cast<int64_t>(strlen(text)));
  stream->SetPos(0);
  return stream;
}

class TWalkInstaller : public TInstaller {
 public:
  TWalkInstaller() {
    FRoot = TOperationInfo::Create(nullptr, nullptr, this);
    FVariables = FRoot;
    FCMDVariables = std::make_shared<TtlVariables>();
    FCMDVariables->LoadFromCommandLine();
    FVariables->SetValue(L"Product", Variant(std::wstring(L"Demo")));
    FVariables->SetValue(L"Title", Variant(std::wstring(L"Demo")));
    FVariables->SetValue(L"CompanySite", Variant(std::wstring(L"https://www.example.com")));
    FVariables->SetValue(L"Dangerous__Operation", Variant(false));
    CreatePlayer();
    FResources[L"featureicon"] = TextStream(c_FeatureIcon);
    FResources[L"logo"] = TextStream(c_Logo);
  }

  int Walk() {
    Wizard()->Create(*this);
    FWizard = Wizard();
    SetMainCaption(FVariables->Expand(L"$(Title) - Installation Wizard"));
    TtlDirection last = TtlDirection::tldForward;
    int hold = static_cast<int>(FCMDVariables->GetValueDef(L"Hold", Variant(0)).ToInt64());
    TtlTasks::WaitFor(
        [&] {
          // The activity view stays up while a screenshot is taken of it.
          if (hold > 0) Sleep(static_cast<DWORD>(hold));
          std::vector<TStage> stages = Stages();
          size_t index = 0;
          while (index < stages.size()) {
            FIndex = index;
            InitStage(stages[index].Desc);
            for (const TimControlInfo& control : stages[index].Controls) AddStageControl(control);
            last = WaitForStage();
            if (last == TtlDirection::tldCancel) break;
            if (last == TtlDirection::tldBack) {
              if (index > 0) --index;
            } else {
              ++index;
            }
          }
        },
        {});
    std::wstring out = FCMDVariables->GetText(L"Out");
    if (!out.empty()) {
      std::wofstream file(std::filesystem::path(out), std::ios::binary);
      for (const wchar_t* name : {L"UserName", L"Desktop", L"Docs", L"Tools", L"Edition", L"Port", L"DataFolder",
                                  L"Dial", L"Secret", L"Typical", L"Custom"})
        file << name << L"=" << FVariables->GetText(name) << L"\n";
    }
    FWizard->Close();
    return last == TtlDirection::tldCancel ? 3 : 0;
  }

  // The pages that frame a run, one after the other, each through the entry the controller uses: the
  // progress pages, the error pages (through OnError), the warnings page with three messages, the finish
  // pages and the reboot page. Pages that wait for nobody stay `hold` milliseconds.
  int Pages() {
    Wizard()->Create(*this);
    FWizard = Wizard();
    SetMainCaption(FVariables->Expand(L"$(Title) - Installation Wizard"));
    int hold = static_cast<int>(FCMDVariables->GetValueDef(L"Hold", Variant(3000)).ToInt64());
    TtlTasks::WaitFor(
        [&] {
          // A page's answer tells the player to go on or stop; an empty run brings it back to rest.
          auto rest = [&] { FPlayer->Start(); };
          auto show = [&](const wchar_t* page) {
            ExecInMainThread([&] { FWizard->OpenPage(page); });
            Sleep(static_cast<DWORD>(hold));
          };
          FPlayer->SetDescription(L"Extracting \"C:\\Program Files (x86)\\Demo\\bin\\Demo.Core.dll\"");
          show(L"TInstallProgressPage");
          OnError(L"Access is denied.", TInstallErrorType::etMinor);
          rest();
          OnError(L"The service \"Demo\" did not start.", TInstallErrorType::etMajor);
          rest();
          FPlayer->AddMessage(L"The file \"C:\\Program Files (x86)\\Demo\\Demo.exe\" is in use: it will be "
                              L"replaced when the computer restarts.", TtlDialogType::dtWarning);
          FPlayer->AddMessage(L"The firewall rule \"Demo\" was not added.", TtlDialogType::dtError);
          FPlayer->AddMessage(L"Documentation is installed in the Start menu.", TtlDialogType::dtInfo);
          FWizard->ExecutePage(L"TWarningsPage");
          FPlayer->SetDescription(L"Removing \"C:\\Program Files (x86)\\Demo\\bin\\Demo.Core.dll\"");
          show(L"TRollBackPage");
          FVariables->SetValue(L"Patching_Str", Variant(std::wstring(L"Installation")));
          TBasePage(L"TInstallFinishPage").Execute();
          TBasePage(L"TRebootFinishPage").Execute();
          rest();
          FWizard->ExecutePage(L"TRebootPage");
          rest();
          OnError(L"The data is corrupted.", TInstallErrorType::etFatal);
        },
        {});
    FWizard->Close();
    return 0;
  }

  // The player's stage history is not played here: from the second stage on the product counts as installed,
  // which offers Back as the history would.
  TSetupInfo InstalledInfo() override {
    TSetupInfo info;
    if (FIndex > 0) info.ID[0] = 1;
    return info;
  }

 private:
  size_t FIndex = 0;
};

}  // namespace
}  // namespace ferry

int main() {
  using namespace ferry;
  return RunWalk<TWalkInstaller>([](TWalkInstaller& walk) { return HasSwitch(L"Pages") ? walk.Pages() : walk.Walk(); });
}
