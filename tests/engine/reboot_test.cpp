#include <gtest/gtest.h>

#include "engine/reboot_entry.h"
#include "engine_test_support.h"
#include "operations/reboot.h"
#include "foundation/text.h"

namespace ferry {
namespace {

using namespace ferry::test;
using Tags = std::vector<std::wstring>;

// Payload: the tag; asks for a reboot that continues from the start ("start") or with this record again.
class TTestRebootFrom : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    player.ContinueAfterReboot(player.ReadExpandedStr() == L"start" ? ctStart : ctCurrent);
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

class Reboot : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    RegisterOperations({OperationClass<TReboot>(L"TReboot"), OperationClass<TTestRebootFrom>(L"TTestRebootFrom")});
    Journal().Reset();
    root->SetValue(L"LogPath", Variant(L"C:\\Logs"));
    root->SetValue(L"ProductID", Variant(L"{ID}"));
    root->SetValue(L"SetupFile", Variant(L"C:\\Windows\\Installer\\{ID}\\Setup_PL.exe"));
    SetRegistryStrWriter([this](const std::wstring& path, const std::wstring& name, const std::wstring& value) {
      if (failWrite) throw Error(L"access denied");
      entries.push_back(path + L"|" + name + L"|" + value);
    });
    player = NewPlayer();
  }
  void TearDown() override {
    SetRegistryStrWriter({});
    ReleaseOperations();
  }
  std::shared_ptr<TScenarioPlayer> NewPlayer() {
    auto p = std::make_shared<TScenarioPlayer>(root, &controller);
    controller.Player = p.get();
    return p;
  }
  // The logon entry that the first run wrote, with the command line that follows the setup file.
  std::wstring Entry(const std::wstring& params) {
    return std::wstring(c_RunOnceKey) + L"|{ID}|\"C:\\Windows\\Installer\\{ID}\\Setup_PL.exe\" -Log=C:\\Logs" + params;
  }

  std::shared_ptr<TOperationInfo> root = NewRoot();
  TFakeController controller;
  std::shared_ptr<TScenarioPlayer> player;
  std::vector<std::wstring> entries;
  bool failWrite = false;
};

TEST_F(Reboot, StopsAndContinuesBehindTheRebootRecord) {
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Add(L"Reboot", L"");
  int64_t next = w.Add(L"TestParent", L"b", 1);
  w.Add(L"TestRec", L"child");
  w.Add(L"TestRec", L"c");
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  EXPECT_EQ(player->Start(), sCancel);
  EXPECT_EQ(Journal().Take(), Tags{L"a"});
  EXPECT_EQ(controller.Reboots, 1);
  EXPECT_TRUE(player->RebootNeeded());
  EXPECT_EQ(entries, Tags{Entry(L" -Continue=" + std::to_wstring(next))});

  // The next run starts there, appending to the same undo log.
  Journal().Reset();
  root->SetValue(L"Continue", Variant(std::to_wstring(next)));
  auto second = NewPlayer();
  ItlStreamPtr data = w.Data();
  data->SetPos(next);
  undo->SetPos(undo->Get_Size());
  second->Init(data, undo, true);
  EXPECT_EQ(second->Start(), sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"b", L"child", L"c"}));
  EXPECT_EQ(UndoTags(undo), (Tags{L"a", L"child", L"c"}));

  // A reboot as the last record leaves nothing to play after it.
  Journal().Reset();
  data->SetPos(data->Get_Size());
  second->Init(data, nullptr, true);
  EXPECT_EQ(second->Start(), sWork);
  // So does a script delivered in blocks whose last block ended with the reboot.
  second->Init(TtlStream::Create(), nullptr, true, data->Get_Size(), true, data->Get_Size());
  EXPECT_EQ(second->Start(), sWork);
  EXPECT_TRUE(Journal().Take().empty());
  EXPECT_TRUE(controller.Errors.empty());
}

TEST_F(Reboot, PositionCountsTheOffsetOfTheDataInMemory) {
  // The records of a script whose first 1000 bytes are no longer in memory.
  TRecordWriter w;
  std::string skipped(1000, '\0');
  w.Stream->WriteBuf(skipped.data(), 1000);
  w.Add(L"Reboot", L"");
  int64_t next = w.Add(L"TestRec", L"after");
  auto data = TtlStream::Create();
  w.Stream->SetPos(1000);
  data->CopyFrom(w.Stream, w.Stream->Get_Size() - 1000);
  data->SetPos(0);
  player->Init(data, nullptr, true, 0, false, 1000);
  EXPECT_EQ(player->Start(), sCancel);
  EXPECT_EQ(entries, Tags{Entry(L" -Continue=" + std::to_wstring(next))});
}

