#include "operations/url.h"

#include "engine/player.h"
#include "foundation/errors.h"
#include "operations/program_services.h"

namespace ferry {

void TURL::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  stream->WriteWideStr(info.GetValueDef(L"Target", Variant(L""), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Description", Variant(L""), false, false).ToString());
}

void TURL::Execute(IimScenarioPlayer& player) {
  std::wstring target = player.ReadExpandedStr();
  std::wstring description = player.ReadExpandedStr();
  if (description.empty()) description = Format(L"Open %s in the default browser.", {target});
  player.SetDescription(description);
  // Whether the shell found a program for it is not checked: a page that cannot be shown is no reason
  // to fail an installation.
  if (!player.IsSilent() && !target.empty()) ProgramServices()->OpenDocument(target);
}

}  // namespace ferry
