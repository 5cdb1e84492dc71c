#include "operations/throw.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/flow_services.h"

namespace ferry {

void TThrow::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Error", L"Warning", L"SoftWarning", L"Message"}).ToString();
  std::wstring caption = info.GetValueDef(L"Caption", Variant::Null(), false, false).ToString();
  stream->WriteWideStr(action);
  stream->WriteWideStr(caption);
  Msg(action + L": " + caption);
}

void TThrow::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring caption = player.ReadExpandedStr();
  player.SetDescription(L"Checking the installation conditions");
  if (SameText(action, L"Error")) throw FatalError(caption);
  const bool warning = SameText(action, L"Warning") || SameText(action, L"SoftWarning");
  FlowServices()->Dialog(warning ? TtlDialogType::dtWarning : TtlDialogType::dtInfo, L"", caption, false);
  // Back to the stage whose answers led here. A silent run has nobody to change them: going back would
  // replay the same answers into the same warning for ever, so it goes on.
  if (SameText(action, L"Warning") && !player.IsSilent()) player.GotoPrevStage();
}

}  // namespace ferry
