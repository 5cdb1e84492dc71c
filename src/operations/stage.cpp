/*
 * Compiles a stage's caption, instruction and wait message into the stream and, when played, opens
 * the stage, runs its children and then waits for the user.
 */
#include "operations/stage.h"

#include "engine/player.h"
#include "foundation/catalog.h"
#include "foundation/console.h"

namespace ferry {

void TStage::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring caption = info.GetValueDef(L"Caption", Variant(N_(L"Choose the optional features")), false, false).ToString();
  std::wstring instruction =
      info.GetValueDef(L"Instruction", Variant(N_(L"Select the check box below to install this feature.")), false, false)
          .ToString();
  std::wstring waitMessage = info.GetValueDef(L"WaitMessage", Variant(L""), true, false).ToString();
  Msg(caption + L" " + instruction);
  stream->WriteWideStr(caption);
  stream->WriteWideStr(instruction);
  stream->WriteWideStr(waitMessage);
}

void TStage::Execute(IimScenarioPlayer& player) {
  TStageDesc stage;
  stage.Caption = ReadShownStr(player);
  stage.Description = ReadShownStr(player);
  stage.WaitMessage = ReadShownStr(player);
  // The stage must be open before the children run so that the controls they add land in it.
  player.InitStage(stage);
  player.ExecuteChildOperations(false);
  // A child that failed for good stopped the run: there is no stage left to show.
  if (player.IsCancelled()) return;
  player.WaitForStage();
}

}  // namespace ferry
