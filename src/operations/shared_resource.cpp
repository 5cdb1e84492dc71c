#include "operations/shared_resource.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/product_services.h"
#include "operations/registry_services.h"
#include "operations/unknown_action.h"

namespace ferry {

namespace {

// Undo recording is off while the block runs: its records would undo what other products still use.
// The variable gets its old value back however the block ends.
class TUndoOff {
 public:
  explicit TUndoOff(ItlVariables& vars)
      : FVars(vars), FSaved(vars.GetValueDef(L"EnableUndo", Variant(true))) {
    vars.SetValue(L"EnableUndo", Variant(false));
  }
  ~TUndoOff() {
    try {
      FVars.SetValue(L"EnableUndo", FSaved);
    } catch (...) {
    }
  }
  TUndoOff(const TUndoOff&) = delete;
  TUndoOff& operator=(const TUndoOff&) = delete;

 private:
  ItlVariables& FVars;
  Variant FSaved;
};

}  // namespace

void TSharedResource::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall"}).ToString();
  std::wstring name = info.GetValueDef(L"Name", Variant(), false, false).ToString();
  Msg(action + L": " + name, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(name);
  stream->WriteWideStr(info.GetValueDef(L"ResetCondition", Variant(L""), true, false).ToString());
  stream->WriteBln(info.GetValueDef(L"Force", Variant(true), true, false).ToBool());
}

void TSharedResource::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  const std::wstring resource =
      player.Vars().GetValueDef(L"Company", Variant(L"")).ToString() + L"\\" + player.ReadExpandedStr();
  std::wstring condition = player.Version() != 0 ? player.ReadExpandedStr() : std::wstring(L"False");
  const bool force = player.Data()->ReadBln();

  const bool install = SameText(action, L"Install");
  if (!install && !SameText(action, L"UnInstall"))
    UnknownAction(action);
  auto services = ProductServices();
  player.SetDescription((install ? L"Registering shared resource " : L"Unregistering shared resource ") + resource);
  TUndoOff undoOff(player.Vars());
  // No condition means no reset: an empty feature expression counts as on, which would reset the
  // counter on every run and make every product the first.
  if (!Trim(condition).empty() && player.IsFeatureOn(condition)) {
    services->Log(L"Reset shared counter " + resource);
    RegistryServices()->RemoveShared(resource, player.Scope().SharedCountersKey());
  }
  auto reg = RegistryServices();
  const std::wstring counters = player.Scope().SharedCountersKey();
  bool skip = install ? !(reg->UseShared(resource, true, counters) || force) : !reg->FreeShared(resource, true, counters);
  player.ExecuteChildOperations(skip);
  if (skip)
    services->Log(resource + L" " +
                  (install ? L"resource is already registered as shared."
                           : L"resource is still in use by some other product(s). Skip the block of operations with "
                             L"shared data."));
}

}  // namespace ferry
