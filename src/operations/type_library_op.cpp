/*
 * Registers or unregisters a type library named by a file and an optional resource number. Parse
 * validates a literal number, and Execute expands the three strings in the same order. Installing
 * first records an UnInstall operation as the undo, then queues registration as a task;
 * uninstalling runs at once and only when the file exists.
 */
#include "operations/type_library_op.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/component_services.h"
#include "operations/file.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

// The system's notation for a numbered type-library resource of a file.
std::wstring LibraryPath(const std::wstring& target, const std::wstring& index) {
  // With "C:\x.dll", an index of " 2 " gives "C:\x.dll\2"; an empty or blank index gives the file
  // itself.
  std::wstring number = Trim(index);
  return number.empty() ? target : Format(L"%s\\%s", {target, number});
}

}  // namespace

void TTypeLibrary::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  std::wstring index = info.GetValueDef(L"Index", Variant(L""), false, false).ToString();
  int64_t number = 0;
  // A blank index or one with a variable reference passes; "0", "-1" and "two" fail.
  if (!Trim(index).empty() && index.find(L'$') == std::wstring::npos && (!TryToInt64(Trim(index), number) || number < 1))
    throw Error(Format(L"The type-library resource number \"%s\" is not a number.", {index}));
  Msg(action + L": " + target, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
  stream->WriteWideStr(index);
}

void TTypeLibrary::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring index = player.ReadExpandedStr();
  if (SameText(action, L"Install")) {
    player.SetDescription(Format(L"Registering type library \"%s\"", {target}));
    player.AddOperationByStr(L"TypeLibrary : {Action : \"UnInstall\" Target : " + UndoValue(target) +
                             L" Index : " + UndoValue(index) + L"}");
    std::wstring path = LibraryPath(target, index);
    // The path is captured by value because the task runs after Execute returns.
    player.AddTask([path] { ComponentServices()->RegisterTypeLibrary(path); }, player.Description());
    return;
  }
  player.SetDescription(Format(L"Unregistering type library \"%s\"", {target}));
  if (IsFile(target)) ComponentServices()->UnregisterTypeLibrary(LibraryPath(target, index));
}

}  // namespace ferry
