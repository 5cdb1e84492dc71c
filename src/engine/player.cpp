#include "engine/player.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <thread>

#include "engine/record.h"
#include "engine/registry.h"
#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

namespace {

void SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::wstring Decimal(int64_t value) { return std::to_wstring(value); }

// Script data that cannot be read or walked (a package cut or damaged): it ends the run at every depth
// as a fatal error. It is no failed attempt of the records around it, so nothing is retried or asked,
// and the undo records of what their children changed stay.
class TScriptDataError : public DamagedDataError {
 public:
  using DamagedDataError::DamagedDataError;
};

// Runs a read of the script: any failure of it is a TScriptDataError.
template <class F>
void ReadingScript(F&& read) {
  try {
    read();
  } catch (const CancelError&) {
    throw;
  } catch (const TScriptDataError&) {
    throw;
  } catch (const std::exception& e) {
    throw TScriptDataError(ExceptionMessage(e));
  }
}

// Restores a value when the scope ends, however it ends.
template <class T>
struct Restore {
  T& Field;
  T Saved;
  explicit Restore(T& field) : Field(field), Saved(field) {}
  ~Restore() { Field = Saved; }
};

}  // namespace

std::wstring DialogTypeName(TtlDialogType type) {
  switch (type) {
    case TtlDialogType::dtStatic: return L"Static";
    case TtlDialogType::dtWarning: return L"Warning";
    case TtlDialogType::dtError: return L"Error";
    case TtlDialogType::dtInfo: return L"Info";
  }
  return L"";
}

std::wstring ContainerPathText(const std::vector<TContainerPass>& path) {
  std::wstring text;
  for (const TContainerPass& step : path) {
    if (!text.empty()) text += L",";
    text += Decimal(step.Head) + L"." + Decimal(step.Pass);
  }
  return text;
}

std::vector<TContainerPass> ParseContainerPath(const std::wstring& text) {
  std::vector<TContainerPass> path;
  if (Trim(text).empty()) return path;
  for (const std::wstring& item : Split(text, L",")) {
    std::wstring head, pass;
    int64_t h = 0, n = 0;
    if (!Split(item, L".", head, pass) || !TryToInt64(head, h) || !TryToInt64(pass, n) || h < 0 || n < 0 ||
        n > INT32_MAX || (!path.empty() && h <= path.back().Head))
      throw ferry::Error(Format(L"The containers to continue in (\"%s\") are damaged.", {text}));
    path.push_back({h, static_cast<int>(n)});
  }
  return path;
}

TScenarioPlayer::TScenarioPlayer(IOperationInfoPtr rootInfo, IimController* controller)
    : FRootInfo(std::move(rootInfo)), FController(controller) {
  FERRY_ASSERT(FRootInfo);
}

TScenarioPlayer::~TScenarioPlayer() {
  // Task threads call back into the player; it must not go away under them.
  for (auto& task : FTasks)
    while (!task->Done()) SleepMs(1);
}

void TScenarioPlayer::Log(const std::wstring& text) {
  if (FController) FController->Log(text);
}

void TScenarioPlayer::Report(const std::wstring& text, TInstallErrorType type) {
  if (FController) {
    FController->OnError(text, type);
  } else if (type == TInstallErrorType::etMinor) {
    // Nobody can answer the retry-or-cancel question: cancel rather than wait forever.
    Stop();
  }
}

bool TScenarioPlayer::CanAnswer() { return FController && !FController->IsSilent(); }

std::wstring TScenarioPlayer::UndoFailuresText() {
  if (FUndoFailures.empty()) return L"";
  std::wstring text = FUndoFailures.size() == 1
                          ? std::wstring(L"One operation could not be undone:")
                          : Format(L"%d operations could not be undone:", {static_cast<int64_t>(FUndoFailures.size())});
  for (const std::wstring& failure : FUndoFailures) text += L"\r\n" + failure;
  return text;
}

void TScenarioPlayer::SetState(TState state) {
  std::lock_guard guard(*this);
  FState = state;
}

