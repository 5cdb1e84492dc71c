#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "foundation/text.h"

namespace ferry {
namespace {

using namespace ferry::test;

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    Journal().Reset();
    player = std::make_shared<TScenarioPlayer>(root, &controller);
    controller.Player = player.get();
  }
  void TearDown() override { ReleaseOperations(); }

  std::vector<std::wstring> Played() { return Journal().Take(); }

  std::shared_ptr<TOperationInfo> root = NewRoot();
  TFakeController controller;
  std::shared_ptr<TScenarioPlayer> player;
};

using Tags = std::vector<std::wstring>;

TEST_F(Player, ForwardThenBackward) {
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Add(L"TestRec", L"b");
  w.Add(L"TestRec", L"c");
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  EXPECT_EQ(player->Size(), w.Stream->Get_Size());
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_EQ(Played(), (Tags{L"a", L"b", L"c"}));
  EXPECT_EQ(UndoTags(undo), (Tags{L"a", L"b", L"c"}));
  EXPECT_TRUE(controller.Logged(L"Scenario count: 1"));
  EXPECT_TRUE(controller.Logged(L"Start a scenario. Scenario size: " + std::to_wstring(w.Stream->Get_Size())));
  EXPECT_TRUE(controller.Logged(L"Data position: 0"));
  EXPECT_TRUE(controller.Logged(L"All operations are complete."));
  EXPECT_TRUE(controller.Logged(L"Scenario player has finished playing all the scenarios."));
  EXPECT_FALSE(controller.Logged(L"Is in undo mode"));
  EXPECT_EQ(player->State(), sIdle);

  // The undo log played backwards records nothing further.
  Journal().Reset();
  player->Init(undo, nullptr, false);
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_EQ(Played(), (Tags{L"undo:c", L"undo:b", L"undo:a"}));
  EXPECT_TRUE(controller.Logged(L"Is in undo mode"));
}

TEST_F(Player, OneRecordBackwardsAndEmptyScenarios) {
  TRecordWriter w;
  w.Add(L"TestRec", L"only");
  player->Init(w.Data(), nullptr, false);
  player->Init(TtlStream::Create(), nullptr, true);
  player->Start();
  EXPECT_EQ(Played(), Tags{L"only"});
  EXPECT_TRUE(controller.Logged(L"Scenario count: 2"));
  EXPECT_TRUE(controller.Logged(L"An empty scenario is detected."));
}

TEST_F(Player, PreviousPositions) {
  // Two records of 50 and 60 bytes.
  auto s = TtlStream::Create();
  FinishRecord(*s, StartRecord(*s, L"", L"TestNop : 1"));
  int64_t second = StartRecord(*s, L"", L"TestNop : 1");
  for (int i = 0; i < 10; ++i) s->WriteByte(0);
  FinishRecord(*s, second);
  ASSERT_EQ(s->Get_Size(), 110);
  player->Init(s, nullptr, false);
  s->SetPos(110);
  EXPECT_EQ(player->GetPrevPosition(), 50);
  EXPECT_EQ(s->GetPos(), 110);
  s->SetPos(50);
  EXPECT_EQ(player->GetPrevPosition(), 0);
  s->SetPos(0);
  EXPECT_EQ(player->GetPrevPosition(), 0);
  EXPECT_EQ(s->GetPos(), 0);

  // A start pointer beyond the data, or one that does not lead backwards.
  for (int64_t damaged : {int64_t(500), int64_t(110), int64_t(-1)}) {
    s->SetPos(102);
    s->WriteInt64(damaged);
    s->SetPos(110);
    try {
      player->GetPrevPosition();
      ADD_FAILURE() << damaged;
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), L"The data is corrupted.");
    }
  }
}

TEST_F(Player, ChildrenAndFeatures) {
  root->SetValue(L"On", Variant(L"True"));
  root->SetValue(L"Off", Variant(L"False"));
  TRecordWriter w;
  w.Add(L"TestParent", L"p", 2);
  w.Add(L"TestRec", L"c1");
  w.Add(L"TestRec", L"c2", 1);  // a kind that does not run its children
  w.Add(L"TestRec", L"grandchild");
  w.Add(L"TestParent", L"off", 1, L"Off");
  w.Add(L"TestRec", L"offchild");
  w.Add(L"TestRec", L"skipped", 0, L"On;!On|Off");
  w.Add(L"TestRec", L"last", 0, L"On;Off|!Off");
  player->Init(w.Data(), nullptr, true);
  player->Start();
  EXPECT_EQ(Played(), (Tags{L"p", L"c1", L"c2", L"last"}));
}

