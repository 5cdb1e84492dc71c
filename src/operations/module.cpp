#include "operations/module.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "operations/component_services.h"
#include "operations/file.h"
#include "operations/file_services.h"
#include "operations/program_services.h"
#include "platform/command_line.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

// A failing registration is tried again for a while: the module may still be held by a process that is
// ending.
constexpr unsigned c_RetryTimeMs = 15000;
constexpr unsigned c_RetryDelayMs = 100;
constexpr uint32_t c_TypeERegistryAccess = 0x8002801C;

// Moves the module's manifest side file from one suffix to another; whether it was there.
bool SetManifest(const std::wstring& target, const std::wstring& from, const std::wstring& to) {
  std::wstring name = target + L".manifest";
  if (!IsFile(name + from)) return false;
  FileServices().MoveFile(name + from, name + to, true);
  return true;
}

bool IsProgram(const std::wstring& target) { return HasSuffix(LowerCase(target), L".exe"); }

// The regsvr32 of the module's own bitness: a 64-bit library loads only into the native one. A file
// whose header cannot be read goes by its folder's name, as it always did.
std::wstring RegSvrProgram(ItlVariables& vars, const std::wstring& target, bool registering) {
  std::optional<bool> is64 = ComponentServices()->ImageIs64Bit(target);
  if (!is64 && registering)
    throw Error(Format(L"The module \"%s\" is no program or library that can be registered.", {target}));
  bool native = is64 ? *is64 : LowerCase(target).find(L"x64") != std::wstring::npos;
  return vars.Expand(native ? L"$(System64)\\regsvr32.exe" : L"$(System32)\\regsvr32.exe");
}

uint32_t RunHidden(const std::wstring& program, const std::wstring& params) {
  return ProgramServices()->Exec(program, params, false, true, false);
}

void Register(ItlVariables& vars, const std::wstring& target, const std::wstring& regsvr) {
  SetManifest(target, L"", L"~");
  auto restore = [&] {
    if (SetManifest(target, L"~", L"")) TouchPath(target);
  };
  try {
    if (IsProgram(target)) {
      if (RunHidden(target, L" /REGSERVER") != 0) throw Error(L"Failed to register");
    } else {
      uint32_t code = RunHidden(regsvr, L"/s " + platform::QuoteArgument(vars.Expand(target)));
      if (code != 0) throw Error(Format(L"Failed to register the module with code %d.", {static_cast<int64_t>(code)}));
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void Unregister(ItlVariables& vars, const std::wstring& target) {
  if (IsProgram(target)) {
    uint32_t code = RunHidden(target, L" /UNREGSERVER");
    if (code == 0) return;
    // That program reports a registry fault on removal although it has removed itself.
    if (code == c_TypeERegistryAccess && LowerCase(target).find(L"bin\\zruiahost.exe") != std::wstring::npos) return;
    throw Error(L"Failed to unregister");
  }
  UnRegSvr(vars, target);
}

}  // namespace

void RegSvr(ItlVariables& vars, const std::wstring& path) {
  std::wstring target = vars.Expand(path);
  uint32_t code = RunHidden(RegSvrProgram(vars, target, true), L"/s \"" + target + L"\"");
  if (code != 0) throw Error(Format(L"Failed to register the module with code %d.", {static_cast<int64_t>(code)}));
}

void UnRegSvr(ItlVariables& vars, const std::wstring& path) {
  // What regsvr32 reports while unregistering does not stop an uninstallation.
  try {
    std::wstring target = vars.Expand(path);
    RunHidden(RegSvrProgram(vars, target, false), L" /u /s \"" + target + L"\"");
  } catch (const std::exception&) {
  }
}

void TModule::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  Msg(target, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
}

void TModule::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  ItlVariables& vars = player.Vars();

  if (SameText(action, L"Install")) {
    player.SetDescription(Format(L"Registering module \"%s\"", {target}));
    player.AddOperationByStr(L"Module : { Action: \"UnInstall\" Target : " + UndoValue(target) + L"}");
    if (!IsFile(target)) return;
    // Checked here, not in the task: a file that is no module would only be tried again and again.
    std::wstring regsvr = IsProgram(target) ? std::wstring() : RegSvrProgram(vars, target, true);
    player.AddTask(
        [&vars, target, regsvr] { TryProc([&] { Register(vars, target, regsvr); }, c_RetryTimeMs, c_RetryDelayMs); },
        player.Description());
    return;
  }

  player.SetDescription(Format(L"Unregistering module \"%s\"", {target}));
  // File operations on the module wait until it is unregistered.
  player.LockResource(target, player.Description());
  struct Unlock {
    IimScenarioPlayer& Player;
    const std::wstring& Target;
    ~Unlock() { Player.UnLockResource(Target); }
  } unlock{player, target};
  if (!IsFile(target)) return;
  SetManifest(target, L"", L"~");
  try {
    TryProc([&] { Unregister(vars, target); }, c_RetryTimeMs, c_RetryDelayMs);
  } catch (...) {
    SetManifest(target, L"~", L"");
    throw;
  }
  SetManifest(target, L"~", L"");
}

}  // namespace ferry