TState TScenarioPlayer::State() {
  std::lock_guard guard(*this);
  return FState;
}

void TScenarioPlayer::Continue() { SetState(sWork); }

void TScenarioPlayer::Stop() {
  std::lock_guard guard(*this);
  if (FState != sIdle) FState = sCancel;
}

void TScenarioPlayer::Pause() {
  std::lock_guard guard(*this);
  if (FState == sWork) FState = sPause;
}

void TScenarioPlayer::Resume() {
  std::lock_guard guard(*this);
  if (FState == sPause) FState = sWork;
}

bool TScenarioPlayer::IsCancelled() {
  while (State() == sPause) NOP();
  return State() == sCancel;
}

std::wstring TScenarioPlayer::Description() {
  std::lock_guard guard(*this);
  return FDescription;
}

void TScenarioPlayer::SetDescription(const std::wstring& value) {
  std::wstring custom = Vars().GetValueDef(L"Description", Variant(L""), true).ToString();
  {
    std::lock_guard guard(*this);
    FDescription = custom.empty() ? value : custom;
  }
  if (!custom.empty()) Log(L"   " + custom);
  Log(L"   >>" + value);
}

void TScenarioPlayer::AddMessage(const std::wstring& text, TtlDialogType type) {
  Log(DialogTypeName(type) + L" : " + text);
  std::lock_guard guard(*this);
  FMessages.push_back({type, text});
}

std::vector<TMessage> TScenarioPlayer::GetMessages() {
  std::lock_guard guard(*this);
  return FMessages;
}

void TScenarioPlayer::Init(ItlStreamPtr data, ItlStreamPtr undo, bool forward, int64_t size, bool async,
                           int64_t offset) {
  if (size == 0 && data) size = data->Get_Size();
  std::lock_guard guard(*this);
  FState = sIdle;
  FItems.push_back({std::move(data), std::move(undo), forward, size, async, offset});
  FItem = 0;
}

void TScenarioPlayer::ResumeInside(std::vector<TContainerPass> path, int64_t target) {
  FResumePath = std::move(path);
  FResumeTarget = FResumePath.empty() ? -1 : target;
}

void TScenarioPlayer::Clear() {
  std::lock_guard guard(*this);
  FItems.clear();
  FItem = 0;
  FTasks.clear();
}

TScenarioItem* TScenarioPlayer::CurrentItem() {
  if (FItem < 0 || FItem >= static_cast<int>(FItems.size())) return nullptr;
  return &FItems[FItem];
}

ItlStreamPtr TScenarioPlayer::Data() {
  TScenarioItem* item = CurrentItem();
  if (!item) return nullptr;
  if (FPendingPosition >= 0) MoveTo(FPendingPosition, c_RecordTailSize);
  return item->Data;
}

std::wstring TScenarioPlayer::ReadExpandedStr() { return Vars().Expand(Data()->ReadWideStr()); }

std::wstring ReadShownStr(IimScenarioPlayer& player) { return player.Vars().Expand(Tr(player.Data()->ReadWideStr())); }

void TScenarioPlayer::RegisterProceedData(int64_t size) {
  std::lock_guard guard(*this);
  FDataProceed += size;
}

int64_t TScenarioPlayer::DataProceed() {
  std::lock_guard guard(*this);
  return FDataProceed;
}

bool TScenarioPlayer::IsSilent() { return FController && FController->IsSilent(); }

void TScenarioPlayer::LockMainWindow() {
  if (FController) FController->LockMainWindow();
}

void TScenarioPlayer::UnLockMainWindow() {
  if (FController) FController->UnLockMainWindow();
}

int64_t TScenarioPlayer::Size() {
  std::lock_guard guard(*this);
  int64_t total = 0;
  for (const TScenarioItem& item : FItems) total += item.Size;
  return total;
}

