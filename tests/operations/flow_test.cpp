// The operations that shape a run: loops, groups with their own undo switch and retry policy, stages
// with their inputs, errors and warnings, undo records given as text.
#include <deque>

#include "engine/reboot_entry.h"
#include "operations/flow_services.h"
#include "operations/input.h"
#include "operations_test_support.h"

namespace ferry::test {
namespace {

using Tags = std::vector<std::wstring>;

// Records the stages and controls the player hands on, and answers each stage from a queue (forward
// when it is empty).
class TStageController : public TFakeController {
 public:
  // Holds the caption of each InitStage call in call order, so a stage that is played again after
  // Back appears once more.
  std::vector<std::wstring> Stages;
  std::vector<TimControlInfo> Controls;
  // WaitForStage takes answers from the front of this queue; once it is empty, every later stage
  // goes forward.
  std::deque<TtlDirection> Answers;
  void InitStage(const TStageDesc& stage) override { Stages.push_back(stage.Caption); }
  void AddStageControl(const TimControlInfo& control) override { Controls.push_back(control); }
  TtlDirection WaitForStage() override {
    if (Answers.empty()) return TtlDirection::tldForward;
    TtlDirection answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

// Records the type and text of each dialog and each logged line; Dialog ignores its caption and
// flag and always returns 6.
class TCapturedFlow : public IimFlowServices {
 public:
  std::vector<std::pair<TtlDialogType, std::wstring>> Dialogs;
  std::vector<std::wstring> Lines;
  int Dialog(TtlDialogType type, const std::wstring&, const std::wstring& text, bool) override {
    Dialogs.emplace_back(type, text);
    return 6;
  }
  void Log(const std::wstring& text) override { Lines.push_back(text); }
};

// Each test gets the real kinds plus the two test operation classes, a journal reset to empty and
// the captured flow services; TearDown removes the services before releasing the operations.
class Flow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRealKinds();
    RegisterOperations({OperationClass<TTestRec>(L"TTestRec"), OperationClass<TTestUndo>(L"TTestUndo")});
    // The journal outlives a single test, so records and planned failures left by an earlier test
    // are cleared here.
    Journal().Reset();
    SetFlowServices(flow);
  }
  void TearDown() override {
    SetFlowServices(nullptr);
    ReleaseOperations();
  }

  // Compiles and plays the text forward into a fresh undo stream; answers the final state.
  TState Run(const std::wstring& text) {
    // Each call makes a new undo stream, so UndoTags(undo) sees only the last run; tests that call
    // Run in a loop rely on this.
    undo = TtlStream::Create();
    // A build error thrown by Compile leaves Run through this line, before any player exists.
    ItlStreamPtr data = Compile(text, root);
    TScenarioPlayer player(root, &controller);
    controller.Player = &player;
    player.Init(data, undo, true);
    TState state = player.Start();
    // Read while the player still exists, since it ends with this call.
    history = player.StagesHistoryCount();
    return state;
  }
  // Keeps only the message of each error the controller recorded.
  std::vector<std::wstring> Errors() {
    std::vector<std::wstring> errors;
    for (auto& e : controller.Errors) errors.push_back(e.first);
    return errors;
  }
  std::wstring Var(const std::wstring& name) { return root->GetValueDef(name, Variant(L"<none>"), false).ToString(); }

  // Shared by every Run in one test, so variables set by a run are still there for the next.
  std::shared_ptr<TOperationInfo> root = NewRoot();
  TStageController controller;
  std::shared_ptr<TCapturedFlow> flow = std::make_shared<TCapturedFlow>();
  ItlStreamPtr undo;
  int history = 0;
};

TEST_F(Flow, ListRunsItsChildrenOncePerItemOfEveryList) {
  // "|" separates the lists and ";" the items, which are trimmed: the first list gives a, b and c
  // and the second gives x and y; the first list sets the number of passes.
  EXPECT_EQ(Run(L"List: {Source: \" a ; b ;c|x;y\"  TestUndo: {Tag: \"$(it)/$(it#1)\"}}"), sWork);
  // A later list shorter than the first has nothing at the third item.
  EXPECT_EQ(Journal().Take(), (Tags{L"undo:a/x", L"undo:b/y", L"undo:c/"}));
  // The loop variables keep their last values.
  EXPECT_EQ(Var(L"it"), L"c");
  // The last pass had no item from the second list.
  EXPECT_EQ(Var(L"it#1"), L"");
}

TEST_F(Flow, ListItemsAreExpandedAndTheDividerIsTheProjects) {
  root->SetValue(L"Names", Variant(L"one,$(Other)"));
  root->SetValue(L"Other", Variant(L"two"));
  // Names expands to "one,$(Other)" and then to "one,two"; the Divider "," replaces the ";" used
  // when none is given.
  EXPECT_EQ(Run(L"List: {Source: \"$(Names)\" Divider: \",\" TestUndo: {Tag: \"$(it)\"}}"), sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"undo:one", L"undo:two"}));
}

