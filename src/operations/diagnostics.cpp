/*
 * Parse stores the action, parameters, description and value. Execute reads all four back, so the
 * stream stays aligned, and for AddUndo adds the expanded parameters as an undo record.
 */
#include "operations/diagnostics.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "operations/unknown_action.h"

namespace ferry {

void TDiagnostics::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"AddUndo"}).ToString();
  std::wstring parameters = info.GetValueDef(L"Parameters", Variant(L""), true, false).ToString();
  std::wstring description = info.GetValueDef(L"Description", Variant(L""), true, false).ToString();
  std::wstring value = info.GetValueDef(L"Value", Variant(L""), true, false).ToString();
  Msg(action + L" " + parameters);
  // Execute reads the four fields in this same order.
  for (const std::wstring* text : {&action, &parameters, &description, &value}) stream->WriteWideStr(*text);
}

void TDiagnostics::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring parameters = player.ReadExpandedStr();
  std::wstring description = player.ReadExpandedStr();
  player.ReadExpandedStr();  // the value is kept in the record but not used
  player.SetDescription(L"Diagnostics operation: " + description);
  if (!SameText(action, L"AddUndo")) UnknownAction(action);
  // The expanded parameters are added unchanged, so they must be a whole operation record.
  player.AddOperationByStr(parameters);
}

}  // namespace ferry