int64_t TScenarioPlayer::Progress() {
  std::lock_guard guard(*this);
  TScenarioItem* item = CurrentItem();
  if (!item) return 0;
  int64_t total = 0;
  // A script delivered in blocks holds only its last part when it has played.
  for (int i = 0; i < FItem; ++i)
    if (FItems[i].Async) total += FItems[i].Size;
    else if (FItems[i].Data) total += FItems[i].Data->Get_Size();
  if (item->Fwd)
    total += FDataPosition +
             std::clamp<int64_t>(std::max(FDataProceed - FProceedAtHead, FRecordArrived), 0, FRecordLength);
  else if (item->Data) total += item->Data->Get_Size() - (FDataPosition - FDataOffset);
  return total;
}

int64_t TScenarioPlayer::ReadIntVariable(const wchar_t* name) { return Vars().GetValue(name).ToInt64(); }

// ---- playing -------------------------------------------------------------------------------------

TState TScenarioPlayer::Start() {
  FStageHistory.clear();
  TtlTasks::WaitFor([this] { WorkerBody(); }, {});
  // A run that ended by an error did not wait for its tasks; they still call back into the player.
  std::vector<std::shared_ptr<ItlTask>> tasks;
  {
    std::lock_guard guard(*this);
    tasks = FTasks;
  }
  for (auto& task : tasks)
    while (!task->Done()) NOP();
  Clear();
  TState result;
  {
    std::lock_guard guard(*this);
    result = FState;
    FState = sIdle;
  }
  Log(L"Scenario player has finished playing all the scenarios.");
  if (FRebootNeeded && FController) FController->ContinueAfterReboot();
  return result;
}

void TScenarioPlayer::WorkerBody() {
  try {
    FError.clear();
    FUndoFailures.clear();
    std::wstring taskErrors;
    SetState(sWork);
    SetDescription(L"Reading the packed content...");
    Log(L"Scenario count: " + Decimal(static_cast<int64_t>(FItems.size())));
    for (size_t i = 0; i < FItems.size(); ++i) {
      FItem = static_cast<int>(i);
      if (State() == sCancel) break;
      const TScenarioItem& item = FItems[i];
      if ((!item.Data || item.Data->IsEmpty()) && item.Size == 0) Log(L"An empty scenario is detected.");
      else ExecuteScenario();
      // A move a cancelled scenario still owed its data is void.
      FPendingPosition = -1;
      if (State() == sCancel) break;
    }

    SetDescription(L"Waiting for background tasks to complete.");
    for (auto& task : FTasks) {
      if (task->Done()) continue;
      SetDescription(task->Description());
      while (!task->Done()) SleepMs(100);
    }
    for (auto& task : FTasks) {
      std::wstring error = task->Error();
      if (error.empty()) {
        Log(L"Task \"" + task->Description() + L"\" is DONE.");
      } else {
        Log(L"Task \"" + task->Description() + L"\"\r\nError message: \"" + error + L"\"");
        if (!taskErrors.empty()) taskErrors += L"\r\n";
        taskErrors += error;
      }
    }
    std::wstring undoErrors = UndoFailuresText();
    if (!taskErrors.empty()) throw NonFatalError(undoErrors.empty() ? taskErrors : taskErrors + L"\r\n" + undoErrors);

    SetDescription(L"Finishing...");
    for (auto& [key, operation] : Operations().Items())
      if (auto steps = std::dynamic_pointer_cast<IimSetupSteps>(operation)) steps->OnFinish(*this);
    if (!undoErrors.empty()) throw NonFatalError(undoErrors);
    Log(L"All operations are complete.");
  } catch (const CancelError&) {
  } catch (const NonFatalError& e) {
    SetState(sIdle);
    FError = FError.empty() ? e.Message() : FError + L", " + e.Message();
    SetDescription(FError);
    Report(e.Message(), TInstallErrorType::etMajor);
  } catch (const std::exception& e) {
    SetState(sIdle);
    Report(ExceptionMessage(e), TInstallErrorType::etFatal);
  }
}

