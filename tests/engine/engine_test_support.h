#pragma once
// Small operation kinds, a controller that records what the player tells it, and a writer of
// hand-built record streams for the engine's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/operation_info.h"
#include "engine/player.h"
#include "engine/record.h"
#include "engine/registry.h"
#include "foundation/errors.h"
#include "foundation/stream.h"

namespace ferry::test {

// What the test kinds did, in order, shared by every kind of a test.
struct TJournal {
  std::mutex Lock;
  std::vector<std::wstring> Entries;
  // Tag -> number of attempts that still fail.
  std::map<std::wstring, int> Failures;
  std::map<std::wstring, int64_t> Progress;
  int Finished = 0;

  void Add(const std::wstring& entry) {
    std::lock_guard guard(Lock);
    Entries.push_back(entry);
  }
  std::vector<std::wstring> Take() {
    std::lock_guard guard(Lock);
    return Entries;
  }
  void Reset() {
    std::lock_guard guard(Lock);
    Entries.clear();
    Failures.clear();
    Progress.clear();
    Finished = 0;
  }
};

inline TJournal& Journal() {
  static TJournal journal;
  return journal;
}

// A failure of a test kind; a tag naming damage fails as damaged package data does.
[[noreturn]] inline void Fail(const std::wstring& tag) {
  if (tag.find(L"damaged") != std::wstring::npos) throw DamagedDataError(L"failure of " + tag);
  throw Error(L"failure of " + tag);
}

// Payload: one string, the tag. Executing journals the tag, records `TestUndo` with the tag as the
// undo operation, then fails as often as the journal says.
class TTestRec : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = player.ReadExpandedStr();
    {
      std::lock_guard guard(Journal().Lock);
      Journal().Progress[tag] = player.Progress();
    }
    player.AddOperationByStr(L"TestUndo: {Tag : \"" + tag + L"\"}");
    {
      std::lock_guard guard(Journal().Lock);
      auto it = Journal().Failures.find(tag);
      if (it != Journal().Failures.end() && it->second > 0) {
        --it->second;
        Fail(tag);
      }
    }
    Journal().Add(tag);
  }
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {
    stream->WriteWideStr(info.GetValue(L"Tag").ToString());
  }
};

// The undo kind: journals `undo:<tag>`, or fails as often as the journal says for `undo:<tag>`; a path
// kind, so it survives PatchModules.
class TTestUndo : public IimPathOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = L"undo:" + player.ReadExpandedStr();
    {
      std::lock_guard guard(Journal().Lock);
      auto it = Journal().Failures.find(tag);
      if (it != Journal().Failures.end() && it->second > 0) {
        --it->second;
        Fail(tag);
      }
    }
    Journal().Add(tag);
  }
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {
    stream->WriteWideStr(info.GetValueDef(L"Tag", Variant(L""), false, false).ToString());
  }
};

// A non-path kind for undo texts.
class TTestPlain : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override { Journal().Add(L"plain:" + player.ReadExpandedStr()); }
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {
    stream->WriteWideStr(info.GetValueDef(L"Tag", Variant(L""), true, false).ToString());
  }
};

// Payload: the tag; runs its children after journaling itself, then fails as often as the journal
// says for the tag.
class TTestParent : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = player.ReadExpandedStr();
    Journal().Add(tag);
    player.ExecuteChildOperations(false);
    std::lock_guard guard(Journal().Lock);
    auto it = Journal().Failures.find(tag);
    if (it != Journal().Failures.end() && it->second > 0) {
      --it->second;
      Fail(tag);
    }
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

// Payload: the tag; a wizard stage with one control, journaled as it is shown.
class TTestStage : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = player.ReadExpandedStr();
    player.InitStage({tag, L"", L""});
    TimControlInfo control;
    control.ID = tag;
    player.AddStageControl(control);
    Journal().Add(L"stage:" + tag);
    player.WaitForStage();
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

// Payload: a number of passes; plays its children that often, as a list of items does.
class TTestLoop : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    const int64_t passes = Variant(player.ReadExpandedStr()).ToInt64();
    for (int64_t i = 0; i < passes && !player.IsCancelled(); ++i) player.ExecuteChildOperations(false);
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