TEST_F(Flow, ListsWithNothingToRunAndAMissingList) {
  // An empty source, one of blanks and a lone "|" give no items, and the loop still ends in sWork.
  for (const wchar_t* source : {L"", L"  ", L"|"}) {
    Journal().Reset();
    EXPECT_EQ(Run(std::wstring(L"List: {Source: \"") + source + L"\" TestRec: {Tag: x}}"), sWork) << source;
    EXPECT_TRUE(Journal().Take().empty()) << source;
  }
  // An undefined variable in Source is reported as an error and no child plays; the run's state is
  // not checked.
  Run(L"List: {Source: \"$(NoSuchList)\" TestRec: {Tag: x}}");
  EXPECT_EQ(Errors(), (Tags{L"\"NoSuchList\" not defined."}));
  EXPECT_TRUE(Journal().Take().empty());
}

TEST_F(Flow, ScenarioWithoutUndoLeavesNoUndoRecordsInsideNestedScenariosToo) {
  // The inner scenario has no EnableUndo of its own and still records nothing, while b, c and d
  // all play.
  EXPECT_EQ(Run(L"TestRec: {Tag: a}"
                L"Scenario: {Description: \"Quiet part\" EnableUndo: \"False\""
                L"  TestRec: {Tag: b}"
                L"  Scenario: {Description: \"Inner\" TestRec: {Tag: c}}"
                L"  TestRec: {Tag: d}}"
                L"TestRec: {Tag: e}"),
            sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"a", L"b", L"c", L"d", L"e"}));
  EXPECT_EQ(UndoTags(undo), (Tags{L"a", L"e"}));
  // Undo recording and the description are back once the scenario is over.
  EXPECT_EQ(Var(L"EnableUndo"), L"True");
  EXPECT_EQ(Var(L"Description"), L"");
}

TEST_F(Flow, ScenarioRestoresItsVariablesWhenAChildFails) {
  // b fails once; with no retry around it, the run stops there, so neither c nor d plays and the
  // failed b leaves no journal record.
  Journal().Failures[L"b"] = 1;
  Run(L"Scenario: {EnableUndo: \"False\"  TestRec: {Tag: b}  TestRec: {Tag: c}}  TestRec: {Tag: d}");
  EXPECT_EQ(Errors(), (Tags{L"failure of b"}));
  EXPECT_TRUE(Journal().Take().empty());
  // EnableUndo comes back to True even though the scenario ended with a failure.
  EXPECT_EQ(Var(L"EnableUndo"), L"True");
}

TEST_F(Flow, DeeplyNestedScenariosPlayOrFailClearly) {
  // Wraps one TestRec in the given number of Scenario levels; 150 levels still play and 400 do not
  // build.
  auto nest = [](int levels) {
    std::wstring text = L"TestRec: {Tag: deep}";
    for (int i = 0; i < levels; ++i) text = L"Scenario: {" + text + L"}";
    return text;
  };
  EXPECT_EQ(Run(nest(150)), sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"deep"}));
  // The depth error is thrown while building, so Compile is called without playing anything.
  try {
    Compile(nest(400), root);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // Each level of the text names its line before the reason.
    EXPECT_TRUE(HasSuffix(e.Message(), L"JSON(1): Too many nested levels.")) << ToUtf8(e.Message().substr(0, 80));
  }
}

