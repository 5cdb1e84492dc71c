#pragma once
// The scenario player: plays queued scenarios (streams of operation records) on a worker thread,
// forward or backwards, records undo operations, retries and reports failures, keeps the progress and
// the messages for the user, waits for background tasks and tells the kinds when the run is over.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/controller.h"
#include "engine/operation.h"
#include "foundation/stream.h"
#include "foundation/threads.h"
#include "foundation/variables.h"

namespace ferry {

enum TState : uint8_t { sIdle = 0, sWork = 1, sCancel = 2, sPause = 3, sSkip = 4 };
enum TContinueFromType { ctCurrent = 0, ctNext = 1, ctStart = 2 };

struct TMessage {
  TtlDialogType MessageType = TtlDialogType::dtStatic;
  std::wstring Text;
};

// The type's name without its `dt` prefix: `Warning`.
std::wstring DialogTypeName(TtlDialogType type);

// A container on the way to the record at which a run goes on after a reboot: the logical position of
// its head and the pass of its children (a loop plays them once per item) that was playing.
struct TContainerPass {
  int64_t Head = 0;
  int Pass = 0;
  bool operator==(const TContainerPass&) const = default;
};

// The text form of the containers for the continuation's command line ("<head>.<pass>,..."), and back;
// reading a damaged text fails.
std::wstring ContainerPathText(const std::vector<TContainerPass>& path);
std::vector<TContainerPass> ParseContainerPath(const std::wstring& text);

class IimProgress {
 public:
  virtual ~IimProgress() = default;
  virtual int64_t Progress() = 0;
  virtual int64_t Size() = 0;
  virtual std::wstring Description() = 0;
  virtual TState Start() = 0;
  virtual void Continue() = 0;
  virtual void Stop() = 0;
  virtual std::wstring Error() = 0;
  virtual TState State() = 0;
};

// What an operation sees of the player.
class IimScenarioPlayer : public IimProgress {
 public:
  virtual ItlVariables& Vars() = 0;
  virtual ItlStreamPtr Data() = 0;
  virtual void AddOperationByStr(const std::wstring& text) = 0;
  virtual void ExecOperationByStr(const std::wstring& text) = 0;
  virtual std::wstring ReadExpandedStr() = 0;
  virtual void RegisterProceedData(int64_t size) = 0;
  virtual int64_t DataProceed() = 0;
  virtual bool IsSilent() = 0;
  virtual void LockMainWindow() = 0;
  virtual void UnLockMainWindow() = 0;
  virtual void ExecuteChildOperations(bool skip) = 0;
  virtual void AddTask(TtlProc proc, const std::wstring& description) = 0;
  virtual bool IsFeatureOn(const std::wstring& expression) = 0;
  virtual void InitStage(const TStageDesc& stage) = 0;
  virtual TtlDirection WaitForStage() = 0;
  virtual void AddStageControl(const TimControlInfo& control) = 0;
  virtual void GotoPrevStage() = 0;
  virtual void ContinueAfterReboot(TContinueFromType continueFrom) = 0;
  virtual int StagesHistoryCount() = 0;
  virtual void LockResource(const std::wstring& name, const std::wstring& description) = 0;
  virtual void UnLockResource(const std::wstring& name) = 0;
  virtual bool IsResourceFree(const std::wstring& name) = 0;
  // Passes the file an operation is about to replace to the controller (see IimController).
  virtual void SetResource(const std::wstring& name) {}
  // For whom the run installs (the controller's choice): where the kinds put what they change.
  virtual const TInstallScope& Scope() {
    static const TInstallScope machine;
    return machine;
  }
  virtual void WaitForResource(const std::wstring& name) = 0;
  virtual bool IsCancelled() = 0;
  virtual uint16_t Version() = 0;
  // Whether the record being executed has payload left before its tail: a field added to a kind's
  // payload later is read only where it is present, so that records written before it still play.
  virtual bool PayloadRemains() = 0;
  // Bytes of the executing record's payload after the data position, whether they have arrived yet or not.
  virtual int64_t PayloadLeft() = 0;
  // For streamed kinds: brings the next `count` bytes of the payload (no further than its end) into the
  // data at its position. What was read of the record before the position is dropped on the way; a new
  // attempt of the record has it delivered again.
  virtual void RequirePayload(int64_t count) = 0;
  // Moves the data position `count` bytes on through the payload, whether they have arrived or not.
  virtual void SkipPayload(int64_t count) = 0;
  virtual bool RebootNeeded() = 0;
  virtual void SetDescription(const std::wstring& value) = 0;
  virtual void AddMessage(const std::wstring& text, TtlDialogType type) = 0;
};

// The next text of the record as the person reads it: translated into the wizard's language (the project's
// text is the key), then expanded.
std::wstring ReadShownStr(IimScenarioPlayer& player);

class IScenarioPlayerInt : public IimScenarioPlayer {
 public:
  virtual int StoreOperation(IOperationInfoInt& info) = 0;
  // `size` 0 takes the data's size; `offset` is the logical position of the data's first byte.
  virtual void Init(ItlStreamPtr data, ItlStreamPtr undo, bool forward, int64_t size = 0, bool async = false,
                    int64_t offset = 0) = 0;
  virtual void Clear() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual std::vector<TMessage> GetMessages() = 0;
  // The next forward scenario starts at the head of `path`'s first container and goes on with the
  // record at the logical position `target`: the containers on the path play again, every other record
  // before the target is passed over.
  virtual void ResumeInside(std::vector<TContainerPass> path, int64_t target) = 0;
};

struct TScenarioItem {
  ItlStreamPtr Data;
  ItlStreamPtr Undo;
  bool Fwd = true;
  int64_t Size = 0;
  bool Async = false;
  int64_t Offset = 0;
};

class TScenarioPlayer : public IScenarioPlayerInt, public IimBuilder, public TtlLockable {
 public:
  // `rootInfo` is the project's variable store; the controller (not owned, may be absent) gets the log
  // lines, the errors and the asynchronous unpacking.
  TScenarioPlayer(IOperationInfoPtr rootInfo, IimController* controller);
  ~TScenarioPlayer() override;