TEST_F(Player, FeatureExpressions) {
  root->SetValue(L"A", Variant(L"True"));
  root->SetValue(L"B", Variant(L"False"));
  root->SetValue(L"Lower", Variant(L"true"));
  root->SetValue(L"Empty", Variant(L""));
  root->SetValue(L"Name", Variant(L"A"));
  struct Case {
    const wchar_t* expression;
    bool on;
  } cases[] = {
      {L"", true},         {L";", true},          {L"|", true},           {L"A", true},
      {L"!A", false},      {L"B", false},         {L"C", false},          {L"!C", true},
      {L"A;B", false},     {L"A;B|C", false},     {L"A;B|!C", true},      {L"Lower", false},
      {L"tRUE", true},     {L"false", false},     {L"$(Empty)", true},    {L"$(Name)", true},
      {L" A ; A ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(player->IsFeatureOn(c.expression), c.on) << c.expression;
}

TEST_F(Player, RetriesThenSuccessKeepOneUndoRecord) {
  root->SetValue(L"_Var_RetryCount", Variant(L"3"));
  Journal().Failures[L"x"] = 2;
  TRecordWriter w;
  w.Add(L"TestRec", L"before");
  w.Add(L"TestRec", L"x");
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_EQ(Played(), (Tags{L"before", L"x"}));
  EXPECT_EQ(UndoTags(undo), (Tags{L"before", L"x"}));
  EXPECT_TRUE(controller.Logged(L"Attempt number 1 failed with exception: failure of x"));
  EXPECT_TRUE(controller.Logged(L"Attempt number 2 failed with exception: failure of x"));
  EXPECT_TRUE(controller.Errors.empty());
}

// What happens after the last failed attempt, by the policy in force; the case of the policy's text
// does not matter.
TEST_F(Player, AfterTheLastFailedAttempt) {
  struct Case {
    const wchar_t* afterFail;
    bool raised;
    bool warned;
  } cases[] = {{L"", true, false}, {L"warning", false, true}, {L"MESSAGE", false, false}, {L"Other", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afterFail);
    Journal().Reset();
    TFakeController seen;
    auto local = std::make_shared<TScenarioPlayer>(root, &seen);
    seen.Player = local.get();
    root->SetValue(L"_Var_RetryCount", Variant(L"3"));
    root->SetValue(L"_Var_AfterFail", Variant(c.afterFail));
    Journal().Failures[L"x"] = 100;
    TRecordWriter w;
    w.Add(L"TestRec", L"x");
    w.Add(L"TestRec", L"after");
    local->Init(w.Data(), TtlStream::Create(), true);
    local->Start();
    EXPECT_EQ(seen.Errors.size(), c.raised ? 1u : 0u);
    EXPECT_EQ(Played(), c.raised ? Tags{} : Tags{L"after"});
    // Every attempt is logged unless the last failure is raised.
    EXPECT_EQ(seen.CountLines(L"Attempt number "), c.raised ? 2 : 3);
    EXPECT_EQ(seen.Logged(L"Warning : Exception occurred: failure of x"), c.warned);
    EXPECT_EQ(local->GetMessages().size(), c.warned ? 1u : 0u);
  }
}

// Package data an operation finds damaged reads the same on every attempt: it is never retried. Forwards
// it ends the run as a fatal error, the undo records of what completed kept; backwards the record is
// passed over like any undo record that fails, and the rest is undone.
TEST_F(Player, DamagedDataOfARecordIsNotRetried) {
  root->SetValue(L"_Var_RetryCount", Variant(L"3"));
  Journal().Failures[L"damaged"] = 100;
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Add(L"TestRec", L"damaged");
  w.Add(L"TestRec", L"never");
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  EXPECT_NE(player->Start(), sWork);
  EXPECT_EQ(Played(), Tags{L"a"});
  EXPECT_EQ(UndoTags(undo), Tags{L"a"});
  EXPECT_EQ(controller.CountLines(L"Attempt number "), 0);
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].first, L"failure of damaged");
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etFatal);

  Journal().Reset();
  controller.Errors.clear();
  controller.Silent = true;
  Journal().Failures[L"undo:damaged"] = 100;
  TRecordWriter log;
  for (const wchar_t* tag : {L"b", L"damaged", L"c"}) log.Add(L"TestUndo", tag);
  player->Init(log.Data(), nullptr, false);
  EXPECT_NE(player->Start(), sWork);
  EXPECT_EQ(Played(), (Tags{L"undo:c", L"undo:b"}));
  EXPECT_EQ(controller.CountLines(L"Attempt number "), 0);
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etMajor);
}