TEST_F(Flow, RetryThatFailsTwiceThenSucceedsKeepsOneUndoRecord) {
  // x fails twice and succeeds on the third of three attempts; the failed attempts leave no undo
  // record, and "Attempt number " is logged once for each of the two retries.
  Journal().Failures[L"x"] = 2;
  EXPECT_EQ(Run(L"Retry: {Count: \"3\" DelayBetweenTries: \"0\"  TestRec: {Tag: x}}  TestRec: {Tag: after}"), sWork);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Journal().Take(), (Tags{L"x", L"after"}));
  EXPECT_EQ(UndoTags(undo), (Tags{L"x", L"after"}));
  EXPECT_EQ(flow->Lines, (Tags{L"Try the following operation(s) 3 times with the 0-millisecond interval."}));
  EXPECT_EQ(controller.CountLines(L"Attempt number "), 2);
  // Outside any retry policy the count reads 1 again.
  EXPECT_EQ(Var(L"_Var_RetryCount"), L"1");
}

TEST_F(Flow, RetryPoliciesNestAndComeBackAfterAFailure) {
  // The inner retry ends before the outer one's last child: that child still has three attempts.
  Journal().Failures[L"y"] = 2;
  // x runs inside the inner policy of 2 tries; y fails twice and succeeds on the outer policy's
  // third try.
  EXPECT_EQ(Run(L"Retry: {Count: \"3\" DelayBetweenTries: \"0\""
                L"  Retry: {Count: \"2\" DelayBetweenTries: \"0\" TestRec: {Tag: x}}"
                L"  TestRec: {Tag: y}}"),
            sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"x", L"y"}));

  Journal().Reset();
  // z fails on both of its 2 tries, so the error reaches the run, and the policy's count and delay
  // still return to 1 and 0.
  Journal().Failures[L"z"] = 5;
  Run(L"Retry: {Count: \"2\" DelayBetweenTries: \"0\"  TestRec: {Tag: z}}");
  EXPECT_EQ(Errors(), (Tags{L"failure of z"}));
  EXPECT_EQ(Var(L"_Var_RetryCount"), L"1");
  EXPECT_EQ(Var(L"_Var_RetryDelay"), L"0");
}

TEST_F(Flow, RetryGoesOnAfterALoggedOrWarnedFailure) {
  struct Case {
    const wchar_t* afterFail;
    bool warned;
  } cases[] = {{L"Message", false}, {L"Warning", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afterFail);
    Journal().Reset();
    // The controller outlives each pass, so its log is cleared for Logged to see only this pass.
    controller.Lines.clear();
    // x fails on every attempt (10 failures against 2 tries), so only ActionAfterFail lets "after"
    // play.
    Journal().Failures[L"x"] = 10;
    EXPECT_EQ(Run(std::wstring(L"Retry: {Count: \"2\" DelayBetweenTries: \"0\" ActionAfterFail: \"") + c.afterFail +
                  L"\"  TestRec: {Tag: x}}  TestRec: {Tag: after}"),
              sWork);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Journal().Take(), (Tags{L"after"}));
    EXPECT_EQ(controller.Logged(L"Warning : Exception occurred: failure of x"), c.warned);
    EXPECT_EQ(Var(L"_Var_AfterFail"), L"");
  }
}

TEST_F(Flow, ThrowErrorStopsTheRunWhereverItStands) {
  // Silent keeps the controller from asking anything, so only the thrown error decides the state.
  controller.Silent = true;
  for (const wchar_t* text :
       {L"TestRec: {Tag: a} Throw: {Caption: \"Stop here\"} TestRec: {Tag: b}",
        L"TestRec: {Tag: a} Scenario: {List: {Source: \"1;2\" Retry: {Count: \"2\" DelayBetweenTries: \"0\""
        L"  Throw: {Action: \"error\" Caption: \"Stop here\"}}}} TestRec: {Tag: b}"}) {
    SCOPED_TRACE(text);
    Journal().Reset();
    // The controller is shared across passes, so its errors are cleared for each text.
    controller.Errors.clear();
    EXPECT_EQ(Run(text), sCancel);
    EXPECT_EQ(Errors(), (Tags{L"Stop here"}));
    EXPECT_EQ(Journal().Take(), (Tags{L"a"}));
    // What ran before the error can be rolled back.
    EXPECT_EQ(UndoTags(undo), (Tags{L"a"}));
  }
}

