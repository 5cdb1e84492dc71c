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

}  // namespace
}  // namespace ferry
