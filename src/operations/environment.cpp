#include "operations/environment.h"

#include <optional>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/registry_services.h"
#include "operations/undo_text.h"
#include "platform/settings_change.h"

namespace ferry {

namespace {

const std::wstring c_UserKey = L"HKEY_CURRENT_USER\\Environment";
// The machine-wide variables: every user's environment, and the one a service or a deployment running
// as SYSTEM gives the programs it starts.
const std::wstring c_MachineKey =
    L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

const wchar_t* const c_Scopes[] = {L"User", L"Machine"};
// The value kinds an undo record names: what the variable was before the change.
const wchar_t* const c_KindSz = L"REG_SZ";
const wchar_t* const c_KindExpandSz = L"REG_EXPAND_SZ";

// A value that refers to other variables (`%NAME%`) is stored as an expandable string, so that the
// references are resolved when a program's environment is built.
bool HasReference(const std::wstring& value) {
  size_t open = value.find(L'%');
  while (open != std::wstring::npos) {
    size_t close = value.find(L'%', open + 1);
    if (close == std::wstring::npos) return false;
    if (close > open + 1) return true;
    open = value.find(L'%', close + 1);
  }
  return false;
}

class TEnvironmentVariable {
 public:
  TEnvironmentVariable(IimScenarioPlayer& player, std::wstring name, bool machine)
      : FPlayer(player), FName(std::move(name)), FMachine(machine) {
    FOld = FReg->ReadValue(Key(), FName);
    if (FOld && !StringOf(*FOld))
      throw Error(Format(L"The environment variable \"%s\" is not a text value (registry kind %d).",
                         {FName, FOld->Type}));
  }

  const std::wstring& Key() const { return FMachine ? c_MachineKey : c_UserKey; }
  bool Exists() const { return FOld.has_value(); }
  std::wstring Value() const { return FOld ? *StringOf(*FOld) : std::wstring(); }
  // The kind the value had before this record; empty when there was none.
  std::wstring OldKind() const {
    if (!FOld) return L"";
    return FOld->Type == platform::c_RegExpandSz ? c_KindExpandSz : c_KindSz;
  }

  // The undo carries the old value's kind, so that a plain value made expandable by an entry that
  // refers to another variable is plain again once that entry is gone.
  void AddUndo(const wchar_t* action, const std::wstring& source, const std::wstring& kind) {
    std::wstring text = std::wstring(L"Environment: {Action : \"") + action + L"\" Target: " + UndoValue(FName) +
                        L" Source : " + UndoValue(source);
    if (FMachine) text += L" Scope : \"Machine\"";
    if (!kind.empty()) text += L" ValueKind : " + UndoValue(kind);
    FPlayer.AddOperationByStr(text + L"}");
  }

  // `kind` given (an undo): exactly that kind. Otherwise an expandable value stays expandable, and a
  // plain one becomes expandable once it refers to others.
  void Write(const std::wstring& value, bool keepKind, const std::wstring& kind = L"") {
    bool expandable = kind.empty() ? HasReference(value) || (keepKind && FOld && FOld->Type == platform::c_RegExpandSz)
                                   : SameText(kind, c_KindExpandSz);
    FReg->WriteValue(Key(), FName, {expandable ? platform::c_RegExpandSz : platform::c_RegSz, StringBytes(value)});
    platform::BroadcastEnvironmentChange();
  }

  void Delete() {
    FReg->DeleteValue(Key(), FName);
    platform::BroadcastEnvironmentChange();
  }