TEST_F(Flow, ThrowWarningsAndMessages) {
  struct Case {
    const wchar_t* action;
    bool silent;
    TtlDialogType type;
    TState state;
  } cases[] = {
      {L"Warning", true, TtlDialogType::dtWarning, sWork},
      // With nobody to change the answers, a warning does not go back; with a wizard and no earlier
      // stage it leaves the stages backwards.
      {L"Warning", false, TtlDialogType::dtWarning, sSkip},
      {L"SoftWarning", false, TtlDialogType::dtWarning, sWork},
      {L"Message", false, TtlDialogType::dtInfo, sWork},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.action) + (c.silent ? L" silent" : L""));
    Journal().Reset();
    flow->Dialogs.clear();
    controller.Silent = c.silent;
    // The caption is expanded before the dialog shows it, so "$(Product)" arrives as "Demo".
    root->SetValue(L"Product", Variant(L"Demo"));
    EXPECT_EQ(Run(std::wstring(L"Throw: {Action: \"") + c.action + L"\" Caption: \"Look at $(Product)\"} TestRec: {Tag: b}"),
              c.state);
    // Each Throw shows exactly one dialog, and in every case b still plays with no error.
    ASSERT_EQ(flow->Dialogs.size(), 1u);
    EXPECT_EQ(flow->Dialogs[0].first, c.type);
    EXPECT_EQ(flow->Dialogs[0].second, L"Look at Demo");
    EXPECT_EQ(Journal().Take(), (Tags{L"b"}));
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(Flow, FeatureExpressionsSkipAContainerWithItsChildren) {
  // Docs is False and Main is True: the first scenario is skipped with its list, while
  // "Main;!Docs" holds and lets the second one play.
  root->SetValue(L"Docs", Variant(L"False"));
  root->SetValue(L"Main", Variant(L"True"));
  EXPECT_EQ(Run(L"Scenario: {Feature: \"Docs\" TestRec: {Tag: docs} List: {Source: \"1;2\" TestRec: {Tag: item}}}"
                L"Scenario: {Feature: \"Main;!Docs\" TestRec: {Tag: main} TestRec: {Tag: \"maindocs\" Feature: Docs}}"
                L"TestRec: {Tag: always}"),
            sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"main", L"always"}));
}

TEST_F(Flow, StagesCollectTheirInputsAndGoBack) {
  // Every stage is answered, also one without visible inputs. Back on C goes to B: the stage of hidden
  // inputs in between is never on the history.
  controller.Answers = {TtlDirection::tldForward, TtlDirection::tldForward, TtlDirection::tldForward,
                        TtlDirection::tldBack};
  root->SetValue(L"Major", Variant(L"7"));
  EXPECT_EQ(Run(L"Stage: {Caption: \"A\" Input: {ID: a}}"
                L"Stage: {Caption: \"Hidden\" Input: {ID: \"h\" Hidden: True}}"
                L"Stage: {Caption: \"B\" Input: {ID: \"b;bee\" Caption: \"Bee\" Type: \"integer\" Default: \"$(Major)\""
                L"  MinLen: \"2\" LabelWidth: \"150\" Description: \"About b\" Source: \"1;2\" Incompatible: a}}"
                L"Stage: {Caption: \"C\" WaitMessage: \"Wait...\" Input: {ID: c}}"
                L"TestRec: {Tag: after}"),
            sWork);
  EXPECT_EQ(controller.Stages, (Tags{L"A", L"Hidden", L"B", L"C", L"B", L"C"}));
  EXPECT_EQ(Journal().Take(), (Tags{L"after"}));
  EXPECT_EQ(history, 3);  // A, B, C
  ASSERT_EQ(controller.Controls.size(), 6u);
  // Index 2 is B's input in its first play: A and Hidden came before it.
  const TimControlInfo& b = controller.Controls[2];
  EXPECT_EQ(b.ID, L"b;bee");
  EXPECT_EQ(b.Caption, L"Bee");
  EXPECT_EQ(b.DataType, L"integer");
  EXPECT_EQ(b.Description, L"About b");
  EXPECT_EQ(b.Default, L"7");  // expanded when the stage plays
  EXPECT_EQ(b.Source, L"1;2");
  EXPECT_EQ(b.Incompatible, L"a");
  EXPECT_EQ(b.MinLen, 2);
  EXPECT_EQ(b.Width, 150);
  EXPECT_EQ(b.DialogType, TtlDialogType::dtInfo);
  EXPECT_TRUE(b.CmdValue.empty() && b.Feature.empty());
  const TimControlInfo& a = controller.Controls[0];
  EXPECT_EQ(a.Caption, L"a");  // the ID stands in for a missing caption
  EXPECT_EQ(a.DataType, L"String");
  EXPECT_EQ(a.Width, 100);
  EXPECT_FALSE(a.Hidden);
  EXPECT_TRUE(controller.Controls[1].Hidden);
}