void TScenarioPlayer::ExecuteScenario() {
  TScenarioItem& item = FItems[FItem];
  ItlStreamPtr data = item.Data;
  if (!data) throw ferry::Error(L"The scenario has no data stream.");
  Log(L"");
  Log(L"Start a scenario. Scenario size: " + Decimal(data->Get_Size()));
  if (!item.Fwd) Log(L"Is in undo mode");
  FCallDeph = 0;
  FDataPosition = item.Offset;
  FDataOffset = item.Offset;
  FPendingPosition = -1;
  FUndoKept = item.Undo ? item.Undo->GetPos() : 0;
  int64_t nextPosition = 2147483647;
  if (!item.Fwd) {
    // Backwards the position is where the records already played begin: the end of the data, unless
    // a run continued after a reboot placed it.
    if (Vars().GetValueDef(L"Continue", Variant(0), true).ToInt64() == 0) data->SetPos(data->Get_Size());
    if (data->GetPos() == 0) {
      Log(L"Data position: 0");
      return;
    }
    data->SetPos(GetPrevPosition());
  } else {
    if (item.Async && data->IsEmpty() && FController) {
      FController->AsyncUnPack(data);
      data->SetPos(0);
    }
    if (data->RemainSize() == 0) {
      // Continued behind the last record: nothing is left to play.
      Log(L"Data position: " + Decimal(data->GetPos()));
      return;
    }
  }
  do {
    Log(L"Data position: " + Decimal(data->GetPos()));
    // Backwards, the record at position 0 is the last one to play (also when it is the only one).
    bool bof = !item.Fwd && data->GetPos() == 0;
    if (!item.Fwd) nextPosition = GetPrevPosition();
    if (!ExecuteOperation(false)) break;
    if (!item.Fwd) data->SetPos(nextPosition);
    if (bof) break;
  } while (data->RemainSize() > 0);
}

int64_t TScenarioPlayer::GetPrevPosition() {
  ItlStreamPtr data = Data();
  int64_t position = data->GetPos();
  if (position == 0) return 0;
  if (position < PlaceForPointerToStartOperationData) throw ferry::Error(L"The data is corrupted.");
  data->SetPos(position - PlaceForPointerToStartOperationData);
  int64_t start = data->ReadInt64() - FDataOffset;
  // A start pointer at or behind the current position would walk in circles.
  if (start < 0 || start >= data->Get_Size() || start >= position) throw ferry::Error(L"The data is corrupted.");
  return start;
}

