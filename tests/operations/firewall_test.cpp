// The firewall operation against a stand-in of the firewall that keeps its rules in a list (the
// system's firewall object keeps no rules in the test environment): the rule added and removed again,
// rules of others left alone, and what happens when the firewall cannot take changes.
#include <mutex>

#include "operations/system_services.h"
#include "operations/undo_text.h"
#include "operations_test_support.h"

namespace ferry::test {
namespace {

using TRule = std::pair<std::wstring, std::wstring>;  // name, program

// Keeps rules in a list, guarded by Lock for Exists, Add and Remove; Changes counts every Add and
// Remove call, failed ones included, since it is raised before the failure is thrown.
class TRecordingFirewall : public IimFirewallServices {
 public:
  std::mutex Lock;
  // Answered by Running, which the operation checks before doing anything.
  bool Service = true;
  bool FailAdd = false;
  bool FailRemove = false;
  std::vector<TRule> Rules;
  int Changes = 0;

  bool Running() override { return Service; }
  bool Exists(const std::wstring& name, const std::wstring& program) override {
    std::lock_guard guard(Lock);
    for (auto& rule : Rules)
      if (SameText(rule.first, name) && SameText(rule.second, program)) return true;
    return false;
  }
  void Add(const std::wstring& name, const std::wstring& program) override {
    std::lock_guard guard(Lock);
    ++Changes;
    if (FailAdd) throw Error(L"Not implemented");
    Rules.emplace_back(name, program);
  }
  // Answers how many matching rules were erased, so duplicates all go at once.
  int Remove(const std::wstring& name, const std::wstring& program) override {
    std::lock_guard guard(Lock);
    ++Changes;
    if (FailRemove) throw Error(L"Access is denied.");
    auto before = Rules.size();
    std::erase_if(Rules, [&](const TRule& r) { return SameText(r.first, name) && SameText(r.second, program); });
    return static_cast<int>(before - Rules.size());
  }
};

// Blanks, quotes and a $(...) sequence check that the program path reaches the firewall unchanged
// by quoting and expansion.
const std::wstring c_Program = L"C:\\Program Files\\Ferry \"Demo\"\\$(not a variable)\\app.exe";

class FirewallOp : public ::testing::Test {
 protected:
  // Each test gets a new root, and all of them share the one recording firewall installed here.
  void SetUp() override {
    RegisterRealKinds();
    SetFirewallServices(firewall);
    root = NewRoot();
    root->SetValue(L"Title", Variant(L"Ferry Demo"));
  }
  void TearDown() override {
    SetFirewallServices(nullptr);
    ReleaseOperations();
  }
  // A new undo stream and controller for each run, so Warnings and UndoTexts reflect only the
  // latest run; the returned texts are the errors of that run.
  std::vector<std::wstring> Run(const std::wstring& text) {
    undo = TtlStream::Create();
    controller = std::make_unique<TFakeController>();
    return Play(root, Compile(text, root), undo, true, controller.get());
  }
  // Plays the undo stream of the last Run backwards, recording nothing.
  std::vector<std::wstring> Undo() {
    controller = std::make_unique<TFakeController>();
    return Play(root, undo, nullptr, false, controller.get());
  }
  std::vector<std::wstring> Warnings() const { return test::Warnings(*controller); }
  // The program as a scenario value: doubled `$` keeps it literal through expansion.
  static std::wstring Target() { return L" Target: " + UndoValue(c_Program); }

