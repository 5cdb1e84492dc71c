/*
 * Parse logs the description and the undo switch and writes both. Execute reads them back in that
 * order and sets them as Description and EnableUndo only while the children play.
 */
#include "operations/scenario.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "operations/scoped_variables.h"

namespace ferry {

void TScenario::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring description = info.GetValueDef(L"Description", Variant(L""), false, false).ToString();
  bool enableUndo = ToBoolean(info.GetValueDef(L"EnableUndo", Variant(L"True"), true, false).ToString());
  Msg(Trim(description) + L"; EnableUndo = " + (enableUndo ? L"True" : L"False"));
  stream->WriteWideStr(description);
  stream->WriteBln(enableUndo);
}

void TScenario::Execute(IimScenarioPlayer& player) {
  std::wstring description = player.ReadExpandedStr();
  // Read as stored, not expanded, so the switch is fixed when the build is made.
  bool enableUndo = player.Data()->ReadBln();
  TScopedVariables scope(player.Vars());
  scope.Set(L"Description", Variant(description), Variant(L""));
  scope.Set(L"EnableUndo", Variant(enableUndo), Variant(true));
  player.ExecuteChildOperations(false);
}

}  // namespace ferry