bool TScenarioPlayer::ExecuteOperation(bool skip) {
  struct DepthGuard {
    int& Depth;
    explicit DepthGuard(int& depth) : Depth(depth) { ++Depth; }
    ~DepthGuard() { --Depth; }
  } depth(FCallDeph);
  if (FCallDeph > c_MaxCallDepth)
    throw ferry::Error(Format(L"The scenario data is corrupted: child records are nested deeper than %d levels.",
                       {c_MaxCallDepth}));

  TScenarioItem* item = CurrentItem();
  ItlStreamPtr data = item->Data;
  if (item->Async && data->IsEmpty()) {
    ReadingScript([&] {
      if (FController) FController->AsyncUnPack(data);
    });
    data->SetPos(0);
  }

  FNextPosition = -1;
  FChildrenEnd = -1;
  const int64_t head = data->GetPos();
  FDataPosition = FDataOffset + head;
  // The head's first field may still be on its way.
  ReadingScript([&] {
    while (item->Async && data->Get_Size() - head < PlaceForPointerToEndOperationData) {
      data->SetPos(data->Get_Size());
      if (!FController || !FController->AsyncUnPack(data)) break;
    }
  });
  data->SetPos(head);
  // A head that cannot be read here is reported by the attempt below, through the failure path.
  FFinishPosition = -1;
  if (data->RemainSize() >= PlaceForPointerToEndOperationData)
    FFinishPosition = RecordEnd(static_cast<uint64_t>(data->ReadInt64())) - c_RecordTailSize;

  {
    std::lock_guard guard(*this);
    FProceedAtHead = FDataProceed;
    FRecordLength = std::max<int64_t>(0, FFinishPosition - FDataPosition);
    FRecordArrived = 0;
  }
  ReadingScript([&] { LoadRecord(*item, false); });

  // Continued after a reboot inside containers: the records before the one to go on with are passed
  // over, except the containers on the way to it.
  bool passOver = skip;
  // Records of a pass that is passed over as a whole are not the target, even where they lie.
  if (!skip && FResumeTarget >= 0) {
    if (FDataPosition >= FResumeTarget) {
      FResumeTarget = -1;
      FResumePath.clear();
    } else if (std::none_of(FResumePath.begin(), FResumePath.end(),
                            [&](const TContainerPass& step) { return step.Head == FDataPosition; })) {
      passOver = true;
    }
  }
  // The containers this record opens are closed when it ends, however it ends.
  const size_t openContainers = FContainers.size();
  struct CloseContainers {
    std::vector<TOpenContainer>& Containers;
    size_t Size;
    ~CloseContainers() { Containers.resize(std::min(Size, Containers.size())); }
  } closeContainers{FContainers, openContainers};

  ItlStreamPtr undo = item->Undo;
  int64_t undoPosition = undo ? undo->GetPos() : 0;
  // A failed attempt leaves no undo records of its own, but what completed records (this one's
  // children) changed is still on the machine: their records stay for the rollback.
  auto cutUndo = [&] {
    if (!undo) return;
    const int64_t keep = std::max(undoPosition, FUndoKept);
    if (undo->Get_Size() > keep) undo->Set_Size(keep);
    undo->SetPos(keep);
  };

  // Script data that cannot be read again ends the run as a damaged package does, never as a failed
  // attempt that could be retried.
  std::exception_ptr unreadable;
  int retryCount = static_cast<int>(ReadIntVariable(L"_Var_RetryCount"));
  int retryDelay = static_cast<int>(ReadIntVariable(L"_Var_RetryDelay"));
  for (;;) {
    try {
      RetryProc(
          [&] {
            cutUndo();
            FContainers.resize(openContainers);
            FChildrenEnd = -1;
            try {
              // Children played in an earlier attempt (or a payload streamed) may have moved the window
              // past the record.
              LoadRecord(*item, false);
            } catch (...) {
              unreadable = std::current_exception();
              throw CancelError();
            }
            DoExecuteOperation(passOver, true);
          },
          retryCount, retryDelay);
      break;
    } catch (const CancelError&) {
      if (!unreadable) throw;
      try {
        std::rethrow_exception(unreadable);
      } catch (const TScriptDataError&) {
        throw;
      } catch (const std::exception& e) {
        throw TScriptDataError(ExceptionMessage(e));
      }
    } catch (const TScriptDataError&) {
      throw;
    } catch (const std::exception& e) {
      // A record whose own data turns out damaged (a file's bytes cut short) ends a forward run as a
      // damaged script does; backwards it is a record that could not be undone.
      cutUndo();
      if (item->Fwd && dynamic_cast<const DamagedDataError*>(&e)) throw TScriptDataError(ExceptionMessage(e));
      if (!item->Fwd && !CanAnswer()) {
        // Nobody can choose between retry and cancel, and stopping here would leave every earlier change
        // in place: the record is passed over, the rest is undone, and the run ends reporting it.
        std::wstring text = ExceptionMessage(e);
        Log(L"The operation could not be undone: " + text);
        FUndoFailures.push_back(text);
        break;
      }
      Pause();
      FError = ExceptionMessage(e);
      Report(FError, TInstallErrorType::etMinor);
      FError.clear();
      if (IsCancelled()) return false;
      SleepMs(1000);
      if (IsCancelled()) return false;
    }
  }

  if (undo) FUndoKept = std::max(FUndoKept, undo->GetPos());
  if (IsCancelled()) return false;
  // The record is done; the script may still end here, cut or damaged.
  ReadingScript([&] {
    if (FNextPosition >= 0) {
      ++FJumps;
      MoveTo(FNextPosition, PlaceForPointerToEndOperationData);
    } else if (FChildrenEnd > FDataPosition) {
      MoveTo(FChildrenEnd, PlaceForPointerToEndOperationData);
    } else {
      GotoNextOperation();
    }
  });
  return true;
}