TEST_F(Player, FailurePausesThenResumes) {
  Journal().Failures[L"x"] = 1;
  TState stateAtError = sIdle;
  controller.OnErrorAction = [&](TInstallErrorType) {
    stateAtError = player->State();
    player->Resume();
  };
  TRecordWriter w;
  w.Add(L"TestRec", L"x");
  w.Add(L"TestRec", L"y");
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_EQ(stateAtError, sPause);
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].first, L"failure of x");
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etMinor);
  EXPECT_EQ(Played(), (Tags{L"x", L"y"}));
  EXPECT_EQ(UndoTags(undo), (Tags{L"x", L"y"}));  // the failed attempt's undo record is gone
  EXPECT_EQ(player->Error(), L"");
}

TEST_F(Player, FailureThenStopEndsTheRun) {
  Journal().Failures[L"x"] = 1;
  controller.OnErrorAction = [&](TInstallErrorType) { player->Stop(); };
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Add(L"TestRec", L"x");
  w.Add(L"TestRec", L"never");
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  player->Init(w.Data(), undo, true);  // a second item is not played after a cancel
  EXPECT_EQ(player->Start(), sCancel);
  EXPECT_EQ(Played(), Tags{L"a"});
  EXPECT_EQ(UndoTags(undo), Tags{L"a"});
  EXPECT_EQ(player->State(), sIdle);
}

TEST_F(Player, ProgressAcrossItems) {
  TRecordWriter first, second;
  first.Add(L"TestRec", L"f1");
  first.Add(L"TestRec", L"f2");
  second.Add(L"TestRec", L"s1");
  second.Add(L"TestRec", L"s2");
  second.Add(L"TestRec", L"s3");
  player->Init(first.Data(), nullptr, true);
  player->Init(second.Data(), nullptr, true);
  EXPECT_EQ(player->Size(), first.Stream->Get_Size() + second.Stream->Get_Size());
  player->Start();
  auto& progress = Journal().Progress;
  int64_t firstSize = first.Stream->Get_Size();
  EXPECT_EQ(progress[L"f1"], 0);
  EXPECT_EQ(progress[L"f2"], first.Starts[1]);
  EXPECT_EQ(progress[L"s1"], firstSize);
  EXPECT_EQ(progress[L"s3"], firstSize + second.Starts[2]);
  EXPECT_EQ(player->Progress(), 0);  // nothing queued any more
}

TEST_F(Player, ProgressMovesWithTheBytesWrittenButNotPastTheRecord) {
  TRecordWriter w;
  w.Add(L"TestRec", L"before");
  w.Add(L"TestWrite", L"big");
  w.Add(L"TestRec", L"after");
  player->Init(w.Data(), nullptr, true);
  player->Start();
  auto& progress = Journal().Progress;
  EXPECT_EQ(progress[L"big+10"], w.Starts[1] + 10);
  EXPECT_EQ(progress[L"big+more"], w.Starts[2] - c_RecordTailSize);
  EXPECT_EQ(progress[L"after"], w.Starts[2]);
}

TEST_F(Player, ProgressBackwards) {
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Add(L"TestRec", L"b");
  player->Init(w.Data(), nullptr, false);
  player->Start();
  int64_t size = w.Stream->Get_Size();
  EXPECT_EQ(Journal().Progress[L"b"], size - w.Starts[1]);
  EXPECT_EQ(Journal().Progress[L"a"], size);
}

TEST_F(Player, DescriptionsAndMessages) {
  player->SetDescription(L"x");
  EXPECT_EQ(player->Description(), L"x");
  EXPECT_TRUE(controller.Logged(L"   >>x"));
  root->SetValue(L"Description", Variant(L"Custom"));
  player->SetDescription(L"y");
  EXPECT_EQ(player->Description(), L"Custom");
  EXPECT_TRUE(controller.Logged(L"   Custom"));
  EXPECT_TRUE(controller.Logged(L"   >>y"));

  player->AddMessage(L"A", TtlDialogType::dtWarning);
  player->AddMessage(L"B", TtlDialogType::dtError);
  player->AddMessage(L"C", TtlDialogType::dtInfo);
  auto messages = player->GetMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Text, L"A");
  EXPECT_EQ(messages[1].Text, L"B");
  EXPECT_EQ(messages[2].Text, L"C");
  EXPECT_EQ(messages[1].MessageType, TtlDialogType::dtError);
  EXPECT_TRUE(controller.Logged(L"Warning : A"));
  EXPECT_TRUE(controller.Logged(L"Info : C"));
}

