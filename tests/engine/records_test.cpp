#include <gtest/gtest.h>

#include "support/message_of.h"

#include <cstring>

#include "engine_test_support.h"
#include "foundation/json.h"

namespace ferry {
namespace {

using namespace ferry::test;

// Registered as `file` for these tests: a payload of `Bytes` zero bytes.
class TSizedFile : public IimOperation {
 public:
  void Execute(IimScenarioPlayer&) override {}
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {
    int64_t n = info.GetValueDef(L"Bytes", Variant(L"0"), true, false).ToInt64();
    for (int64_t i = 0; i < n; ++i) stream->WriteByte(0);
  }
};

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    RegisterOperations({OperationClass<TSizedFile>(L"TFile")});
    Journal().Reset();
    player = std::make_shared<TScenarioPlayer>(root, &controller);
    controller.Player = player.get();
    player->Init(data, undo, true);
  }
  void TearDown() override { ReleaseOperations(); }

  std::string UndoBytes() {
    std::string bytes(static_cast<size_t>(undo->Get_Size()), '\0');
    undo->SetPos(0);
    undo->ReadBuf(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  }

  std::shared_ptr<TOperationInfo> root = NewRoot();
  TFakeController controller;
  ItlStreamPtr data = TtlStream::Create();
  ItlStreamPtr undo = TtlStream::Create();
  std::shared_ptr<TScenarioPlayer> player;
};

using ferry::test::MessageOf;

TEST_F(Records, ByteLayoutOfOneRecord) {
  player->AddOperationByStr(L"File: {Action : \"UnInstall\" Target: \"C:\\x\"}");
  std::string bytes = UndoBytes();
  ASSERT_EQ(bytes.size(), 44u);
  // Field 1: 2^48 + 44; empty feature text; name `File : 1`; child count 0; start pointer 0.
  const unsigned char expected[44] = {
      0x2C, 0, 0, 0, 0, 0, 0x01, 0x00,  // end pointer and version
      0, 0, 0, 0,                       // features: empty
      8, 0, 0, 0,                       // name: 8 characters
      'F', 0, 'i', 0, 'l', 0, 'e', 0, ' ', 0, ':', 0, ' ', 0, '1', 0,
      0, 0, 0, 0,                       // child count
      0, 0, 0, 0, 0, 0, 0, 0};          // start pointer
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 44), 0);
  undo->SetPos(0);
  EXPECT_EQ(undo->ReadInt64(), 281474976710700LL);
  EXPECT_TRUE(controller.Logged(L"      << File: {Action : \"UnInstall\" Target: \"C:\\x\"}"));
}

TEST_F(Records, PayloadAndSecondRecord) {
  player->AddOperationByStr(L"File: {Bytes : \"5\"}");
  player->AddOperationByStr(L"File: {Bytes : \"0\" Feature : \"F1;F2\"}");
  ASSERT_EQ(undo->Get_Size(), 49 + 44 + 10);
  undo->SetPos(0);
  EXPECT_EQ(undo->ReadInt64(), (int64_t(1) << 48) + 49);
  undo->SetPos(49);
  EXPECT_EQ(undo->ReadInt64(), (int64_t(1) << 48) + 49 + 54);
  EXPECT_EQ(undo->ReadWideStr(), L"F1;F2");
  EXPECT_EQ(undo->ReadWideStr(), L"File : 1");
  EXPECT_EQ(undo->ReadInt(), 0);
  EXPECT_EQ(undo->ReadInt64(), 49);  // the second record starts where the first ends
  EXPECT_EQ(undo->RemainSize(), 0);
}

TEST_F(Records, UndoSwitchedOffOrNowhereToGo) {
  root->SetValue(L"EnableUndo", Variant(L"false"));
  player->AddOperationByStr(L"TestUndo: {Tag : \"a\"}");
  EXPECT_EQ(undo->Get_Size(), 0);
  EXPECT_EQ(controller.CountLines(L"      << "), 0);

  root->SetValue(L"EnableUndo", Variant(L"maybe"));
  EXPECT_THROW(player->AddOperationByStr(L"TestUndo: {Tag : \"a\"}"), ConversionError);

  root->SetValue(L"EnableUndo", Variant(L"1"));
  player->AddOperationByStr(L"TestUndo: {Tag : \"b\"}");
  EXPECT_EQ(UndoTags(undo), std::vector<std::wstring>{L"b"});

  // Without an undo stream the text is not even read.
  TScenarioPlayer bare(root, &controller);
  bare.Init(data, nullptr, true);
  EXPECT_NO_THROW(bare.AddOperationByStr(L"nonsense"));
}

TEST_F(Records, BadTexts) {
  EXPECT_EQ(MessageOf([&] { player->AddOperationByStr(L"nonsense"); }), L"Incorrect operation \"nonsense\"");
  EXPECT_EQ(MessageOf([&] { player->AddOperationByStr(L"Nope : {}"); }), L"Unknown operation \"Nope\".");
  EXPECT_EQ(MessageOf([&] { player->ExecOperationByStr(L""); }), L"Incorrect operation \"\"");
}

TEST_F(Records, BatchAndPatchModules) {
  auto tree = TtlJSON::FromText(L"TestBatch : { Tag : \"t\" Count : 3 }");
  auto info = TOperationInfo::Create(tree->GetChildByIndex(0), root);
  EXPECT_EQ(player->StoreOperation(*info), 3);
  EXPECT_EQ(UndoTags(undo), (std::vector<std::wstring>{L"t1", L"t2", L"t3"}));

  undo->Clear();
  root->SetValue(L"PatchModules", Variant(L"x.dll"));
  // Undo records put back what was done, whatever a patch's module list says.
  player->AddOperationByStr(L"TestPlain : {Tag : \"plain\"}");
  player->AddOperationByStr(L"TestUndo : {Tag : \"kept\"}");
  EXPECT_EQ(UndoTags(undo), (std::vector<std::wstring>{L"plain", L"kept"}));
  // Executing a non-path kind compiles nothing, so there is nothing to read.
  EXPECT_THROW(player->ExecOperationByStr(L"TestPlain : {Tag : \"x\"}"), Error);
}

TEST_F(Records, ExecuteATextNow) {
  player->ExecOperationByStr(L"TestRec : {Tag : \"now\"}");
  EXPECT_EQ(Journal().Take(), std::vector<std::wstring>{L"now"});
  // Its undo record goes to the item's real undo stream; the item's streams are the same again.
  EXPECT_EQ(UndoTags(undo), std::vector<std::wstring>{L"now"});
  EXPECT_EQ(player->Data().get(), data.get());

  Journal().Failures[L"bad"] = 1;
  EXPECT_EQ(MessageOf([&] { player->ExecOperationByStr(L"TestRec : {Tag : \"bad\"}"); }), L"failure of bad");
  EXPECT_EQ(player->Data().get(), data.get());

  // Outside a run, with nothing queued.
  TScenarioPlayer idle(root, &controller);
  idle.ExecOperationByStr(L"TestUndo : {Tag : \"idle\"}");
  EXPECT_EQ(Journal().Take().back(), L"undo:idle");
  EXPECT_EQ(idle.Progress(), 0);
}

}  // namespace
}  // namespace ferry