  // IimProgress
  int64_t Progress() override;
  int64_t Size() override;
  std::wstring Description() override;
  TState Start() override;
  void Continue() override;
  void Stop() override;
  std::wstring Error() override { return FError; }
  TState State() override;

  // IimScenarioPlayer
  ItlVariables& Vars() override { return FRootInfo->Variables(); }
  ItlStreamPtr Data() override;
  void AddOperationByStr(const std::wstring& text) override;
  void ExecOperationByStr(const std::wstring& text) override;
  std::wstring ReadExpandedStr() override;
  void RegisterProceedData(int64_t size) override;
  int64_t DataProceed() override;
  bool IsSilent() override;
  void LockMainWindow() override;
  void UnLockMainWindow() override;
  void ExecuteChildOperations(bool skip) override;
  void AddTask(TtlProc proc, const std::wstring& description) override;
  bool IsFeatureOn(const std::wstring& expression) override;
  void InitStage(const TStageDesc& stage) override;
  TtlDirection WaitForStage() override;
  void AddStageControl(const TimControlInfo& control) override;
  void GotoPrevStage() override;
  void ContinueAfterReboot(TContinueFromType continueFrom) override;
  int StagesHistoryCount() override;
  void LockResource(const std::wstring& name, const std::wstring& description) override;
  void UnLockResource(const std::wstring& name) override;
  bool IsResourceFree(const std::wstring& name) override;
  void WaitForResource(const std::wstring& name) override;
  void SetResource(const std::wstring& name) override {
    if (FController) FController->SetResource(name);
  }
  const TInstallScope& Scope() override { return FController ? FController->Scope() : IimScenarioPlayer::Scope(); }
  bool IsCancelled() override;
  uint16_t Version() override { return FVersion; }
  bool PayloadRemains() override;
  int64_t PayloadLeft() override;
  void RequirePayload(int64_t count) override;
  void SkipPayload(int64_t count) override;
  bool RebootNeeded() override { return FRebootNeeded; }
  void SetDescription(const std::wstring& value) override;
  void AddMessage(const std::wstring& text, TtlDialogType type) override;

  // IScenarioPlayerInt
  int StoreOperation(IOperationInfoInt& info) override;
  void Init(ItlStreamPtr data, ItlStreamPtr undo, bool forward, int64_t size = 0, bool async = false,
            int64_t offset = 0) override;
  void Clear() override;
  void Pause() override;
  void Resume() override;
  std::vector<TMessage> GetMessages() override;
  void ResumeInside(std::vector<TContainerPass> path, int64_t target) override;

  // IimBuilder: writes to the undo stream of the current item.
  int64_t StartOperation(IimOperationInfo& info) override;
  void FinishOperation(int64_t startPosition) override;

  // Runs `proc` up to `retryCount` times, `delayMs` apart, logging each failed attempt; the last
  // failure is raised. A count of 0 or less runs nothing.
  void RetryProc(const TtlProc& proc, int retryCount, int delayMs);
  // The start of the record that ends at the data position (undo play).
  int64_t GetPrevPosition();

  // Deepest nesting of child records the player follows; deeper data is taken as corrupted.
  static constexpr int c_MaxCallDepth = 1000;
  // What arrives of a streamed record before its kind reads on: its head and its first fields.
  static constexpr int64_t c_StreamedAhead = 1 << 20;

