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

const std::wstring c_Key = L"HKEY_CURRENT_USER\\Environment";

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
  TEnvironmentVariable(IimScenarioPlayer& player, std::wstring name) : FPlayer(player), FName(std::move(name)) {
    FOld = FReg->ReadValue(c_Key, FName);
    if (FOld && !StringOf(*FOld))
      throw Error(Format(L"The environment variable \"%s\" is not a text value (registry kind %d).",
                         {FName, FOld->Type}));
  }

  bool Exists() const { return FOld.has_value(); }
  std::wstring Value() const { return FOld ? *StringOf(*FOld) : std::wstring(); }

  void AddUndo(const wchar_t* action, const std::wstring& source) {
    FPlayer.AddOperationByStr(std::wstring(L"Environment: {Action : \"") + action + L"\" Target: " +
                              UndoValue(FName) + L" Source : " + UndoValue(source) + L"}");
  }

  // An expandable value stays expandable; a plain one becomes expandable once it refers to others.
  void Write(const std::wstring& value, bool keepKind) {
    bool expandable = HasReference(value) || (keepKind && FOld && FOld->Type == platform::c_RegExpandSz);
    FReg->WriteValue(c_Key, FName, {expandable ? platform::c_RegExpandSz : platform::c_RegSz, StringBytes(value)});
    platform::BroadcastEnvironmentChange();
  }

  void Delete() {
    FReg->DeleteValue(c_Key, FName);
    platform::BroadcastEnvironmentChange();
  }

 private:
  IimScenarioPlayer& FPlayer;
  std::wstring FName;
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
  Msg(action + L": " + target, TMessageType::mtNormal, true);
}

void TEnvironment::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring source = player.ReadExpandedStr();
  if (target.empty()) throw Error(L"The environment operation names no variable (Target is empty).");
  TEnvironmentVariable variable(player, target);

  if (SameText(action, L"Install")) {
    player.SetDescription(Format(L"Setting environment variable \"%s\"", {target}));
    // A value that was there comes back on undo; one that was not goes again.
    if (variable.Exists()) variable.AddUndo(L"Install", variable.Value());
    else variable.AddUndo(L"UnInstall", source);
    variable.Write(source, false);
  } else if (SameText(action, L"UnInstall")) {
    player.SetDescription(Format(L"Removing environment variable \"%s\"", {target}));
    if (!variable.Exists()) return;  // already gone
    variable.AddUndo(L"Install", variable.Value());
    variable.Delete();
  } else if (SameText(action, L"Append")) {
    player.SetDescription(Format(L"Appending an entry to environment variable \"%s\"", {target}));
    std::wstring current = variable.Value();
    if (source.empty()) return;
    for (const auto& entry : Split(current, L";"))
      if (SameEntry(entry, source)) return;  // there already, and not ours to remove later
    variable.AddUndo(L"Remove", source);
    if (!current.empty() && current.back() != L';') current += L';';
    variable.Write(current + source, true);
  } else if (SameText(action, L"Remove")) {
    player.SetDescription(Format(L"Removing an entry from environment variable \"%s\"", {target}));
    std::wstring kept;
    bool found = false;
    for (const auto& entry : Split(variable.Value(), L";")) {
      if (SameEntry(entry, source)) found = true;
      else if (!entry.empty()) kept += (kept.empty() ? L"" : L";") + entry;
    }
    if (!found || source.empty()) return;
    // The whole old list comes back, not the entry at the end: its place (and every copy) is part of the
    // value, and the order of a search path decides what is found.
    variable.AddUndo(L"Install", variable.Value());
    // An emptied list goes altogether: Windows has no empty environment variables.
    if (kept.empty()) variable.Delete();
    else variable.Write(kept, true);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

}  // namespace ferry