// Empty takes the forward answer and First takes Back; the history ends at 0, so Back on First
// leaves the stages and the run answers sSkip.
TEST_F(Flow, StagesWithoutInputsPassAndBackOnTheFirstStageLeavesThem) {
  controller.Answers = {TtlDirection::tldForward, TtlDirection::tldBack};
  EXPECT_EQ(Run(L"Stage: {Caption: Empty} Stage: {Caption: \"First\" Input: {ID: a}} TestRec: {Tag: after}"), sSkip);
  EXPECT_EQ(controller.Stages, (Tags{L"Empty", L"First"}));
  EXPECT_EQ(history, 0);
}

TEST_F(Flow, CancelInAStageStopsTheRun) {
  controller.Answers = {TtlDirection::tldCancel};
  // A stage without a Caption is shown with the default caption checked below, and Cancel there
  // ends the run before "after".
  EXPECT_EQ(Run(L"Stage: {Input: {ID: a}} TestRec: {Tag: after}"), sCancel);
  EXPECT_TRUE(Journal().Take().empty());
  EXPECT_EQ(controller.Stages, (Tags{L"Choose the optional features"}));
}

TEST_F(Flow, InputsWriteTheCommandLineHelp) {
  // A Help value set before the build stays at the head of the text the inputs write.
  root->SetValue(L"Help", Variant(L"Own help text"));
  std::wstring longText;
  for (int i = 0; i < 20; ++i) longText += L"word" + std::to_wstring(i % 10) + L"xxxx ";  // 200 characters
  // Only Compile is called: the help text is written while building. Quiet's empty HelpDesc leaves
  // it out of the help, and the Feature input's description loses its final period.
  Compile(L"Input: {ID: \"A;B\"}"
          L"Input: {ID: \"Docs\" Type: \"Feature\" Description: \"Documentation.\"}"
          L"Input: {ID: \"Quiet\" HelpDesc: \"\"}"
          L"Input: {ID: \"Port\" HelpDesc: \"" + TrimRight(longText, L" ") + L"\"}",
          root);
  const std::wstring six = L"      ";
  // The 200 characters are ten-character words, so each 90-character line ends right after a space
  // and keeps it; only the last line is trimmed.
  EXPECT_EQ(Var(L"Help"), L"Own help text\r\n\r\n"
                          L"  -A or -B\r\n\r\n\r\n"  // an empty description line
                          L"  -Docs\r\n" + six + L"Enabling or disabling feature \"Documentation\"\r\n\r\n"
                          L"  -Port\r\n" + six + longText.substr(0, 90) + L"\r\n" + six + longText.substr(90, 90) +
                          L"\r\n" + six + TrimRight(longText.substr(180), L" "));
}

TEST(FormatDescription, BreaksAtSpacesAndCutsLongWords) {
  struct Case {
    const wchar_t* text;
    size_t width;
    const wchar_t* result;
  } cases[] = {
      {L"", 10, L""},
      {L"short", 10, L"> short"},
      {L"one two three", 8, L"> one two \r\n> three"},
      {L"line\r\nbreak", 20, L"> line break"},
      {L"abcdefghijkl mno", 5, L"> abcde\r\n> fghij\r\n> kl \r\n> mno"},
      {L"ends in blanks   ", 40, L"> ends in blanks"},
  };
  // "one two " fills width 8 exactly, so "three" goes to the next line; a word longer than the
  // width is cut into pieces of the width; a line break in the text becomes a space, trailing
  // blanks are dropped, and empty text gets no prefix.
  for (const Case& c : cases) EXPECT_EQ(FormatDescription(L"> ", c.text, c.width), c.result) << c.text;
}

