/*
 * Parse stores the Name and URL; Execute reads nothing back and does nothing.
 */
#include "operations/external.h"

#include "engine/player.h"

namespace ferry {

void TExternal::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  stream->WriteWideStr(info.GetValue(L"Name").ToString());
  stream->WriteWideStr(info.GetValue(L"URL").ToString());
}

void TExternal::Execute(IimScenarioPlayer&) {}

}  // namespace ferry