void TScenarioPlayer::MoveTo(int64_t position, int64_t need) {
  TScenarioItem* item = CurrentItem();
  ItlStreamPtr data = item->Data;
  FPendingPosition = -1;
  if (position < FDataOffset) {
    const int64_t offset = item->Async && FController ? FController->ReloadScript(position, data) : -1;
    if (offset < 0 || offset > position)
      throw ferry::Error(Format(L"The scenario data at position %d cannot be read again.", {position}));
    FDataOffset = offset;
    Log(L"Read the script again from position " + Decimal(offset));
  }
  if (item->Async && FController && position > FDataOffset + data->Get_Size()) {
    // Beyond what has arrived (the tail of a large record that was passed over): the blocks before the
    // position go as they pass, and a script that ends before it is found by the caller.
    FillWindow(position, position + need);
    return;
  }
  while (item->Async && FController && FDataOffset + data->Get_Size() < position + need) {
    data->SetPos(data->Get_Size());
    if (!FController->AsyncUnPack(data)) break;
  }
  data->SetPos(position - FDataOffset);
}

void TScenarioPlayer::LoadRecord(TScenarioItem& item, bool whole) {
  MoveTo(FDataPosition);
  ItlStreamPtr data = item.Data;
  int64_t until = FFinishPosition + c_RecordTailSize + PlaceForPointerToEndOperationData;
  if (!whole) until = std::min(until, FDataPosition + c_StreamedAhead);
  bool firstPass = true;
  while (item.Async && FFinishPosition >= 0 && FDataOffset + data->Get_Size() < until) {
    // What lies before the record goes before more arrives, at any depth: going back there (a retry, a
    // loop's next pass, a stage's Back) reads it again.
    if (firstPass && FDataPosition > FDataOffset) {
      DropBefore(FDataPosition);
      Log(L"Copy existing data");
    }
    firstPass = false;
    data->SetPos(data->Get_Size());
    if (!FController || !FController->AsyncUnPack(data)) break;
    std::lock_guard guard(*this);
    FRecordArrived = FDataOffset + data->Get_Size() - FDataPosition;
  }
  data->SetPos(FDataPosition - FDataOffset);
}

bool TScenarioPlayer::RecordArrived(TScenarioItem& item) {
  return FDataOffset + item.Data->Get_Size() >= FFinishPosition + c_RecordTailSize;
}

void TScenarioPlayer::DropBefore(int64_t position) {
  ItlStreamPtr data = CurrentItem()->Data;
  const int64_t drop = position - FDataOffset;
  if (drop <= 0) return;
  FERRY_ASSERT(drop <= data->Get_Size());
  if (drop == data->Get_Size()) {
    data->Clear();
  } else {
    ItlStreamPtr rest = TtlStream::Create();
    data->SetPos(drop);
    rest->CopyFrom(data, data->Get_Size() - drop);
    rest->SetPos(0);
    data->SetPos(0);
    data->CopyFrom(rest, rest->Get_Size());
    data->Set_Size(data->GetPos());
  }
  FDataOffset = position;
}

bool TScenarioPlayer::FillWindow(int64_t from, int64_t until) {
  ItlStreamPtr data = CurrentItem()->Data;
  // The script arrives at the end of the data: a position beyond it is reached block by block, each
  // dropped as it is passed.
  for (;;) {
    const int64_t arrived = FDataOffset + data->Get_Size();
    if (from > arrived) {
      data->Clear();
      FDataOffset = arrived;
    } else {
      DropBefore(from);
    }
    if (arrived >= until) break;
    data->SetPos(data->Get_Size());
    if (!FController || !FController->AsyncUnPack(data)) break;
    std::lock_guard guard(*this);
    FRecordArrived = FDataOffset + data->Get_Size() - FDataPosition;
  }
  // A script that ended before `from` leaves the data at its end.
  data->SetPos(std::min(from - FDataOffset, data->Get_Size()));
  return FDataOffset + data->Get_Size() >= until;
}

void TScenarioPlayer::FillPayload(int64_t from, int64_t until) {
  ReadingScript([&] {
    if (!FillWindow(from, until))
      throw ferry::Error(Format(L"The operation record at position %d is truncated.", {FDataPosition}));
  });
}