 private:
  void Log(const std::wstring& text);
  void SetState(TState state);
  void Report(const std::wstring& text, TInstallErrorType type);
  // Whether someone can answer the retry-or-cancel question after a failure.
  bool CanAnswer();
  // What could not be undone in this run, as the text of its report; empty when everything was.
  std::wstring UndoFailuresText();
  void WorkerBody();
  void ExecuteScenario();
  bool ExecuteOperation(bool skip);
  // Reads the head at the data position and executes the record. `window`: the data is the current
  // item's (the script's window, whose first byte lies at FDataOffset), not a scratch stream from text.
  void DoExecuteOperation(bool skip, bool window);
  void GotoNextOperation();
  // Places the data at the script position `position`. Forward, the data holds a window of the
  // script: a position dropped from it is delivered again by the controller, and at least `need`
  // bytes from the position are brought in when more is coming.
  void MoveTo(int64_t position, int64_t need = 0);
  // Brings the whole record at FDataPosition into the data (with the first field of the record after
  // it), dropping what lies before the record when more must arrive, and places the data at its head.
  // Not `whole`: no more than c_StreamedAhead bytes from the head, for a kind that streams its payload.
  void LoadRecord(TScenarioItem& item, bool whole);
  // Whether the data holds the record at FDataPosition up to its tail.
  bool RecordArrived(TScenarioItem& item);
  // Drops the data before the script position `position`, which lies within what has arrived.
  void DropBefore(int64_t position);
  // Drops the data before `from` (which may lie beyond what has arrived) and has the script delivered
  // until the data reaches `until`; the data is placed at `from`. False when the script ended before.
  bool FillWindow(int64_t from, int64_t until);
  // FillWindow for a payload that must be there: a script that ends before `until` is damage.
  void FillPayload(int64_t from, int64_t until);
  // The current item, none when nothing is queued.
  TScenarioItem* CurrentItem();
  // Reads field 1 at the data position and answers the data position of the record's tail; raises
  // when the record cannot lie where its head says (its tail must end by the data position `limit`).
  int64_t ReadRecordEnd(const ItlStreamPtr& data, int64_t offset, int64_t limit, uint16_t& version);
  int64_t ReadIntVariable(const wchar_t* name);

  std::wstring FDescription;
  std::wstring FError;
  TState FState = sIdle;
  int64_t FDataProceed = 0;
  // The byte counter when the record being executed began, and how long that record is: the bytes an
  // operation writes move the progress inside its record, never past the record's end.
  int64_t FProceedAtHead = 0;
  int64_t FRecordLength = 0;
  // How much of a record that arrives in blocks of the main script has arrived: unpacking a large one
  // is what takes the time, so the progress moves with it too.
  int64_t FRecordArrived = 0;
  IOperationInfoPtr FRootInfo;
  std::vector<TScenarioItem> FItems;
  int FItem = 0;
  std::vector<std::shared_ptr<ItlTask>> FTasks;
  std::vector<int64_t> FStageHistory;
  // Positions in the scenario (FDataOffset + the position in the data stream): the data of a script
  // delivered in blocks keeps only a window of it.
  int64_t FDataPosition = 0;
  int64_t FDataOffset = 0;
  int64_t FStartStagePosition = -1;
  int64_t FNextPosition = -1;
  int64_t FFinishPosition = 0;
  // Where the children of the record being executed ended, once they have all been walked in their
  // order: the record after it starts there, with no second walk over the children.
  int64_t FChildrenEnd = -1;
  // The undo position behind the last record that completed in the item being played: a failed attempt
  // of a container cuts its undo records back no further. Set when an item starts.
  int64_t FUndoKept = 0;
  // How often a record sent the run elsewhere (a stage going back): a walk of children with such a
  // jump did not end where the children end.
  int FJumps = 0;
  // Where the data goes before it is read next: the tail of a container whose children were played,
  // for a loop's next pass, once the window has moved past it.
  int64_t FPendingPosition = -1;
  // Where the payload of the record being executed ends: a script position when the record lies in the
  // item's data (FPayloadInWindow), else a position in the scratch stream it was played from. Only a
  // streamed kind moves the window while it reads its payload.
  int64_t FPayloadEnd = -1;
  bool FPayloadInWindow = false;
  std::map<std::wstring, std::wstring> FLocks;
  TtlLockable FLocksLock;
  std::vector<TMessage> FMessages;
  // The errors of undo records passed over in this run.
  std::vector<std::wstring> FUndoFailures;
  uint16_t FVersion = 0;
  bool FRebootNeeded = false;
  int FCallDeph = 0;
  // The containers whose children are playing, outermost first, with their call depth; whether the
  // record being executed is replayable.
  struct TOpenContainer {
    TContainerPass Pass;
    int Depth = 0;
    bool Replayable = false;
  };
  std::vector<TOpenContainer> FContainers;
  bool FReplayable = false;
  // Set by ResumeInside until the target record is reached.
  std::vector<TContainerPass> FResumePath;
  int64_t FResumeTarget = -1;

  IimController* FController;
};

}  // namespace ferry