 private:
  IimScenarioPlayer& FPlayer;
  std::wstring FName;
  bool FMachine;
  std::shared_ptr<IimRegistryServices> FReg = RegistryServices();
  std::optional<TRegValueData> FOld;
};

bool SameEntry(const std::wstring& a, const std::wstring& b) { return LowerCase(a) == LowerCase(b); }

}  // namespace

void TEnvironment::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall", L"Append", L"Remove"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
  stream->WriteWideStr(info.GetValueDef(L"Source", Variant::Null(), false, false).ToString());
  stream->WriteWideStr(info.GetEnumValue(L"Scope", {c_Scopes[0], c_Scopes[1]}).ToString());
  // Only undo records name a kind: the one the value had before the change they undo.
  std::wstring kind = info.GetValueDef(L"ValueKind", Variant(L""), false, true).ToString();
  if (!kind.empty() && !SameText(kind, c_KindSz) && !SameText(kind, c_KindExpandSz))
    throw Error(Format(L"The environment value kind \"%s\" is neither REG_SZ nor REG_EXPAND_SZ.", {kind}));
  stream->WriteWideStr(kind);
  Msg(action + L": " + target, TMessageType::mtNormal, true);
}

void TEnvironment::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring source = player.ReadExpandedStr();
  // Records written before the scope and the kind existed edit the user's variables and guess the kind.
  std::wstring scope = player.PayloadRemains() ? player.ReadExpandedStr() : std::wstring(c_Scopes[0]);
  std::wstring kind = player.PayloadRemains() ? player.ReadExpandedStr() : std::wstring();
  if (target.empty()) throw Error(L"The environment operation names no variable (Target is empty).");
  bool machine = SameText(scope, c_Scopes[1]);
  if (!machine && !SameText(scope, c_Scopes[0]))
    throw Error(Format(L"The environment scope \"%s\" is neither User nor Machine.", {scope}));
  if (machine) player.Scope().RequireMachine(Format(L"The machine's environment variable \"%s\"", {target}));
  TEnvironmentVariable variable(player, target, machine);

  if (SameText(action, L"Install")) {
    player.SetDescription(Format(L"Setting environment variable \"%s\"", {target}));
    // A value that was there comes back on undo; one that was not goes again.
    if (variable.Exists()) variable.AddUndo(L"Install", variable.Value(), variable.OldKind());
    else variable.AddUndo(L"UnInstall", source, L"");
    variable.Write(source, false, kind);
  } else if (SameText(action, L"UnInstall")) {
    player.SetDescription(Format(L"Removing environment variable \"%s\"", {target}));
    if (!variable.Exists()) return;  // already gone
    variable.AddUndo(L"Install", variable.Value(), variable.OldKind());
    variable.Delete();
  } else if (SameText(action, L"Append")) {
    player.SetDescription(Format(L"Appending an entry to environment variable \"%s\"", {target}));
    std::wstring current = variable.Value();
    if (source.empty()) return;
    for (const auto& entry : Split(current, L";"))
      if (SameEntry(entry, source)) return;  // there already, and not ours to remove later
    variable.AddUndo(L"Remove", source, variable.OldKind());
    if (!current.empty() && current.back() != L';') current += L';';
    variable.Write(current + source, true, kind);
  } else if (SameText(action, L"Remove")) {
    player.SetDescription(Format(L"Removing an entry from environment variable \"%s\"", {target}));
    std::wstring kept;
    bool found = false;
    for (const auto& entry : Split(variable.Value(), L";")) {
      if (SameEntry(entry, source)) found = true;
      else if (!entry.empty()) kept += (kept.empty() ? L"" : L";") + entry;
    }
    if (source.empty()) return;
    // The undo of an Append names the kind the variable had before it: that kind comes back even when
    // the entry had already gone (or the list had been edited since).
    if (!found) {
      if (!kind.empty() && variable.Exists() && !SameText(variable.OldKind(), kind))
        variable.Write(variable.Value(), false, kind);
      return;
    }
    // The whole old list comes back, not the entry at the end: its place (and every copy) is part of the
    // value, and the order of a search path decides what is found.
    variable.AddUndo(L"Install", variable.Value(), variable.OldKind());
    // An emptied list goes altogether: Windows has no empty environment variables. A list the undo
    // empties was there before the entry, empty, and comes back so.
    if (kept.empty() && kind.empty()) variable.Delete();
    else variable.Write(kept, true, kind);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

}  // namespace ferry