int64_t TScenarioPlayer::PayloadLeft() {
  if (FPayloadEnd < 0) return 0;
  ItlStreamPtr data = Data();
  return std::max<int64_t>(0, FPayloadEnd - (FPayloadInWindow ? FDataOffset : 0) - data->GetPos());
}

bool TScenarioPlayer::PayloadRemains() { return PayloadLeft() > 0; }

void TScenarioPlayer::RequirePayload(int64_t count) {
  TScenarioItem* item = CurrentItem();
  if (!item || !FPayloadInWindow || !item->Async) return;
  ItlStreamPtr data = item->Data;
  const int64_t at = FDataOffset + data->GetPos();
  const int64_t until = at + std::clamp<int64_t>(count, 0, std::max<int64_t>(0, FPayloadEnd - at));
  if (FDataOffset + data->Get_Size() >= until) return;
  FillPayload(at, until);
}

void TScenarioPlayer::SkipPayload(int64_t count) {
  TScenarioItem* item = CurrentItem();
  ItlStreamPtr data = Data();
  if (count < 0 || count > PayloadLeft())
    throw ferry::Error(Format(L"The operation record at position %d is corrupted: its payload is shorter than "
                              L"it says.", {FDataPosition}));
  const int64_t to = data->GetPos() + count;
  if (item && FPayloadInWindow && item->Async && to > data->Get_Size())
    FillPayload(FDataOffset + to, FDataOffset + to);
  else
    data->SetPos(to);
}

int64_t TScenarioPlayer::ReadRecordEnd(const ItlStreamPtr& data, int64_t offset, int64_t limit, uint16_t& version) {
  int64_t head = data->GetPos();
  if (data->RemainSize() < PlaceForPointerToEndOperationData)
    throw ferry::Error(Format(L"The operation record at position %d is truncated.", {head + offset}));
  uint64_t field = static_cast<uint64_t>(data->ReadInt64());
  version = RecordVersion(field);
  int64_t finish = RecordEnd(field) - c_RecordTailSize - offset;
  if (finish < head + c_MinRecordSize - c_RecordTailSize || finish + c_RecordTailSize > limit)
    throw ferry::Error(Format(L"The operation record at position %d is corrupted: it ends at %d, outside the data.",
                       {head + offset, RecordEnd(field)}));
  return finish;
}

void TScenarioPlayer::DoExecuteOperation(bool skip, bool window) {
  TScenarioItem* item = CurrentItem();
  ItlStreamPtr data = Data();
  const int64_t offset = window ? FDataOffset : 0;
  // A record of the script's window may not have arrived whole: its tail must lie within the script.
  const bool streaming = window && item->Async;
  int64_t head = data->GetPos();
  int64_t finish = ReadRecordEnd(data, offset, streaming ? item->Size - offset : data->Get_Size(), FVersion);
  std::wstring features = data->ReadWideStr();
  std::wstring name = data->ReadWideStr();
  if (data->GetPos() > finish)
    throw ferry::Error(Format(L"The operation record at position %d is corrupted: its head runs into its tail.",
                       {head + offset}));
  if (skip || !IsFeatureOn(features)) return;
  std::shared_ptr<IimOperation> kind = OperationByName(RecordKindName(name));
  // Before anything of the record is read: a per-user run must not begin a change of the whole machine.
  if (KindNeedsMachine(RecordKindName(name)))
    Scope().RequireMachine(Format(L"The operation \"%s\"", {RecordKindName(name)}));
  if (streaming && !std::dynamic_pointer_cast<IimStreamedOperation>(kind) && !RecordArrived(*item)) {
    const int64_t at = FDataOffset + data->GetPos();
    ReadingScript([&] {
      LoadRecord(*item, true);
      if (!RecordArrived(*item))
        throw ferry::Error(Format(L"The operation record at position %d is truncated.", {FDataPosition}));
    });
    data->SetPos(at - FDataOffset);
  }
  // An operation played from text inside another one must leave the outer record's end as it was.
  Restore<int64_t> payloadEnd(FPayloadEnd);
  Restore<bool> payloadInWindow(FPayloadInWindow);
  FPayloadEnd = finish + offset;
  FPayloadInWindow = window;
  FReplayable = std::dynamic_pointer_cast<IimReplayableOperation>(kind) != nullptr;
  kind->Execute(*this);
}