TEST_F(Flow, DiagnosticsAddsTheUndoRecordItIsGiven) {
  // The Parameters text is built into an undo record and added to the undo stream; the description
  // is logged.
  EXPECT_EQ(Run(L"Diagnostics: {Description: \"check\" Parameters: \"TestUndo: {Tag: d}\"}"), sWork);
  EXPECT_EQ(UndoTags(undo), (Tags{L"d"}));
  EXPECT_TRUE(controller.Logged(L"   >>Diagnostics operation: check"));
}

TEST_F(Flow, ExternalPlaysNothing) {
  // External writes no journal entry and no undo record of its own, so only "after" appears.
  EXPECT_EQ(Run(L"External: {Name: \"Site\" URL: \"https://example.com\"} TestRec: {Tag: after}"), sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"after"}));
  EXPECT_TRUE(UndoTags(undo) == (Tags{L"after"}));
}

// A reboot in the middle of a loop inside a group inside a retry policy: the continued run plays the
// rest of the loop's items, with the group's and the policy's variables, then what follows them.
TEST_F(Flow, RebootInsideContainersContinuesInsideThem) {
  std::vector<std::wstring> entries;
  // The reboot writes its command line to the registry; this writer keeps each value instead.
  SetRegistryStrWriter([&](const std::wstring&, const std::wstring&, const std::wstring& value) {
    entries.push_back(value);
  });
  root->SetValue(L"LogPath", Variant(L"C:\\Logs"));
  root->SetValue(L"ProductID", Variant(L"{ID}"));
  root->SetValue(L"SetupFile", Variant(L"C:\\Setup.exe"));
  // Only Now2 is True, so only the second item's reboot fires.
  root->SetValue(L"Now2", Variant(L"True"));
  ItlStreamPtr data = Compile(L"TestRec: {Tag: a}"
                              L"Retry: {Count: \"3\" DelayBetweenTries: \"0\""
                              L"  Scenario: {EnableUndo: \"False\""
                              L"    List: {Source: \"1;2;3\""
                              L"      TestUndo: {Tag: \"before $(it)\"}"
                              L"      Reboot: {Feature: \"Now$(it)\"}"
                              L"      TestUndo: {Tag: \"after $(it) $(_Var_RetryCount) $(EnableUndo)\"}}}"
                              L"  TestRec: {Tag: retried}}"
                              L"TestRec: {Tag: z}",
                              root);
  undo = TtlStream::Create();
  {
    TScenarioPlayer player(root, &controller);
    controller.Player = &player;
    player.Init(data, undo, true);
    // The reboot ends the first run with sCancel; the undo records show a retry count of 3 and
    // undo switched off inside the group.
    EXPECT_EQ(player.Start(), sCancel);
  }
  EXPECT_EQ(Journal().Take(), (Tags{L"a", L"undo:before 1", L"undo:after 1 3 False", L"undo:before 2"}));
  ASSERT_EQ(entries.size(), 1u);
  std::wstring in, at;
  // The entry holds " -ContinueIn=" and the container path, then " -Continue=" and the data
  // position; the second split takes them apart.
  ASSERT_TRUE(Split(entries[0], L" -ContinueIn=", in, at)) << ToUtf8(entries[0]);
  ASSERT_TRUE(Split(std::wstring(in = at), L" -Continue=", in, at));
  std::vector<TContainerPass> path = ParseContainerPath(in);
  ASSERT_EQ(path.size(), 3u);  // the retry, the group, the loop in its second pass
  // The passes add up to 1 and the loop's is 1, so the retry and the group are both in their first
  // pass.
  EXPECT_EQ(path[0].Pass + path[1].Pass + path[2].Pass, 1);
  EXPECT_EQ(path[2].Pass, 1);
  EXPECT_EQ(ContainerPathText(path), in);

  // The next run, as the controller starts it: the data placed at the outermost container.
  Journal().Reset();
  // retried fails once and succeeds on its second try, so the resumed retry policy still applies.
  Journal().Failures[L"retried"] = 1;
  root->SetValue(L"Now2", Variant(L"False"));
  // These hold what a fresh run would have; the resumed containers must set their own values
  // again, as "after 2 3 False" shows.
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  root->SetValue(L"EnableUndo", Variant(true));
  {
    TScenarioPlayer player(root, &controller);
    controller.Player = &player;
    // The data starts at the outermost container's head, and the undo stream is appended to, so a
    // from the first run stays.
    data->SetPos(path[0].Head);
    undo->SetPos(undo->Get_Size());
    player.Init(data, undo, true);
    player.ResumeInside(path, ToInt64(at));
    EXPECT_EQ(player.Start(), sWork);
  }
  EXPECT_EQ(Journal().Take(), (Tags{L"undo:after 2 3 False", L"undo:before 3", L"undo:after 3 3 False", L"retried",
                                    L"z"}));
  // The group's records are missing because its undo switch stays off in the resumed run.
  EXPECT_EQ(UndoTags(undo), (Tags{L"a", L"retried", L"z"}));
  EXPECT_EQ(Var(L"_Var_RetryCount"), L"1");
  EXPECT_EQ(Var(L"EnableUndo"), L"True");
  // The writer captures a local vector by reference, so it is removed before that vector goes
  // away.
  SetRegistryStrWriter({});
}