// No payload, does nothing.
class TTestNop : public IimOperation {
 public:
  void Execute(IimScenarioPlayer&) override {}
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

// Writes `Count` records of `TestUndo` with the tags `<Tag>1`, `<Tag>2`, ...
class TTestBatch : public IimBatchOperation {
 public:
  void Execute(IimScenarioPlayer&) override {}
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
  int ParseBatch(IimOperationInfo& info, const ItlStreamPtr& stream, IimBuilder& builder) override {
    int count = static_cast<int>(info.GetValue(L"Count").ToInt64());
    for (int i = 1; i <= count; ++i) {
      int64_t start = builder.StartOperation(info);
      stream->WriteWideStr(info.GetValue(L"Tag").ToString() + std::to_wstring(i));
      builder.FinishOperation(start);
    }
    return count;
  }
};

// Told at the end of a run.
class TTestSteps : public IimOperation, public IimSetupSteps {
 public:
  void Execute(IimScenarioPlayer&) override {}
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
  void OnFinish(IimScenarioPlayer&) override { ++Journal().Finished; }
};

// Payload: the tag; starts a background task that journals `task:<tag>` (or fails for tag `bad`).
// Writes bytes as extracting a file does, noting the progress after a few bytes and after far more
// than its record holds.
class TTestWrite : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = player.ReadExpandedStr();
    for (auto [suffix, bytes] : {std::pair{L"+10", int64_t(10)}, std::pair{L"+more", int64_t(1) << 20}}) {
      player.RegisterProceedData(bytes);
      std::lock_guard guard(Journal().Lock);
      Journal().Progress[tag + suffix] = player.Progress();
    }
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

class TTestTask : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = player.ReadExpandedStr();
    player.AddTask(
        [tag] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (tag == L"bad") throw Error(L"task broke");
          Journal().Add(L"task:" + tag);
        },
        L"Task " + tag);
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