TEST_F(Player, BackgroundTasksAndFinishSteps) {
  RegisterOperations({OperationClass<TTestSteps>(L"TTestSteps2")});
  TRecordWriter w;
  w.Add(L"TestTask", L"ok");
  w.Add(L"TestRec", L"after");
  player->Init(w.Data(), nullptr, true);
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_EQ(Played(), (Tags{L"after", L"task:ok"}));
  EXPECT_TRUE(controller.Logged(L" A background task started."));
  EXPECT_TRUE(controller.Logged(L"Task \"Task ok\" is DONE."));
  EXPECT_TRUE(controller.Errors.empty());
  EXPECT_EQ(Journal().Finished, 2);  // both kinds that want to know

  Journal().Reset();
  root->SetValue(L"_Var_RetryCount", Variant(L"2"));
  TRecordWriter bad;
  bad.Add(L"TestTask", L"bad");
  player->Init(bad.Data(), nullptr, true);
  EXPECT_EQ(player->Start(), sIdle);
  EXPECT_TRUE(controller.Logged(L" A background task started and will have 2 retries."));
  EXPECT_EQ(controller.CountLines(L"Attempt number 1 failed with exception: task broke"), 1);
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etMajor);
  EXPECT_NE(controller.Errors[0].first.find(L"task broke"), std::wstring::npos);
  EXPECT_EQ(player->Error(), controller.Errors[0].first);
  EXPECT_EQ(Journal().Finished, 0);  // the run did not finish
}

TEST_F(Player, AsynchronousBlocks) {
  TRecordWriter w;
  std::vector<std::wstring> expected;
  for (int i = 0; i < 12; ++i) {
    std::wstring tag = L"record-" + std::to_wstring(i) + std::wstring(i % 5, L'x');
    w.Add(L"TestRec", tag);
    expected.push_back(tag);
    if (i == 6) {
      w.Add(L"TestParent", L"parent", 2);
      w.Add(L"TestRec", L"child1");
      w.Add(L"TestRec", L"child2");
      expected.insert(expected.end(), {L"parent", L"child1", L"child2"});
    }
  }
  std::string all = w.Bytes();
  for (size_t block : {size_t(1), size_t(37), size_t(100), all.size()}) {
    SCOPED_TRACE(block);
    Journal().Reset();
    TFakeController feeder;
    feeder.Source = all;
    feeder.BlockSize = block;
    TScenarioPlayer async(root, &feeder);
    feeder.Player = &async;
    auto data = TtlStream::Create();
    auto undo = TtlStream::Create();
    async.Init(data, undo, true, static_cast<int64_t>(all.size()), true, 0);
    EXPECT_EQ(async.Start(), sWork);
    EXPECT_EQ(Played(), expected);
    for (auto& e : feeder.Errors) ADD_FAILURE() << ToUtf8(e.first);
    EXPECT_EQ(UndoTags(undo).size(), expected.size() - 1);  // the parent records no undo
    if (block < all.size()) {
      EXPECT_TRUE(feeder.Logged(L"Copy existing data"));
      EXPECT_LT(data->Get_Size(), static_cast<int64_t>(all.size()));  // compacted on the way
    }
  }
}