  std::shared_ptr<TRecordingFirewall> firewall = std::make_shared<TRecordingFirewall>();
  std::shared_ptr<TOperationInfo> root;
  ItlStreamPtr undo;
  std::unique_ptr<TFakeController> controller;
};

TEST_F(FirewallOp, TheRuleAddedIsRemovedByTheUndoAndRulesOfOthersStay) {
  // One rule with the same name but another program and one with the same program but another
  // name; neither counts as the product's rule.
  const std::vector<TRule> others = {{L"Ferry Demo", L"C:\\other.exe"}, {L"Another", c_Program}};
  firewall->Rules = others;
  // Without a Caption the rule is named after the product's title.
  ASSERT_TRUE(Run(L"Firewall: {" + Target() + L"}").empty());
  std::vector<TRule> expected = others;
  expected.emplace_back(L"Ferry Demo", c_Program);
  EXPECT_EQ(firewall->Rules, expected);
  EXPECT_TRUE(Warnings().empty());

  EXPECT_TRUE(Undo().empty());
  EXPECT_EQ(firewall->Rules, others);
}

TEST_F(FirewallOp, ARuleThatExistedBeforeIsNeitherAddedAgainNorRemovedByTheUndo) {
  firewall->Rules = {{L"Mine", c_Program}};
  // The caption differs from the existing rule's name only in case, and still counts as the same
  // rule.
  ASSERT_TRUE(Run(L"Firewall: {Caption: \"mine\"" + Target() + L"}").empty());
  EXPECT_TRUE(UndoTexts(*controller).empty());
  EXPECT_TRUE(Undo().empty());
  EXPECT_EQ(firewall->Rules, (std::vector<TRule>{{L"Mine", c_Program}}));
  // Only Exists was called: no Add on install and no Remove on undo.
  EXPECT_EQ(firewall->Changes, 0);
}

TEST_F(FirewallOp, WithTheFirewallServiceStoppedEachActionOnlyWarnsOnce) {
  firewall->Service = false;
  // Both actions are tried, each in its own run, and each gives exactly one warning.
  for (const wchar_t* action : {L"Install", L"UnInstall"}) {
    ASSERT_TRUE(Run(L"Firewall: {Action: \"" + std::wstring(action) + L"\" Caption: \"Rule\"" + Target() + L"}").empty());
    EXPECT_EQ(Warnings(), (std::vector<std::wstring>{
                              L"The Windows Defender Firewall service is not running. The actions will not be performed."}))
        << action;
  }
  // Neither action reached Add or Remove.
  EXPECT_EQ(firewall->Changes, 0);
}

TEST_F(FirewallOp, ARuleThatCannotBeAddedFailsTheRunAndTheRollbackIsClean) {
  firewall->FailAdd = true;
  auto errors = Run(L"Firewall: {Caption: \"Rule\"" + Target() + L"}");
  ASSERT_EQ(errors.size(), 1u);
  // The failure text is the operation's message, then ".:" and a line break, then the service's
  // own message.
  EXPECT_NE(errors[0].find(L"Failed to add the Windows Defender Firewall inbound rule for " + c_Program +
                           L".:\r\nNot implemented"),
            std::wstring::npos)
      << errors[0];
  // Reset before the undo; no rule was ever added, so the undo must neither call Remove nor warn.
  firewall->FailAdd = false;
  EXPECT_TRUE(Undo().empty());
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(firewall->Rules.empty());
}

TEST_F(FirewallOp, ARuleThatCannotBeRemovedLeavesAWarningAndTheRunGoesOn) {
  firewall->Rules = {{L"Rule", c_Program}};
  firewall->FailRemove = true;
  // The Registry record after the firewall record sets After only if the run goes on past the
  // failed removal.
  ASSERT_TRUE(Run(L"Firewall: {Action: \"UnInstall\" Caption: \"Rule\"" + Target() + L"}\n"
                  L"Registry: {Action: \"CheckExists\" Path: \"HKEY_CURRENT_USER\\Software\" Value: \"After\"}")
                  .empty());
  EXPECT_EQ(Warnings(), (std::vector<std::wstring>{
                            L"Unable to remove Windows Defender Firewall inbound rule \"Rule\". Please do it manually."}));
  // True only because the Registry check ran, so the failed removal did not stop the scenario.
  EXPECT_TRUE(root->GetValue(L"After").ToBool());
}

TEST_F(FirewallOp, ARecordWithoutTargetIsRefusedWhenCompiled) {
  try {
    Compile(L"Firewall: {Caption: \"Rule\"}", root);
    // Reached only if Compile accepted the record without a Target.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"The firewall operation has no \"Target\": the program the rule is for.");
  }
}

}  // namespace
}  // namespace ferry::test