TEST_F(Reboot, TheCommandLineByDirectionAndStart) {
  // Position markers in the expected switches: @here is the head of the asking record, @next the end.
  struct Case {
    const wchar_t* Name;
    bool Uninstalling;
    const wchar_t* Kind;
    const wchar_t* Tag;
    std::wstring Params;
  } cases[] = {
      {L"from the start of an installation", false, L"TestRebootFrom", L"start", L" -UpdateAfterReboot"},
      {L"from the start of an uninstallation", true, L"TestRebootFrom", L"start", L" -UnInstall"},
      {L"the next record of an uninstallation", true, L"Reboot", L"", L" -UnInstall -Continue=@next"},
      {L"this record again, installing", false, L"TestRebootFrom", L"current", L" -Continue=@here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    entries.clear();
    root->SetValue(L"UnInstalling", Variant(c.Uninstalling));
    TRecordWriter w;
    w.Add(L"TestRec", L"a");
    int64_t here = w.Add(c.Kind, c.Tag);
    auto p = NewPlayer();
    p->Init(w.Data(), nullptr, true);
    EXPECT_EQ(p->Start(), sCancel);
    std::wstring params = ReplaceAll(c.Params, L"@here", std::to_wstring(here));
    params = ReplaceAll(params, L"@next", std::to_wstring(w.Stream->Get_Size()));
    EXPECT_EQ(entries, Tags{Entry(params)});
  }
}

TEST_F(Reboot, UninstallGoesOnWithTheRecordsBeforeTheReboot) {
  // An uninstall log played backwards: u3, then the reboot; after it u2 and u1 are left.
  TRecordWriter w;
  w.Add(L"TestUndo", L"u1");
  w.Add(L"TestUndo", L"u2");
  int64_t reboot = w.Add(L"Reboot", L"");
  w.Add(L"TestUndo", L"u3");
  root->SetValue(L"UnInstalling", Variant(true));
  player->Init(w.Data(), nullptr, false);
  EXPECT_EQ(player->Start(), sCancel);
  EXPECT_EQ(Journal().Take(), Tags{L"undo:u3"});
  EXPECT_EQ(entries, Tags{Entry(L" -UnInstall -Continue=" + std::to_wstring(reboot))});

  Journal().Reset();
  root->SetValue(L"Continue", Variant(std::to_wstring(reboot)));
  auto second = NewPlayer();
  ItlStreamPtr log = w.Data();
  log->SetPos(reboot);
  second->Init(log, nullptr, false);
  // Undo items the continuation did not place start at their end as always.
  TRecordWriter other;
  other.Add(L"TestUndo", L"g1");
  other.Add(L"TestUndo", L"g2");
  ItlStreamPtr global = other.Data();
  global->SetPos(global->Get_Size());
  second->Init(global, nullptr, false);
  EXPECT_EQ(second->Start(), sWork);
  EXPECT_EQ(Journal().Take(), (Tags{L"undo:u2", L"undo:u1", L"undo:g2", L"undo:g1"}));
}

TEST_F(Reboot, FailuresBeforeAndDuringTheWrite) {
  TRecordWriter w;
  w.Add(L"Reboot", L"");
  w.Add(L"TestRec", L"after");

  // A variable that is missing: nothing written, the record fails, the run is not stopped by the reboot.
  auto bare = NewRoot();
  bare->SetValue(L"LogPath", Variant(L"C:\\Logs"));
  bare->SetValue(L"SetupFile", Variant(L"C:\\Setup.exe"));
  auto p = std::make_shared<TScenarioPlayer>(bare, &controller);
  controller.Player = p.get();
  p->Init(w.Data(), nullptr, true);
  EXPECT_EQ(p->Start(), sCancel);
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].first, L"\"ProductID\" not defined.");

  // A registry that refuses the write reports it through the record's failure path.
  controller.Errors.clear();
  controller.Player = player.get();
  failWrite = true;
  player->Init(w.Data(), nullptr, true);
  EXPECT_EQ(player->Start(), sCancel);
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].first, L"access denied");
  EXPECT_TRUE(Journal().Take().empty());
}

}  // namespace
}  // namespace ferry
