// The stage dialog of the scenarios in silent mode: the controls' variables and the features named on
// the command line.
#include <gtest/gtest.h>

#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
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

// A command-line answer meets the rule the wizard holds the same input to, before anything is changed; a
// refused one ends the run (a fatal error: exit code 1) with a message naming the input and the rule.
// What a silent run says on its console.
class ConsoleText : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int) override {}
  void Write(std::wstring_view t) override { text += t; }
  std::wstring text;
};

TEST(Stages, CommandLineAnswersMeetTheRuleOfTheirInput) {
  struct Case {
    const wchar_t* type;
    std::wstring answer;
    bool accepted;
    const wchar_t* rule = L"";
  } cases[] = {
      {L"Integer", L"8080", true},
      {L"Integer", L"-5", true},
      {L"Integer", L"2147483647", true},
      {L"Integer", L"", true},  // left to the input's minimum length
      {L"Integer", L"1 & echo injected> C:\\users\\Public\\x.txt & rem", false, L"in digits is expected"},
      {L"Integer", L"$(DbPass)", false, L"in digits is expected"},
      {L"Integer", L"12a", false, L"in digits is expected"},
      {L"Integer", L" 8", false, L"in digits is expected"},
      {L"Integer", L"2147483648", false, L"from -2147483647 to 2147483647"},
      {L"Integer", L"-", false, L"in digits is expected"},
      {L"List", L"Fast", true},
      {L"List", L"fast", false, L"one of the items \"Fast;Safe\" is expected"},
      {L"List", L"Fast;Safe", false, L"one of the items"},
      {L"Path", L"D:\\Data\\", true},
      {L"Path", L"C:\\a|b", false, L"The specified path is not valid"},
      {L"Path", L"C:\\a:b", false, L"The specified path is not valid"},
      {L"Path", L"C:\\" + std::wstring(260, L'x'), false, L"The specified path is too long"},
      {L"String", L"1 & echo $(DbPass)", true},
      {L"Password", L"$(x) | y", true},
  };
  for (const Case& c : cases) {
    StageInstaller installer({L"/SilentInstall", L"-Answer=" + c.answer, L"-Other=1"});
    installer.InitStage({L"Settings", L"", L""});
    TimControlInfo other = Control(L"Other", L"Integer", L"");
    installer.AddStageControl(other);
    TimControlInfo answer = Control(L"Answer", c.type, L"default");
    answer.Caption = L"The answer";
    answer.Source = L"Fast;Safe";
    installer.AddStageControl(answer);
    std::wstring what = std::wstring(c.type) + L" " + c.answer;
    if (c.accepted) {
      EXPECT_EQ(installer.WaitForStage(), TtlDirection::tldForward) << ToUtf8(what);
      EXPECT_EQ(installer.Var(L"Answer"), c.answer) << ToUtf8(what);
      EXPECT_EQ(installer.ExitCode(), 0) << ToUtf8(what);
      continue;
    }
    auto console = std::make_shared<ConsoleText>();
    auto old = GetConsoleSink();
    SetConsoleSink(console);
    EXPECT_THROW(installer.WaitForStage(), CancelError) << ToUtf8(what);
    SetConsoleSink(old);
    EXPECT_EQ(installer.ExitCode(), 1) << ToUtf8(what);
    EXPECT_NE(console->text.find(L"The answer -Answer for \"The answer\" is refused: "), std::wstring::npos)
        << ToUtf8(console->text);
    EXPECT_NE(console->text.find(c.rule), std::wstring::npos) << ToUtf8(console->text);
    // Nothing of the stage was set: not even the answer that was fine.
    EXPECT_EQ(installer.Var(L"Other"), L"") << ToUtf8(what);
  }
}

// An answer is data: a "$(...)" in it names no variable, whether it came from the command line, was typed
// in the wizard or was restored from the saved configuration. A default of the scenario is a template.
TEST(Stages, AnswersAreTakenLiterally) {
  StageInstaller installer({L"/SilentInstall", L"-Note=$(DbPass) and $$", L"-DbPass=Secret 1"});
  installer.Variables().SetValue(L"Home", Variant(std::wstring(L"C:\\Home")));
  installer.InitStage({L"Settings", L"", L""});
  installer.AddStageControl(Control(L"DbPass", L"Password", L""));
  installer.AddStageControl(Control(L"Note", L"String", L""));
  installer.AddStageControl(Control(L"Folder", L"Path", L"$(Home)\\Data"));
  installer.WaitForStage();
  EXPECT_EQ(installer.Var(L"Note"), L"$(DbPass) and $$");
  EXPECT_EQ(installer.Variables().Expand(L"echo $(Note)"), L"echo $(DbPass) and $$");
  EXPECT_EQ(installer.Var(L"DbPass"), L"Secret 1");
  EXPECT_EQ(installer.Var(L"Folder"), L"C:\\Home\\Data");
  // Kept through the reboot context, which saves the store as it stands.
  ItlStreamPtr saved = TtlStream::Create();
  installer.Variables().Save(*saved);
  saved->SetPos(0);
  TtlVariables restored;
  restored.Load(*saved);
  EXPECT_EQ(restored.GetText(L"Note"), L"$(DbPass) and $$");
}

}  // namespace
}  // namespace ferry