// A script delivered in blocks is held as a window from the record being played, at any depth: a
// container of many children does not keep them all, and going back behind the window (a loop's next
// pass, a retry of a container, a stage's Back) has the script delivered again from there.
TEST_F(Player, ScriptWindow) {
  const std::wstring pad(150, L'p');
  auto children = [&](TRecordWriter& w, std::vector<std::wstring>& expected, const std::wstring& prefix, int n) {
    for (int i = 0; i < n; ++i) {
      w.Add(L"TestRec", prefix + std::to_wstring(i) + pad);
      expected.push_back(prefix + std::to_wstring(i) + pad);
    }
  };
  struct Case {
    const char* name;
    std::function<void(TRecordWriter&, std::vector<std::wstring>&)> write;
    bool reloads;
    std::vector<TtlDirection> directions = {};
  };
  const Case cases[] = {
      {"a container of many children is walked once",
       [&](TRecordWriter& w, std::vector<std::wstring>& e) {
         w.Add(L"TestRec", L"first");
         w.Add(L"TestParent", L"files", 40);
         e.insert(e.end(), {L"first", L"files"});
         children(w, e, L"f", 40);
         w.Add(L"TestParent", L"nested", 1);
         w.Add(L"TestParent", L"inner", 20);
         e.insert(e.end(), {L"nested", L"inner"});
         children(w, e, L"n", 20);
         w.Add(L"TestRec", L"last");
         e.push_back(L"last");
       },
       false},
      {"a loop plays its children again",
       [&](TRecordWriter& w, std::vector<std::wstring>& e) {
         w.Add(L"TestLoop", L"3", 12);
         std::vector<std::wstring> pass;
         children(w, pass, L"l", 12);
         for (int i = 0; i < 3; ++i) e.insert(e.end(), pass.begin(), pass.end());
         w.Add(L"TestRec", L"last");
         e.push_back(L"last");
       },
       true},
      {"a container that failed is played again",
       [&](TRecordWriter& w, std::vector<std::wstring>& e) {
         Journal().Failures[L"again"] = 1;
         w.Add(L"TestParent", L"again", 12);
         std::vector<std::wstring> pass;
         children(w, pass, L"a", 12);
         for (int i = 0; i < 2; ++i) {
           e.push_back(L"again");
           e.insert(e.end(), pass.begin(), pass.end());
         }
         w.Add(L"TestRec", L"last");
         e.push_back(L"last");
       },
       true},
      {"a stage goes back to the one before",
       [&](TRecordWriter& w, std::vector<std::wstring>& e) {
         w.Add(L"TestStage", L"one");
         std::vector<std::wstring> between;
         children(w, between, L"s", 12);
         w.Add(L"TestStage", L"two");
         for (int i = 0; i < 2; ++i) {
           e.push_back(L"stage:one");
           e.insert(e.end(), between.begin(), between.end());
           e.push_back(L"stage:two");
         }
       },
       true, {TtlDirection::tldForward, TtlDirection::tldBack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal().Reset();
    root->SetValue(L"_Var_RetryCount", Variant(L"2"));
    TRecordWriter w;
    std::vector<std::wstring> expected;
    c.write(w, expected);
    std::string all = w.Bytes();
    TFakeController feeder;
    feeder.Source = all;
    feeder.BlockSize = 256;
    feeder.Directions = c.directions;
    TScenarioPlayer async(root, &feeder);
    feeder.Player = &async;
    async.Init(TtlStream::Create(), TtlStream::Create(), true, static_cast<int64_t>(all.size()), true, 0);
    EXPECT_EQ(async.Start(), sWork);
    EXPECT_EQ(Played(), expected);
    for (auto& e : feeder.Errors) ADD_FAILURE() << ToUtf8(e.first);
    EXPECT_EQ(feeder.Reloads > 0, c.reloads);
    // A record and a block or two, whatever the script's size.
    EXPECT_LE(feeder.MostHeld, 3 * 256) << "of " << all.size();
    EXPECT_GT(all.size(), 10 * 256u);
  }
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
}

// A record larger than a block of the script arrives in pieces; the progress moves with each piece while
// the record is awaited, and stays inside the record.
TEST_F(Player, ProgressMovesWhileALargeRecordArrives) {
  TRecordWriter w;
  w.Add(L"TestRec", L"small");
  w.Add(L"TestRec", std::wstring(3000, L'x'));
  std::string all = w.Bytes();
  TFakeController feeder;
  feeder.Source = all;
  feeder.BlockSize = 1000;
  TScenarioPlayer async(root, &feeder);
  feeder.Player = &async;
  async.Init(TtlStream::Create(), TtlStream::Create(), true, static_cast<int64_t>(all.size()), true, 0);
  EXPECT_EQ(async.Start(), sWork);
  const int64_t head = w.Starts[1], tail = static_cast<int64_t>(all.size()) - c_RecordTailSize;
  std::vector<int64_t> inside;
  for (int64_t progress : feeder.ProgressAtUnpack)
    if (progress > head) inside.push_back(progress);
  EXPECT_GE(inside.size(), 3u);
  EXPECT_TRUE(std::is_sorted(inside.begin(), inside.end()));
  for (int64_t progress : inside) EXPECT_LE(progress, tail);
}

// A streamed kind reads a payload far larger than a block through a window of a block or two, and passes
// over part of it without holding it; a kind that is not streamed still gets a large record whole. A
// failed attempt has the record delivered again from its head; a script cut inside the payload ends the
// run as damage, fatal, with nothing after it played.
TEST_F(Player, LargePayloadsStreamThroughTheWindow) {
  const int64_t n = 6 << 20, k = 4 << 20, block = 64 << 10;
  std::string bytes(static_cast<size_t>(n + k), '\0');
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    if (static_cast<int64_t>(i) < n) sum += static_cast<uint8_t>(bytes[i]);
  }
  TRecordWriter w;
  w.Add(L"TestRec", L"first");
  const int64_t head = w.AddWith(L"TestStreamed", [&](ItlStream& s) {
    s.WriteInt64(n);
    s.WriteInt64(k);
    s.WriteBuf(bytes.data(), n + k);
    s.WriteWideStr(L"big");
  });
  const std::wstring plain(700000, L'p');  // more than arrives ahead of a streamed record
  w.Add(L"TestRec", plain);
  w.Add(L"TestRec", L"last");
  const std::string all = w.Bytes();
  const std::wstring streamed = L"streamed:big:" + std::to_wstring(sum);
  struct Case {
    const char* name;
    int failures;
    size_t cut;  // bytes of the script delivered; 0: all
  };
  const Case cases[] = {{"read through a window", 0, 0},
                        {"a failed attempt reads it again", 1, 0},
                        {"cut inside the payload", 0, static_cast<size_t>(head + n / 2)},
                        {"cut inside the part passed over", 0, static_cast<size_t>(head + n + k / 2)}};
  root->SetValue(L"_Var_RetryCount", Variant(L"2"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal().Reset();
    if (c.failures) Journal().Failures[L"big"] = c.failures;
    TFakeController feeder;
    feeder.Source = c.cut ? all.substr(0, c.cut) : all;
    feeder.BlockSize = block;
    TScenarioPlayer async(root, &feeder);
    feeder.Player = &async;
    async.Init(TtlStream::Create(), TtlStream::Create(), true, static_cast<int64_t>(all.size()), true, 0);
    const TState state = async.Start();
    if (c.cut) {
      EXPECT_NE(state, sWork);
      EXPECT_EQ(Played(), (Tags{L"first"}));
      ASSERT_EQ(feeder.Errors.size(), 1u);
      EXPECT_EQ(feeder.Errors[0].second, TInstallErrorType::etFatal);
      EXPECT_NE(feeder.Errors[0].first.find(L"truncated"), std::wstring::npos) << ToUtf8(feeder.Errors[0].first);
      continue;
    }
    EXPECT_EQ(state, sWork);
    EXPECT_EQ(Played(), (Tags{L"first", streamed, plain, L"last"}));
    for (auto& e : feeder.Errors) ADD_FAILURE() << ToUtf8(e.first);
    EXPECT_EQ(feeder.Reloads > 0, c.failures > 0);
    // The plain record and a block; never the streamed one.
    EXPECT_LT(feeder.MostHeld, 2 << 20);
  }
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
}

// Records passed over (their feature is off) are never gathered, however large: the window moves past
// them block by block.
TEST_F(Player, LargeRecordsPassedOverAreNeverHeld) {
  root->SetValue(L"Off", Variant(L"False"));
  const int64_t n = 8 << 20, block = 64 << 10;
  const std::string bytes(static_cast<size_t>(n), 'b');
  TRecordWriter w;
  w.Add(L"TestRec", L"first");
  w.AddWith(L"TestStreamed", [&](ItlStream& s) {
    s.WriteInt64(n);
    s.WriteInt64(0);
    s.WriteBuf(bytes.data(), n);
    s.WriteWideStr(L"big");
  }, L"Off");
  w.Add(L"TestRec", std::wstring(1500000, L'p'), 0, L"Off");
  w.Add(L"TestRec", L"last");
  const std::string all = w.Bytes();
  TFakeController feeder;
  feeder.Source = all;
  feeder.BlockSize = block;
  TScenarioPlayer async(root, &feeder);
  feeder.Player = &async;
  async.Init(TtlStream::Create(), TtlStream::Create(), true, static_cast<int64_t>(all.size()), true, 0);
  EXPECT_EQ(async.Start(), sWork);
  EXPECT_EQ(Played(), (Tags{L"first", L"last"}));
  for (auto& e : feeder.Errors) ADD_FAILURE() << ToUtf8(e.first);
  EXPECT_LE(feeder.MostHeld, TScenarioPlayer::c_StreamedAhead + 2 * block);
}

// Damaged streams end through the failure path with a clear error; the run never hangs.
TEST_F(Player, DamagedRecords) {
  auto patchEnd = [](TRecordWriter& w, size_t record, int64_t end) {
    w.Stream->SetPos(w.Starts[record]);
    w.Stream->WriteInt64((int64_t(1) << 48) + end);
  };
  struct Case {
    const wchar_t* name;
    std::function<void(TRecordWriter&)> build;
    const wchar_t* message;
  } cases[] = {
      {L"end before head",
       [&](TRecordWriter& w) {
         w.Add(L"TestRec", L"a");
         w.Add(L"TestRec", L"b");
         patchEnd(w, 1, w.Starts[1] + 4);
       },
       L"The operation record at position"},
      {L"end beyond the data",
       [&](TRecordWriter& w) {
         w.Add(L"TestRec", L"a");
         patchEnd(w, 0, 100000);
       },
       L"outside the data"},
      {L"more children than follow",
       [](TRecordWriter& w) {
         w.Add(L"TestParent", L"p", 5);
         w.Add(L"TestRec", L"c");
       },
       L"is truncated"},
      {L"negative child count",
       [](TRecordWriter& w) { w.Add(L"TestParent", L"p", -3); },
       L"child count is -3"},
      {L"unknown kind", [](TRecordWriter& w) { w.Add(L"Nope", L"a"); }, L"Unknown operation \"Nope\"."},
      {L"truncated payload",
       [](TRecordWriter& w) {
         int64_t start = StartRecord(*w.Stream, L"", L"TestRec : 1");
         w.Stream->WriteInt(500);  // a string of 500 characters that are not there
         FinishRecord(*w.Stream, start);
       },
       L"< 1000"},
      {L"trailing bytes", [](TRecordWriter& w) {
         w.Add(L"TestRec", L"a");
         w.Stream->WriteByte(1);
         w.Stream->WriteByte(2);
       },
       L"is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal().Reset();
    TFakeController silent;
    TScenarioPlayer p(root, &silent);
    silent.OnErrorAction = [&](TInstallErrorType) { p.Stop(); };
    TRecordWriter w;
    c.build(w);
    p.Init(w.Data(), TtlStream::Create(), true);
    EXPECT_EQ(p.Start(), sCancel);
    ASSERT_EQ(silent.Errors.size(), 1u);
    EXPECT_NE(silent.Errors[0].first.find(c.message), std::wstring::npos) << silent.Errors[0].first;
    EXPECT_EQ(silent.Errors[0].second, TInstallErrorType::etMinor);
  }
}

TEST_F(Player, NoAttemptsStillSkipSafely) {
  // With no attempt the record is never read; walking past it must not trust a damaged head.
  root->SetValue(L"_Var_RetryCount", Variant(L"0"));
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Add(L"TestRec", L"b");
  player->Init(w.Data(), nullptr, true);
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_TRUE(Played().empty());

  w.Stream->SetPos(w.Starts[1]);
  w.Stream->WriteInt64((int64_t(1) << 48) + 2);
  player->Init(w.Data(), nullptr, true);
  player->Start();
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etFatal);
  EXPECT_NE(controller.Errors[0].first.find(L"corrupted"), std::wstring::npos);
}

TEST_F(Player, DamagedLogBackwards) {
  TRecordWriter w;
  w.Add(L"TestRec", L"a");
  w.Stream->SetPos(w.Stream->Get_Size() - 8);
  w.Stream->WriteInt64(9999);
  player->Init(w.Data(), nullptr, false);
  player->Start();
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].first, L"The data is corrupted.");
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etFatal);
  EXPECT_TRUE(Played().empty());
}