TEST(ContainerPath, DamagedTextsFail) {
  EXPECT_TRUE(ParseContainerPath(L"").empty());
  // Each entry is head.pass, and entries are separated by ",".
  EXPECT_EQ(ParseContainerPath(L"10.0,25.3"), (std::vector<TContainerPass>{{10, 0}, {25, 3}}));
  // A missing pass, a pass that is not a number, a negative head, a head lower than the one
  // before, an empty entry and a ";" separator all fail.
  for (const wchar_t* text : {L"10", L"10.x", L"-1.0", L"10.0,5.0", L"10.0,,20.1", L"10.0;20.1"}) {
    try {
      ParseContainerPath(text);
      ADD_FAILURE() << ToUtf8(text);
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), L"The containers to continue in (\"" + std::wstring(text) + L"\") are damaged.");
    }
  }
}

// A wrong action or a missing required property fails the build, naming what is wrong.
TEST_F(Flow, BadPropertiesFailTheBuild) {
  struct Case {
    const wchar_t* text;
    const wchar_t* error;
  } cases[] = {
      {L"Throw: {Action: \"Explode\" Caption: x}",
       L"Invalid enum value \"Explode\" of property \"Action\". Valid items: [Error, Warning, SoftWarning, Message]"},
      {L"Throw: {Action: Error}", L"\"Caption\" not defined."},
      {L"Diagnostics: {Action: Remove}", L"Invalid enum value \"Remove\" of property \"Action\". Valid items: [AddUndo]"},
      {L"Input: {Caption: x}", L"\"ID\" not defined."},
      {L"Input: {ID: \"x\" Type: Colour}",
       L"Invalid enum value \"Colour\" of property \"Type\". Valid items: [String, Integer, Path, Boolean, List, "
       L"Password, Select, Feature]"},
      {L"Input: {ID: \"x\" MinLen: many}", L"'many' is not a valid integer value"},
      {L"List: {Divider: \",\"}", L"\"Source\" not defined."},
      {L"Retry: {Count: often}", L"'often' is not a valid integer value"},
      {L"Retry: {DelayBetweenTries: \"1 s\"}", L"'1 s' is not a valid integer value"},
      {L"External: {Name: x}", L"\"URL\" not defined."},
  };
  for (const Case& c : cases) {
    try {
      Compile(c.text, root);
      ADD_FAILURE() << "no error: " << ToUtf8(c.text);
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), c.error) << ToUtf8(c.text);
    }
  }
}

// A record whose action was changed after the build (or comes from a newer builder) fails when it plays.
TEST_F(Flow, AnUnknownActionFailsWhenPlayed) {
  ItlStreamPtr data = TtlStream::Create();
  // The record is written by hand with an action that Compile would refuse, followed by three
  // empty strings.
  int64_t start = StartRecord(*data, L"", L"Diagnostics : 1");
  for (const wchar_t* text : {L"Remove", L"", L"", L""}) data->WriteWideStr(text);
  FinishRecord(*data, start);
  Play(root, data, TtlStream::Create(), true, &controller);
  EXPECT_EQ(Errors(), (Tags{L"An unrecognized action was performed: \"Remove\""}));
}

}  // namespace
}  // namespace ferry::test