// Payload: Int64 n, Int64 k, n bytes read piece by piece, k bytes passed over, then the tag. Journals
// `streamed:<tag>:<sum of the n bytes>`, or fails (after reading) as often as the journal says.
class TTestStreamed : public IimStreamedOperation {
 public:
  static constexpr int64_t c_Piece = 1000;
  void Execute(IimScenarioPlayer& player) override {
    ItlStreamPtr data = player.Data();
    player.RequirePayload(16);
    const int64_t n = data->ReadInt64(), k = data->ReadInt64();
    uint64_t sum = 0;
    uint8_t piece[c_Piece];
    for (int64_t left = n; left > 0;) {
      const int64_t count = std::min(left, c_Piece);
      player.RequirePayload(count);
      if (data->RemainSize() < count || !data->ReadBuf(piece, count)) throw DamagedDataError(L"cut short");
      for (int64_t i = 0; i < count; ++i) sum += piece[i];
      left -= count;
    }
    player.SkipPayload(k);
    player.RequirePayload(player.PayloadLeft());
    const std::wstring tag = player.ReadExpandedStr();
    {
      std::lock_guard guard(Journal().Lock);
      auto it = Journal().Failures.find(tag);
      if (it != Journal().Failures.end() && it->second > 0) {
        --it->second;
        Fail(tag);
      }
    }
    Journal().Add(L"streamed:" + tag + L":" + std::to_wstring(sum));
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

inline void RegisterTestKinds() {
  ReleaseOperations();
  RegisterOperations({OperationClass<TTestRec>(L"TTestRec"), OperationClass<TTestUndo>(L"TTestUndo"),
                      OperationClass<TTestPlain>(L"TTestPlain"), OperationClass<TTestParent>(L"TTestParent"),
                      OperationClass<TTestLoop>(L"TTestLoop"), OperationClass<TTestStage>(L"TTestStage"),
                      OperationClass<TTestNop>(L"TTestNop"), OperationClass<TTestBatch>(L"TTestBatch"),
                      OperationClass<TTestSteps>(L"TTestSteps"), OperationClass<TTestTask>(L"TTestTask"),
                      OperationClass<TTestWrite>(L"TTestWrite"), OperationClass<TTestStreamed>(L"TTestStreamed")});
}

// Answers the player's questions; what happens on an error is up to the test.
class TFakeController : public IimController {
 public:
  std::mutex Lock;
  std::vector<std::wstring> Lines;
  std::vector<std::pair<std::wstring, TInstallErrorType>> Errors;
  std::function<void(TInstallErrorType)> OnErrorAction;
  // Stopped on an error when no action is set.
  IScenarioPlayerInt* Player = nullptr;
  bool Silent = false;
  // Asynchronous delivery: the whole scenario, handed out `BlockSize` bytes per call.
  std::string Source;
  size_t Delivered = 0;
  size_t BlockSize = 0;
  int UnpackCalls = 0;
  int Reboots = 0;
  // For whom the run installs; machine-wide unless a test says otherwise.
  TInstallScope RunScope;

  const TInstallScope& Scope() override { return RunScope; }
  void Log(const std::wstring& text) override {
    std::lock_guard guard(Lock);
    Lines.push_back(text);
  }
  void LogError(const std::wstring& text) override { Log(text); }
  void OnError(const std::wstring& text, TInstallErrorType type) override {
    {
      std::lock_guard guard(Lock);
      Errors.emplace_back(text, type);
    }
    if (OnErrorAction) OnErrorAction(type);
    else if (Player) Player->Stop();  // as in a silent run
  }
  bool IsSilent() override { return Silent; }
  void LockMainWindow() override {}
  void UnLockMainWindow() override {}
  // The player's progress as each block was asked for.
  std::vector<int64_t> ProgressAtUnpack;
  bool AsyncUnPack(const ItlStreamPtr& destination) override {
    ++UnpackCalls;
    if (Player) ProgressAtUnpack.push_back(Player->Progress());
    if (Delivered >= Source.size()) return false;
    size_t n = std::min(BlockSize, Source.size() - Delivered);
    destination->WriteBuf(Source.data() + Delivered, static_cast<int64_t>(n));
    Delivered += n;
    MostHeld = std::max(MostHeld, destination->Get_Size());
    return true;
  }
  // Delivery again from the block that holds `position`; the most the player's data held at once.
  int Reloads = 0;
  int64_t MostHeld = 0;
  int64_t ReloadScript(int64_t position, const ItlStreamPtr& destination) override {
    if (BlockSize == 0 || position < 0 || static_cast<size_t>(position) >= Delivered) return -1;
    ++Reloads;
    Delivered = static_cast<size_t>(position) / BlockSize * BlockSize;
    const auto start = static_cast<int64_t>(Delivered);
    destination->Clear();
    AsyncUnPack(destination);
    destination->SetPos(0);
    return start;
  }
  void ContinueAfterReboot() override { ++Reboots; }
  void InitStage(const TStageDesc&) override {}
  void AddStageControl(const TimControlInfo&) override {}
  // The answers of the stages, in order; forward when none is left.
  std::vector<TtlDirection> Directions;
  TtlDirection WaitForStage() override {
    if (Directions.empty()) return TtlDirection::tldForward;
    TtlDirection direction = Directions.front();
    Directions.erase(Directions.begin());
    return direction;
  }

  bool Logged(const std::wstring& line) {
    std::lock_guard guard(Lock);
    return std::find(Lines.begin(), Lines.end(), line) != Lines.end();
  }
  int CountLines(const std::wstring& prefix) {
    std::lock_guard guard(Lock);
    return static_cast<int>(std::count_if(Lines.begin(), Lines.end(),
                                          [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

// Writes records by hand, as the builder does: a head, the payload, a tail with a child count.
struct TRecordWriter {
  ItlStreamPtr Stream = TtlStream::Create();
  std::vector<int64_t> Starts;

  // A record of `kind` whose payload is `tag` (none when empty), followed by `children` records that
  // the caller writes next.
  int64_t Add(const std::wstring& kind, const std::wstring& tag, int32_t children = 0,
              const std::wstring& features = L"") {
    int64_t start = StartRecord(*Stream, features, kind + L" : 1");
    if (!tag.empty()) Stream->WriteWideStr(tag);
    FinishRecord(*Stream, start, children);
    Starts.push_back(start);
    return start;
  }
  // A record of `kind` whose payload `write` writes.
  int64_t AddWith(const std::wstring& kind, const std::function<void(ItlStream&)>& write,
                  const std::wstring& features = L"") {
    int64_t start = StartRecord(*Stream, features, kind + L" : 1");
    write(*Stream);
    FinishRecord(*Stream, start, 0);
    Starts.push_back(start);
    return start;
  }
  // The stream positioned at its start, ready to play.
  ItlStreamPtr Data() {
    Stream->SetPos(0);
    return Stream;
  }
  std::string Bytes() {
    std::string bytes(static_cast<size_t>(Stream->Get_Size()), '\0');
    Stream->SetPos(0);
    Stream->ReadBuf(bytes.data(), static_cast<int64_t>(bytes.size()));
    Stream->SetPos(0);
    return bytes;
  }
};

// The project store with the variables the controller sets before any scenario plays.
inline std::shared_ptr<TOperationInfo> NewRoot() {
  auto root = TOperationInfo::Create(nullptr, nullptr);
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  root->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  root->SetValue(L"_Var_AfterFail", Variant(L""));
  return root;
}

// The tags of the records in an undo stream, read back by playing nothing: each record's payload.
inline std::vector<std::wstring> UndoTags(const ItlStreamPtr& undo) {
  std::vector<std::wstring> tags;
  undo->SetPos(0);
  while (undo->RemainSize() > 0) {
    uint64_t end = static_cast<uint64_t>(undo->ReadInt64());
    undo->ReadWideStr();
    undo->ReadWideStr();
    tags.push_back(undo->ReadWideStr());
    undo->SetPos(RecordEnd(end));
  }
  return tags;
}

}  // namespace ferry::test