TEST_F(Player, AnUndoRecordThatFailsInASilentRollbackIsPassedOverAndReported) {
  TRecordWriter w;
  for (const wchar_t* tag : {L"a", L"b", L"c", L"d"}) w.Add(L"TestRec", tag);
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  ASSERT_EQ(player->Start(), sWork);

  // With nobody to answer: silent, and without a controller at all.
  for (bool withController : {true, false}) {
    SCOPED_TRACE(withController ? "silent" : "no controller");
    Journal().Reset();
    controller.Errors.clear();
    controller.Lines.clear();
    controller.Silent = true;
    Journal().Failures[L"undo:c"] = 1;
    Journal().Failures[L"undo:a"] = 1;
    TScenarioPlayer alone(root, nullptr);
    IScenarioPlayerInt& rollback = withController ? static_cast<IScenarioPlayerInt&>(*player) : alone;
    rollback.Init(undo, nullptr, false);
    EXPECT_NE(rollback.Start(), sWork);
    EXPECT_EQ(Played(), (Tags{L"undo:d", L"undo:b"}));
    if (!withController) continue;
    // One report at the end, after everything else was undone, naming both failures.
    ASSERT_EQ(controller.Errors.size(), 1u);
    EXPECT_EQ(controller.Errors[0].first, L"2 operations could not be undone:\r\nfailure of undo:c\r\nfailure of undo:a");
    EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etMajor);
    EXPECT_TRUE(controller.Logged(L"The operation could not be undone: failure of undo:c"));
    EXPECT_FALSE(controller.Logged(L"All operations are complete."));
  }

  // In the wizard the user chooses: cancel leaves the rest of the log unplayed.
  controller.Silent = false;
  controller.OnErrorAction = [&](TInstallErrorType) { player->Stop(); };
  Journal().Reset();
  Journal().Failures[L"undo:c"] = 1;
  player->Init(undo, nullptr, false);
  EXPECT_EQ(player->Start(), sCancel);
  EXPECT_EQ(Played(), Tags{L"undo:d"});
}

