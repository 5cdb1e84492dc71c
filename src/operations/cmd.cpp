/*
 * Runs the program a record names with the choices Parse stored. Parse writes name, target,
 * parameters, description, a show flag, an un-elevate flag and the Wait mode, and Execute reads
 * them back in that order. Execute puts a bare program name under $(SetupPath), skips a visible
 * program in a silent run, checks the command-line length, and then either queues a background
 * task (Lazy) or runs the program at once. Report puts the exit code into the named variable, or
 * else fails on a nonzero code where asked to.
 */
#include "operations/cmd.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/product_services.h"
#include "operations/program_services.h"

namespace ferry {

namespace {

// CreateProcess takes at most this many characters, the terminating zero included.
constexpr size_t c_MaxCommandLine = 32767;

void CheckCommandLine(const std::wstring& target, const std::wstring& params) {
  // Two characters are counted beyond the target, and one more before any parameters: an
  // 8-character target with parameters "/q" gives 8 + 2 + 3 = 13.
  size_t length = target.size() + 2 + (params.empty() ? 0 : params.size() + 1);
  // The limit includes the terminating zero, so at most 32766 characters pass.
  if (length >= c_MaxCommandLine)
    throw Error(Format(L"The command line of \"%s\" is %d characters long; Windows takes at most %d.",
                       {target, static_cast<int64_t>(length), static_cast<int64_t>(c_MaxCommandLine - 1)}));
}

// A hidden program waited for: what it writes goes to the run log.
uint32_t RunHidden(const std::wstring& target, const std::wstring& params) {
  auto products = ProductServices();
  // Each line the program writes goes to the product log with a "  > " prefix.
  return ProgramServices()->ExecCaptured(target, params,
                                         [&](const std::wstring& line) { products->Log(L"  > " + line); });
}

void Report(IimScenarioPlayer& player, const std::wstring& name, uint32_t code, bool failOnCode) {
  // A named variable takes the exit code, and then no code fails the operation; without a name,
  // failOnCode decides.
  if (!name.empty()) player.Vars().SetValue(name, Variant(static_cast<int32_t>(code)));
  else if (failOnCode && code != 0) throw Error(Format(L"Failed to execute with code %d.", {static_cast<int64_t>(code)}));
}

}  // namespace

void TCmd::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  stream->WriteWideStr(info.GetValueDef(L"Name", Variant(L""), false, false).ToString());
  stream->WriteWideStr(target);
  stream->WriteWideStr(info.GetValueDef(L"Parameters", Variant(L""), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Description", Variant(L""), false, false).ToString());
  // The show flag is stored, the inverse of Hidden, and Hidden defaults to true, so a record
  // without it runs hidden.
  stream->WriteBln(!info.GetValueDef(L"Hidden", Variant(true), true, false).ToBool());
  // Only the exact word runs the program with the setup's own rights.
  stream->WriteBln(info.GetValueDef(L"User", Variant(L"Admin"), true, false).ToString() != L"Admin");
  stream->WriteWideStr(info.GetEnumValue(L"Wait", {L"Lazy", L"False", L"True"}).ToString());
  Msg(target, TMessageType::mtNormal, true);
}

void TCmd::Execute(IimScenarioPlayer& player) {
  ItlStreamPtr data = player.Data();
  std::wstring name = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring params = player.ReadExpandedStr();
  std::wstring description = player.ReadExpandedStr();
  bool show = data->ReadBln();
  bool unElevate = data->ReadBln();
  std::wstring wait = player.ReadExpandedStr();

  std::wstring defaultDescription = Format(L"Execute \"%s\" %s", {target, params});
  if (description.empty()) {
    player.SetDescription(defaultDescription);
  } else {
    player.SetDescription(description);
    ProductServices()->Log(defaultDescription);
  }
  // A target with no slash is taken from the setup's own folder.
  if (target.find_first_of(L"\\/") == std::wstring::npos) target = player.Vars().Expand(L"$(SetupPath)\\") + target;
  // Nobody would see a visible program in a silent run, nor could close it.
  if (show && player.IsSilent()) return;
  CheckCommandLine(target, params);

  if (SameText(wait, L"Lazy")) {
    // Everything but the player is captured by value, since the task runs after Execute returns;
    // failOnCode is true, so a nonzero code without a variable fails the task.
    player.AddTask(
        [&player, name, target, params] { Report(player, name, RunHidden(target, params), true); },
        player.Description());
    return;
  }
  bool waited = SameText(wait, L"True");
  // While a visible program runs, the wizard waits for it and takes no input.
  bool lock = waited && show;
  if (lock) player.LockMainWindow();
  // The guard unlocks the window even when Exec raises.
  struct Unlock {
    IimScenarioPlayer& Player;
    bool Active;
    ~Unlock() {
      if (Active) Player.UnLockMainWindow();
    }
  } unlock{player, lock};
  // Only a waited, hidden run with the setup's own rights has its output captured; every other run
  // goes through Exec.
  uint32_t result = waited && !show && !unElevate ? RunHidden(target, params)
                                                  : ProgramServices()->Exec(target, params, show, waited, unElevate);
  // An exit code only fails the run when it was waited for.
  Report(player, name, result, waited);
}

}  // namespace ferry
