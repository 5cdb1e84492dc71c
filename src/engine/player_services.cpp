// Services the player offers operations: feature expressions, wizard stages, background tasks and
// resource locks.
#include <chrono>
#include <thread>

#include "engine/player.h"
#include "engine/reboot_entry.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/command_line.h"

namespace ferry {

namespace {

// One term of a feature expression: a word True/False, or the name of a variable whose value is
// exactly `True`; a leading `!` negates it.
bool IsGenericFeatureOn(ItlVariables& vars, const std::wstring& term) {
  std::wstring text = Trim(vars.Expand(term));
  if (text.empty()) return true;
  bool negate = text[0] == L'!';
  if (negate) text.erase(0, 1);
  bool on;
  if (SameText(text, L"True")) on = true;
  else if (SameText(text, L"False")) on = false;
  else on = vars.Exists(text) && vars.GetValueDef(text, Variant(L""), false).ToString() == L"True";
  return negate ? !on : on;
}

bool IsFeatureGroup(ItlVariables& vars, const std::wstring& group) {
  if (group.empty()) return true;
  for (const std::wstring& term : Split(group, L"|"))
    if (IsGenericFeatureOn(vars, term)) return true;
  return false;
}

}  // namespace

bool TScenarioPlayer::IsFeatureOn(const std::wstring& expression) {
  if (expression.empty()) return true;
  for (const std::wstring& group : Split(expression, L";"))
    if (!IsFeatureGroup(Vars(), group)) return false;
  return true;
}

// ---- stages ----------------------------------------------------------------------------------------

void TScenarioPlayer::InitStage(const TStageDesc& stage) {
  if (FController) FController->InitStage(stage);
  FStartStagePosition = FDataPosition;
}

void TScenarioPlayer::AddStageControl(const TimControlInfo& control) {
  if (!control.Hidden && FStartStagePosition >= 0) {
    FStageHistory.push_back(FStartStagePosition);
    FStartStagePosition = -1;
  }
  if (FController) FController->AddStageControl(control);
}

TtlDirection TScenarioPlayer::WaitForStage() {
  // Without a controller there is no wizard to ask: the run goes on as a silent one does.
  TtlDirection direction = FController ? FController->WaitForStage() : TtlDirection::tldForward;
  if (direction == TtlDirection::tldBack) {
    if (!FStageHistory.empty()) FStageHistory.pop_back();
    GotoPrevStage();
  } else if (direction == TtlDirection::tldCancel) {
    Stop();
  }
  return direction;
}

void TScenarioPlayer::GotoPrevStage() {
  if (FStageHistory.empty()) {
    SetState(sSkip);
    return;
  }
  FNextPosition = FStageHistory.back();
  FStageHistory.pop_back();
}

int TScenarioPlayer::StagesHistoryCount() { return static_cast<int>(FStageHistory.size()); }

void TScenarioPlayer::ContinueAfterReboot(TContinueFromType continueFrom) {
  FRebootNeeded = true;
  ItlVariables& vars = Vars();
  // Every variable is read before the data moves, so that a missing one leaves the run as it was.
  // Each argument quoted so that the logon reads back exactly what is written here (a log folder at a
  // drive root ends in a backslash, which would escape a closing quotation mark).
  std::wstring params = L" " + platform::QuoteArgument(L"-Log=" + vars.GetValue(L"LogPath").ToString());
  const bool uninstalling = IsFeatureOn(L"UnInstalling");
  if (uninstalling) params += L" -UnInstall";
  // A package for both scopes goes on in the scope it was installing for.
  params += Scope().Switch();
  const std::wstring name = vars.GetValue(L"ProductID").ToString();
  // Quoted: a path with blanks left bare would let the logon start a program named by its first words.
  const std::wstring command = platform::QuoteProgram(vars.GetValue(L"SetupFile").ToString());

  TScenarioItem* item = CurrentItem();
  ItlStreamPtr data = item ? item->Data : nullptr;
  if (continueFrom == ctStart) {
    if (!uninstalling) params += L" -UpdateAfterReboot";
  } else {
    if (!data) throw ferry::Error(L"No scenario is playing: there is no position to continue from.");
    // Forward, the next run starts at the position given. Backwards it starts with the record before
    // that position: the position is where the records already played begin. The record being
    // executed is thus the first to play again (ctCurrent) or the last one played (ctNext).
    const bool again = continueFrom == ctCurrent;
    int64_t position;
    if (item->Fwd == again) {
      position = FDataPosition;
    } else {
      MoveTo(FDataPosition);
      GotoNextOperation();
      position = FDataOffset + data->GetPos();
    }
    // Inside containers that only set variables, the next run plays them again from their heads, so
    // that the rest of their children play with their variables and a loop finishes its items.
    std::vector<TContainerPass> path;
    if (item->Fwd)
      for (auto it = FContainers.rbegin(); it != FContainers.rend() && it->Replayable; ++it)
        path.insert(path.begin(), it->Pass);
    if (!path.empty()) params += L" " + platform::QuoteArgument(L"-ContinueIn=" + ContainerPathText(path));
    params += L" " + platform::QuoteArgument(L"-Continue=" + std::to_wstring(position));
  }
  WriteRegistryStr(c_RunOnceKey, name, command + params);
  Log(L"The run goes on after a reboot with: " + command + params);
  Stop();
}

// ---- background tasks ------------------------------------------------------------------------------

void TScenarioPlayer::AddTask(TtlProc proc, const std::wstring& description) {
  int count = static_cast<int>(ReadIntVariable(L"_Var_RetryCount"));
  int delay = static_cast<int>(ReadIntVariable(L"_Var_RetryDelay"));
  if (count == 1) Log(L" A background task started.");
  else Log(L" A background task started and will have " + std::to_wstring(count) + L" retries.");
  auto task = TtlTask::Create([this, proc = std::move(proc), count, delay] { RetryProc(proc, count, delay); },
                              description);
  std::lock_guard guard(*this);
  FTasks.push_back(std::move(task));
}

// ---- resource locks ----------------------------------------------------------------------------------

void TScenarioPlayer::LockResource(const std::wstring& name, const std::wstring& description) {
  std::lock_guard guard(FLocksLock);
  if (!FLocks.emplace(name, description).second)
    throw ferry::Error(Format(L"The resource \"%s\" is locked already.", {name}));
}

void TScenarioPlayer::UnLockResource(const std::wstring& name) {
  std::lock_guard guard(FLocksLock);
  FLocks.erase(name);
}

bool TScenarioPlayer::IsResourceFree(const std::wstring& name) {
  std::lock_guard guard(FLocksLock);
  return FLocks.find(name) == FLocks.end();
}

void TScenarioPlayer::WaitForResource(const std::wstring& name) {
  if (IsResourceFree(name)) return;
  std::wstring description;
  {
    std::lock_guard guard(FLocksLock);
    auto it = FLocks.find(name);
    if (it == FLocks.end()) return;
    description = it->second;
  }
  SetDescription(description);
  while (!IsResourceFree(name)) NOP();
}

}  // namespace ferry