TEST_F(Player, WithoutAControllerAFailureCancels) {
  Journal().Failures[L"x"] = 1;
  TScenarioPlayer alone(root, nullptr);
  TRecordWriter w;
  w.Add(L"TestRec", L"x");
  alone.Init(w.Data(), nullptr, true);
  EXPECT_EQ(alone.Start(), sCancel);
}

// The worker and the task threads are the kit's threads: the start hooks run on them first.
thread_local bool t_hooked = false;

class TTestHooked : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    Journal().Add(t_hooked ? L"worker hooked" : L"worker not hooked");
    player.AddTask([] { Journal().Add(t_hooked ? L"task hooked" : L"task not hooked"); }, L"hooked");
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

TEST_F(Player, ThreadsRunTheStartHooks) {
  static bool added = false;
  if (!added) AddThreadStartHook([] { t_hooked = true; });
  added = true;
  RegisterOperations({OperationClass<TTestHooked>(L"TTestHooked")});
  TRecordWriter w;
  w.Add(L"TestHooked", L"");
  player->Init(w.Data(), nullptr, true);
  player->Start();
  EXPECT_EQ(Played(), (Tags{L"worker hooked", L"task hooked"}));
}

TEST_F(Player, ResourceLocks) {
  player->LockResource(L"C:\\a", L"Waiting for a");
  EXPECT_FALSE(player->IsResourceFree(L"C:\\a"));
  EXPECT_TRUE(player->IsResourceFree(L"c:\\a"));  // names are compared exactly
  EXPECT_THROW(player->LockResource(L"C:\\a", L"again"), Error);
  player->SetDescription(L"before");
  player->WaitForResource(L"C:\\other");
  EXPECT_EQ(player->Description(), L"before");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    player->UnLockResource(L"C:\\a");
  });
  player->WaitForResource(L"C:\\a");
  release.join();
  EXPECT_EQ(player->Description(), L"Waiting for a");
  player->UnLockResource(L"never locked");
}

