// The player as record builder: compiling text-form operations into the undo stream and executing
// them directly.
#include "engine/operation_info.h"
#include "engine/player.h"
#include "engine/record.h"
#include "engine/registry.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/json.h"

namespace ferry {

namespace {

// The property record of the first operation in a text.
std::shared_ptr<TOperationInfo> ReadTextOperation(const std::wstring& text, const IOperationInfoPtr& root) {
  ItlJSONPtr node = TtlJSON::Create();
  node->ParseSrc(text);
  if (node->Count() == 0) throw ferry::Error(Format(L"Incorrect operation \"%s\"", {text}));
  return TOperationInfo::Create(node->GetChildByIndex(0), root, nullptr);
}

}  // namespace

int64_t TScenarioPlayer::StartOperation(IimOperationInfo& info) {
  TScenarioItem* item = CurrentItem();
  FERRY_ASSERT(item && item->Undo);
  auto* record = dynamic_cast<IOperationInfoInt*>(&info);
  FERRY_ASSERT(record && record->Item());
  std::wstring features = info.GetValueDef(L"Feature", Variant(L""), false, false).ToString();
  return StartRecord(*item->Undo, features, record->Item()->NameEx());
}

void TScenarioPlayer::FinishOperation(int64_t startPosition) {
  TScenarioItem* item = CurrentItem();
  FERRY_ASSERT(item && item->Undo);
  FinishRecord(*item->Undo, startPosition);
}

int TScenarioPlayer::StoreOperation(IOperationInfoInt& info) {
  TScenarioItem* item = CurrentItem();
  if (!item || !item->Undo) return 0;
  ItlStreamPtr undo = item->Undo;
  FERRY_ASSERT(info.Item());
  std::shared_ptr<IimOperation> operation = OperationByName(info.Item()->Name());
  if (!std::dynamic_pointer_cast<IimPathOperation>(operation) &&
      !info.GetValueDef(L"PatchModules", Variant(L""), true, false).ToString().empty())
    return 0;
  // What an operation reports while it compiles is for the builder's console, not for a setup's.
  TQuietConsole quiet;
  if (auto batch = std::dynamic_pointer_cast<IimBatchOperation>(operation))
    return batch->ParseBatch(info, undo, *this);
  int64_t start = StartOperation(info);
  operation->Parse(info, undo);
  FinishOperation(start);
  return 1;
}

void TScenarioPlayer::AddOperationByStr(const std::wstring& text) {
  bool enabled = Vars().GetValueDef(L"EnableUndo", Variant(true), true).ToBool();
  TScenarioItem* item = CurrentItem();
  if (!enabled || !item || !item->Undo) return;
  Log(L"      << " + text);
  auto info = ReadTextOperation(text, FRootInfo);
  // An undo record puts back what was done, whatever a patch's module list says: a patch that is rolled
  // back must also remove what it added.
  info->TtlVariables::SetValue(L"PatchModules", Variant(L""));
  StoreOperation(*info);
}

void TScenarioPlayer::ExecOperationByStr(const std::wstring& text) {
  auto info = ReadTextOperation(text, FRootInfo);
  // A move the data still owes belongs to the data, not to the scratch stream that stands in for it.
  if (FPendingPosition >= 0 && CurrentItem()) MoveTo(FPendingPosition, c_RecordTailSize);

  // Outside a run there is no item to borrow: a scratch one stands in for it.
  bool scratch = false;
  {
    std::lock_guard guard(*this);
    if (!CurrentItem()) {
      FItems.push_back({});
      FItem = static_cast<int>(FItems.size()) - 1;
      scratch = true;
    }
  }
  const int index = FItem;
  ItlStreamPtr savedData = FItems[index].Data;
  ItlStreamPtr savedUndo = FItems[index].Undo;
  struct RestoreItem {
    TScenarioPlayer& Player;
    int Index;
    ItlStreamPtr Data, Undo;
    bool Scratch;
    ~RestoreItem() {
      std::lock_guard guard(Player);
      if (Scratch) {
        Player.FItems.erase(Player.FItems.begin() + Index);
        Player.FItem = 0;
      } else {
        Player.FItems[Index].Data = Data;
        Player.FItems[Index].Undo = Undo;
      }
    }
  } restore{*this, index, savedData, savedUndo, scratch};

  ItlStreamPtr compiled = TtlStream::Create(L"", ssTemporary, c_ToggleSize);
  {
    std::lock_guard guard(*this);
    FItems[index].Undo = compiled;
  }
  StoreOperation(*info);
  compiled->SetPos(0);
  {
    std::lock_guard guard(*this);
    FItems[index].Data = compiled;
    FItems[index].Undo = savedUndo;
  }
  // The operation that executes this one may be a container about to play its children.
  const bool replayable = FReplayable;
  DoExecuteOperation(false, false);
  FReplayable = replayable;
}

}  // namespace ferry
