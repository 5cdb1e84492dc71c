// The stage dialog of the scenarios in silent mode: the controls' variables and the features named on
// the command line.
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "installer/installer.h"

namespace ferry {
namespace {

class StageInstaller : public TInstaller {
 public:
  explicit StageInstaller(std::vector<std::wstring> args) {
    args.insert(args.begin(), L"C:\\setup.exe");
    SetProcessArguments(args);
    FRoot = TOperationInfo::Create(nullptr, nullptr);
    FVariables = FRoot;
    FCMDVariables = std::make_shared<TtlVariables>();
    FCMDVariables->LoadFromCommandLine();
  }
  std::wstring Var(const std::wstring& name) { return FVariables->GetText(name); }
};

TimControlInfo Control(const std::wstring& id, const std::wstring& type, const std::wstring& def, bool hidden = false) {
  TimControlInfo info;
  info.ID = id;
  info.DataType = type;
  info.Default = def;
  info.Hidden = hidden;
  return info;
}

TEST(Stages, FeaturesNamedOnTheCommandLineTurnTheOthersOff) {
  StageInstaller installer({L"/SilentInstall", L"-Docs=True"});
  installer.InitStage({L"Components", L"Choose", L""});
  installer.InitStage({L"ignored while a stage is open", L"", L""});
  installer.AddStageControl(Control(L"Main", L"feature", L"True"));
  installer.AddStageControl(Control(L"Manual;Docs", L"Feature", L""));
  installer.AddStageControl(Control(L"Folder", L"Path", L"C:\\Demo", true));
  EXPECT_EQ(installer.WaitForStage(), TtlDirection::tldForward);
  EXPECT_EQ(installer.Var(L"Main"), L"False");
  EXPECT_EQ(installer.Var(L"Manual"), L"True");  // named by its second name
  EXPECT_EQ(installer.Var(L"Folder"), L"C:\\Demo");
  // The stage is closed: waiting again without a new one is an error.
  try {
    installer.WaitForStage();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Stage not initialized.");
  }
}

TEST(Stages, WithoutCommandLineFeaturesEveryFeatureDefaultsToOn) {
  StageInstaller installer({L"/SilentInstall"});
  installer.InitStage({L"Components", L"", L""});
  installer.AddStageControl(Control(L"Main", L"Feature", L""));
  installer.AddStageControl(Control(L"Extra", L"Feature", L"False"));
  installer.WaitForStage();
  EXPECT_EQ(installer.Var(L"Main"), L"True");
  EXPECT_EQ(installer.Var(L"Extra"), L"False");
}

// A silent run is told the stage's answers on the command line, under any of an input's names; inputs
// not named there keep their defaults.
TEST(Stages, CommandLineAnswersReplaceTheDefaults) {
  StageInstaller installer({L"/SilentInstall", L"-Port=8080", L"/Folder=D:\\Data", L"-Secret=pw"});
  installer.InitStage({L"Settings", L"", L""});
  installer.AddStageControl(Control(L"Port;Http", L"Integer", L"80"));
  installer.AddStageControl(Control(L"Dir;Folder", L"Path", L"C:\\Demo"));
  installer.AddStageControl(Control(L"Name", L"String", L"Default name"));
  installer.AddStageControl(Control(L"Secret", L"Password", L""));
  EXPECT_EQ(installer.WaitForStage(), TtlDirection::tldForward);
  EXPECT_EQ(installer.Var(L"Port"), L"8080");
  EXPECT_EQ(installer.Var(L"Dir"), L"D:\\Data");
  EXPECT_EQ(installer.Var(L"Name"), L"Default name");
  EXPECT_EQ(installer.Var(L"Secret"), L"pw");
  EXPECT_EQ(installer.ExitCode(), 0);
}

// An answer that must not be empty and has no value fails a silent run before the installation starts:
// a fatal error, so the exit code is 1.
TEST(Stages, ASilentRunWithoutARequiredAnswerFails) {
  struct Case {
    std::vector<std::wstring> args;
    bool fails;
  } cases[] = {
      {{L"/SilentInstall"}, true},
      {{L"/SilentInstall", L"-Port="}, true},
      {{L"/SilentInstall", L"-Port=8"}, false},
      // Hidden inputs have nobody to answer them, in a wizard either.
      {{L"/SilentInstall", L"-Port=8", L"-Hidden=x"}, false},
  };
  for (const Case& c : cases) {
    StageInstaller installer(c.args);
    installer.InitStage({L"Settings", L"", L""});
    TimControlInfo port = Control(L"Port", L"Integer", L"");
    port.Caption = L"Port number";
    port.MinLen = 1;
    installer.AddStageControl(port);
    TimControlInfo hidden = Control(L"Hidden", L"String", L"", true);
    hidden.MinLen = 5;
    installer.AddStageControl(hidden);
    if (!c.fails) {
      EXPECT_EQ(installer.WaitForStage(), TtlDirection::tldForward);
      EXPECT_EQ(installer.ExitCode(), 0);
      continue;
    }
    EXPECT_THROW(installer.WaitForStage(), CancelError);
    EXPECT_EQ(installer.ExitCode(), 1);
  }
}

}  // namespace
}  // namespace ferry
