/*
 * Parse checks the operation's target, flag and action and writes them to the payload; Execute
 * reads them back. Installing records an uninstall-by-name undo and queues the cache installation
 * as a task, while both removals act on the cache at once.
 */
#include "operations/assembly.h"

#include <mutex>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/component_services.h"
#include "operations/file.h"
#include "operations/product_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

// An action's position here is the byte written to the payload: Install 0, UnInstall 1,
// UninstallByName 2.
const std::vector<Variant> c_Actions = {L"Install", L"UnInstall", L"UninstallByName"};

// One installation into the cache at a time.
std::mutex g_InstallLock;

// "<file name without extension>, Version=<major>.0.0.<release>" of the file's product version.
std::wstring DisplayName(const std::wstring& file) {
  TtlFileDesc desc = ComponentServices()->FileDesc(file);
  std::wstring name = FileNameOf(file);
  size_t dot = name.rfind(L'.');
  // Only the last extension goes: Foo.Bar.dll with Major 4 and Release 2 gives Foo.Bar,
  // Version=4.0.0.2.
  if (dot != std::wstring::npos) name.resize(dot);
  return Format(L"%s, Version=%d.0.0.%d", {name, static_cast<int64_t>(desc.Major), static_cast<int64_t>(desc.Release)});
}

std::shared_ptr<IimAssemblyCache> Cache() {
  auto cache = ComponentServices()->AssemblyCache();
  // Logged each time a cache is asked for.
  ProductServices()->Log(L"Global Assembly Cache was initialized successfully.");
  return cache;
}

}  // namespace

void TAssembly::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  Msg(target, TMessageType::mtNormal, true);
  stream->WriteWideStr(target);
  stream->WriteBln(info.GetValueDef(L"WithTLB", Variant(false), true, false).ToBool());
  std::wstring action = info.GetEnumValue(L"Action", c_Actions).ToString();
  uint8_t code = 0;
  for (size_t i = 0; i < c_Actions.size(); ++i)
    if (SameText(action, c_Actions[i].ToString())) code = static_cast<uint8_t>(i);
  stream->WriteByte(code);
}

void TAssembly::Execute(IimScenarioPlayer& player) {
  std::wstring target = player.ReadExpandedStr();
  // WithTLB only travels into the undo text here.
  bool withTlb = player.Data()->ReadBln();
  uint8_t action = player.Data()->ReadByte();

  if (action == 0) {
    player.SetDescription(Format(L"Registering .NET assembly \"%s\"", {target}));
    // A bare file name is taken from the setup folder: Lib.dll becomes the expanded
    // $(SetupPath)\Lib.dll.
    if (FolderOf(target).empty()) target = player.Vars().Expand(L"$(SetupPath)\\") + target;
    // The undo names the assembly by the display name read from the file now.
    player.AddOperationByStr(L"Assembly : {Action : \"UninstallByName\" Target : " + UndoValue(DisplayName(target)) +
                             L" WithTLB : \"" + UndoBool(withTlb) + L"\"}");
    player.AddTask(
        [target] {
          std::lock_guard guard(g_InstallLock);
          Cache()->Install(target);
        },
        player.Description());
    return;
  }
  // UnInstall turns the file into its display name; UninstallByName takes the target as the name
  // already.
  if (action == 1) target = DisplayName(target);
  else if (action != 2) throw Error(Format(L"An unrecognized action was performed: \"%d\"", {static_cast<int64_t>(action)}));
  player.SetDescription(Format(L"Unregistering .NET assembly \"%s\"", {target}));
  Cache()->Uninstall(target);
}

}  // namespace ferry