// A failure inside a container leaves what its completed children changed on the machine: their undo
// records stay for the rollback, whether the container itself fails or the script it is read from
// ends in the middle of its children (a cut package). A script that cannot be read is no failed
// attempt: it ends the run as a fatal error at any depth, with nothing retried or asked.
TEST_F(Player, AFailureInsideAContainerKeepsTheUndoOfItsCompletedChildren) {
  // Delivers the script in blocks and fails, as a cut package does, once `Cut` bytes are out.
  class TCutFeeder : public TFakeController {
   public:
    size_t Cut = 0;
    bool AsyncUnPack(const ItlStreamPtr& destination) override {
      if (Delivered >= Cut) throw Error(L"Failed to unpack the installation file.");
      return TFakeController::AsyncUnPack(destination);
    }
  };
  auto build = [] {
    TRecordWriter w;
    w.Add(L"TestRec", L"before");
    w.Add(L"TestParent", L"p", 6);
    for (int i = 1; i <= 6; ++i) w.Add(L"TestRec", L"child" + std::to_wstring(i) + std::wstring(40, L'x'));
    return w;
  };
  root->SetValue(L"_Var_RetryCount", Variant(L"3"));
  for (double at : {0.3, 0.6, 0.9}) {
    SCOPED_TRACE(at);
    Journal().Reset();
    TRecordWriter w = build();
    std::string all = w.Bytes();
    TCutFeeder feeder;
    feeder.Source = all;
    feeder.BlockSize = 16;
    feeder.Cut = static_cast<size_t>(static_cast<double>(all.size()) * at);
    TScenarioPlayer cut(root, &feeder);
    feeder.Player = &cut;
    auto undo = TtlStream::Create();
    cut.Init(TtlStream::Create(), undo, true, static_cast<int64_t>(all.size()), true, 0);
    EXPECT_NE(cut.Start(), sWork);
    ASSERT_EQ(feeder.Errors.size(), 1u);
    EXPECT_NE(feeder.Errors[0].first.find(L"Failed to unpack the installation file."), std::wstring::npos)
        << ToUtf8(feeder.Errors[0].first);
    EXPECT_EQ(feeder.Errors[0].second, TInstallErrorType::etFatal);
    Tags played = Played();
    played.erase(std::remove(played.begin(), played.end(), L"p"), played.end());
    EXPECT_FALSE(played.empty());
    EXPECT_EQ(UndoTags(undo), played);
    EXPECT_FALSE(feeder.Logged(L"Attempt number 1 failed with exception: Failed to unpack the installation file."));
  }

  // The container's own failure after its children: it is tried again, and nothing its children
  // recorded in either attempt is dropped (played backwards, the second attempt's records come first).
  Journal().Reset();
  Journal().Failures[L"p"] = 1;
  TRecordWriter w = build();
  auto undo = TtlStream::Create();
  player->Init(w.Data(), undo, true);
  EXPECT_EQ(player->Start(), sWork);
  Tags expected{L"before"};
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= 6; ++i) expected.push_back(L"child" + std::to_wstring(i) + std::wstring(40, L'x'));
  EXPECT_EQ(UndoTags(undo), expected);
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  Journal().Reset();
  Journal().Failures[L"p"] = 1;
  undo = TtlStream::Create();
  player->Init(build().Data(), undo, true);
  player->Start();
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].first, L"failure of p");
  EXPECT_EQ(UndoTags(undo), Tags(expected.begin(), expected.begin() + 7));
}

}  // namespace
}  // namespace ferry