void TScenarioPlayer::GotoNextOperation() {
  // The record may not have been read (no attempt, or a failure let pass): its tail must still lie
  // ahead of its head, or the walk could go round in circles.
  auto outside = [&] {
    return ferry::Error(
        Format(L"The operation record at position %d is corrupted: it ends outside the data.", {FDataPosition}));
  };
  if (FFinishPosition < FDataPosition + c_MinRecordSize - c_RecordTailSize) throw outside();
  MoveTo(FFinishPosition, c_RecordTailSize);
  if (CurrentItem()->Data->RemainSize() < c_RecordTailSize) throw outside();
  ExecuteChildOperations(true);
}

void TScenarioPlayer::ExecuteChildOperations(bool skip) {
  ItlStreamPtr data = Data();
  const int64_t position = data->GetPos();
  const int64_t tail = FDataOffset + position;
  int32_t count = data->ReadInt();
  data->ReadInt64();
  if (count < 0)
    throw ferry::Error(Format(L"The operation record ending at position %d is corrupted: its child count is %d.",
                       {tail, count}));
  bool passOver = skip;
  if (!skip) {
    // Each call plays the children once more (a loop calls once per item): the owner's next pass.
    const int64_t owner = FDataPosition;
    if (!FContainers.empty() && FContainers.back().Depth == FCallDeph && FContainers.back().Pass.Head == owner)
      ++FContainers.back().Pass.Pass;
    else
      FContainers.push_back({{owner, 0}, FCallDeph, FReplayable});
    // Continued after a reboot: the passes that ended before it are passed over.
    if (FResumeTarget >= 0)
      for (const TContainerPass& step : FResumePath)
        if (step.Head == owner && FContainers.back().Pass.Pass < step.Pass) passOver = true;
  }
  int64_t end = -1;
  {
    // The children's bookkeeping must not replace the record that owns them.
    Restore<int64_t> dataPosition(FDataPosition), finishPosition(FFinishPosition), nextPosition(FNextPosition),
        childrenEnd(FChildrenEnd);
    Restore<uint16_t> version(FVersion);
    Restore<bool> replayable(FReplayable);
    const int jumps = FJumps;
    int32_t i = 0;
    for (; i < count; ++i)
      if (!ExecuteOperation(passOver)) break;
    if (i == count && FJumps == jumps) end = FDataOffset + data->GetPos();
  }
  if (end >= 0) FChildrenEnd = end;
  if (!skip) {
    // A loop plays the children again from the tail: it is read again only when the window has moved
    // past it and someone reads on.
    if (tail >= FDataOffset) data->SetPos(tail - FDataOffset);
    else FPendingPosition = tail;
  }
}

void TScenarioPlayer::RetryProc(const TtlProc& proc, int retryCount, int delayMs) {
  for (int attempt = 0; attempt < retryCount;) {
    try {
      proc();
      return;
    } catch (const CancelError&) {
      throw;
    } catch (const DamagedDataError&) {
      // Damaged data reads the same however often it is read.
      throw;
    } catch (const std::exception& e) {
      ++attempt;
      if (attempt >= retryCount) {
        // Read only now: a task's last attempt takes the policy in force when it fails.
        std::wstring afterFail = Vars().GetValue(L"_Var_AfterFail").ToString();
        if (SameText(afterFail, L"Warning"))
          AddMessage(Format(L"Exception occurred: %s", {ExceptionMessage(e)}), TtlDialogType::dtWarning);
        else if (!SameText(afterFail, L"Message")) throw;
      }
      Log(L"Attempt number " + Decimal(attempt) + L" failed with exception: " + ExceptionMessage(e));
      SleepMs(delayMs);
    }
  }
}

}  // namespace ferry
