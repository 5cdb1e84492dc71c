/*
 * Parse checks the record and writes a fixed-order payload: action, name, target, caption,
 * description, user, password, timeout, start type, dependencies, restart-on-failure and
 * start-now. Execute reads it back in that order, waits for any background installation of the
 * same service, then branches on the action. Each changing branch first records its undo as
 * operation text through AddOperationByStr, built by RestoreText, RemoveText or StateText. Install
 * does its work in a background task that holds a per-service resource lock, which later records
 * on that service wait for.
 */
#include "operations/service.h"

#include <algorithm>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/system_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

using platform::TServiceStartType;

const std::vector<Variant> c_Actions = {L"Install", L"UnInstall",    L"Start",      L"Stop",
                                        L"Restart", L"WaitForStart", L"WaitForStop"};
// In the order of TServiceStartType.
const std::vector<Variant> c_StartTypes = {L"Auto", L"DelayedAuto", L"Manual", L"Disabled"};

// 180 seconds become 180000 milliseconds through Milliseconds.
constexpr int32_t c_DefaultTimeOut = 180;  // seconds

// Seconds to the milliseconds the service layer counts, kept within a day.
uint32_t Milliseconds(int32_t seconds) { return static_cast<uint32_t>(std::clamp(seconds, 0, 86400)) * 1000u; }

// A missing property takes `def` as its text. After trimming, "abc", "-5" or "90000" each throw
// with the property's name, so a bad value stops the build.
int32_t ReadSeconds(IimOperationInfo& info, const wchar_t* name, int32_t def) {
  std::wstring text = Trim(info.GetValueDef(name, Variant(std::to_wstring(def)), true, false).ToString());
  int64_t value = 0;
  if (!TryToInt64(text, value) || value < 0 || value > 86400)
    throw Error(Format(L"The service property \"%s\" must be a number of seconds from 0 to 86400, not \"%s\".",
                       {name, text}));
  return static_cast<int32_t>(value);
}

// Drops blank entries and trims the rest: "a; ;b;" gives {"a", "b"}.
std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> items;
  for (const auto& item : Split(text, L";"))
    if (!Trim(item).empty()) items.push_back(Trim(item));
  return items;
}

// The inverse of SplitList: {"a", "b"} gives "a;b", and no items give an empty text.
std::wstring JoinList(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (const auto& item : items) text += (text.empty() ? L"" : L";") + item;
  return text;
}

// One record's values, as read from its payload.
struct TServiceRecord {
  // Compared case-insensitively against the names in c_Actions.
  std::wstring Action;
  TServiceConfig Config;
  // Seconds; Milliseconds converts it when it is used.
  int32_t TimeOut = c_DefaultTimeOut;
  bool StartNow = true;

  // A service with no display name is shown by its name.
  std::wstring Caption() const { return Config.DisplayName.empty() ? Config.Name : Config.DisplayName; }
};

// Opens the record text; every caller appends its own fields and the closing brace.
std::wstring Head(const wchar_t* action, const std::wstring& name) {
  return std::wstring(L"Service : { Action : \"") + action + L"\" Name : " + UndoValue(name);
}

// Registers the service again exactly as it is configured now, running or not.
std::wstring RestoreText(const TServiceConfig& old, bool running) {
  // StartType indexes c_StartTypes, which follows the enum's order. StartNow holds whether the
  // service was running, so undoing starts it only if it ran before.
  return Head(L"Install", old.Name) + L" Target : " + UndoValue(old.CommandLine) + L" Caption : " +
         UndoValue(old.DisplayName) + L" Description : " + UndoValue(old.Description) + L" User : " +
         UndoValue(old.User) + L" StartType : " + UndoValue(c_StartTypes[static_cast<int>(old.StartType)].ToString()) +
         L" Dependencies : " + UndoValue(JoinList(old.Dependencies)) + L" RestartOnFailure : \"" +
         std::to_wstring(old.RestartOnFailure) + L"\" StartNow : \"" + UndoBool(running) + L"\"}";
}

// The undo for a service this setup created: it is uninstalled again.
std::wstring RemoveText(const TServiceRecord& r) {
  return Head(L"UnInstall", r.Config.Name) + L" Target : " + UndoValue(r.Config.CommandLine) +
         L" Description : " + UndoValue(r.Config.Description) + L" Caption : " + UndoValue(r.Caption()) + L"}";
}

// The caller passes the opposite action, Stop to undo a start and Start to undo a stop.
std::wstring StateText(const wchar_t* action, const TServiceRecord& r) {
  return Head(action, r.Config.Name) + L" TimeOut : \"" + std::to_wstring(r.TimeOut) + L"\"}";
}

[[noreturn]] void Missing(const std::wstring& name) {
  throw Error(Format(L"The service \"%s\" does not exist.", {name}));
}

[[noreturn]] void NotRemoved(const TServiceRecord& r) {
  throw Error(Format(L"Unable to uninstall service \"%s\"", {r.Caption()}));
}

// Before a service is replaced or removed: the record that registers it again as it is.
void RecordRestore(IimScenarioPlayer& player, IimServiceServices& services, const std::wstring& name) {
  // Records nothing when Query finds no configuration.
  if (auto old = services.Query(name))
    player.AddOperationByStr(RestoreText(*old, services.State(name) == platform::c_ServiceRunning));
}

// The resource a service's installation holds while it runs in the background: every later record on the
// same service waits for it, so that it sees the service as installed (service names ignore case).
std::wstring ServiceResource(const std::wstring& name) { return L"Service \"" + LowerCase(name) + L"\""; }

// Works on a copy so that the display name can be filled in without changing the caller's record.
void Install(IimScenarioPlayer& player, const TServiceRecord& record) {
  TServiceRecord r = record;
  // Name "Foo" with an empty Caption gets the display name "Foo".
  r.Config.DisplayName = r.Caption();
  // Names the service manager would refuse, or take in a way that is hard to undo, stop the record before
  // anything is changed or recorded.
  platform::CheckServiceNames(r.Config.Name, r.Config.DisplayName, r.Config.Dependencies);
  const std::wstring description = Format(L"Installing service \"%s\"", {r.Config.DisplayName});
  player.SetDescription(description);
  const std::wstring resource = ServiceResource(r.Config.Name);
  auto services = ServiceServices();
  // The undo is recorded before the change: an existing service is restored as it is now; a new
  // one is removed.
  if (services->State(r.Config.Name) != platform::c_ServiceMissing) RecordRestore(player, *services, r.Config.Name);
  else player.AddOperationByStr(RemoveText(r));
  const uint32_t timeOut = Milliseconds(r.TimeOut);
  // Taken before the task is queued, so that a record reading the queue at once already finds the
  // lock.
  player.LockResource(resource, description);
  try {
    player.AddTask(
        [&player, services, r, timeOut, resource] {
          // Releases the lock when the task ends, whether it returns or throws. Name refers to the
          // task's own copy of the resource.
          struct Unlock {
            IimScenarioPlayer& Player;
            const std::wstring& Name;
            ~Unlock() { Player.UnLockResource(Name); }
          } unlock{player, resource};
          // A service that exists is changed in place: deleting it would leave it marked for deletion
          // for as long as anyone holds a handle to it, and neither the new one nor, on a rollback, the
          // old one could be registered under its name.
          auto warnings = services->Reconfigure(r.Config, r.StartNow, timeOut);
          // When Reconfigure gives no result, the service is removed and installed anew; a removal
          // that fails throws before Install runs.
          if (!warnings) {
            if (!services->UnInstall(r.Config.CommandLine, r.Config.Name, r.Config.DisplayName)) NotRemoved(r);
            warnings = services->Install(r.Config, r.StartNow, timeOut);
          }
          // Warnings do not fail the task; each is shown as a warning dialog message.
          for (const auto& warning : *warnings) player.AddMessage(warning, TtlDialogType::dtWarning);
        },
        description);
  } catch (...) {
    // If queuing fails, the task never runs to release the lock, so it is released here before
    // rethrowing.
    player.UnLockResource(resource);
    throw;
  }
}

}  // namespace

// The write order here must match the read order in Execute.
void TService::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", c_Actions).ToString();
  std::wstring name = info.GetValueDef(L"Name", Variant(L""), false, false).ToString();
  // A blank name is rejected at build time rather than during installation.
  if (Trim(name).empty()) throw Error(L"The service operation has no \"Name\".");
  std::wstring target = info.GetValueDef(L"Target", Variant(L""), false, false).ToString();
  // Only Install needs a target; other actions may leave it empty.
  if (SameText(action, L"Install") && Trim(target).empty())
    throw Error(Format(L"The service \"%s\" has no \"Target\": the command line that starts it.", {name}));
  Msg(action + L": " + name, TMessageType::mtNormal, true);
  // These properties are written as given, untrimmed and unchecked.
  auto raw = [&](const wchar_t* property) {
    stream->WriteWideStr(info.GetValueDef(property, Variant(L""), false, false).ToString());
  };
  stream->WriteWideStr(action);
  stream->WriteWideStr(name);
  stream->WriteWideStr(target);
  raw(L"Caption");
  raw(L"Description");
  raw(L"User");
  raw(L"Password");
  stream->WriteInt(ReadSeconds(info, L"TimeOut", c_DefaultTimeOut));
  stream->WriteWideStr(info.GetEnumValue(L"StartType", c_StartTypes).ToString());
  raw(L"Dependencies");
  stream->WriteInt(ReadSeconds(info, L"RestartOnFailure", 0));
  stream->WriteBln(info.GetValueDef(L"StartNow", Variant(true), true, false).ToBool());
}

void TService::Execute(IimScenarioPlayer& player) {
  TServiceRecord r;
  r.Action = player.ReadExpandedStr();
  r.Config.Name = player.ReadExpandedStr();
  r.Config.CommandLine = player.ReadExpandedStr();
  r.Config.DisplayName = player.ReadExpandedStr();
  r.Config.Description = player.ReadExpandedStr();
  r.Config.User = player.ReadExpandedStr();
  r.Config.Password = player.ReadExpandedStr();
  r.TimeOut = player.Data()->ReadInt();
  std::wstring startType = player.ReadExpandedStr();
  // Matched case-insensitively; a text that matches no entry leaves the start type the config
  // already had.
  for (size_t i = 0; i < c_StartTypes.size(); ++i)
    if (SameText(startType, c_StartTypes[i].ToString())) r.Config.StartType = static_cast<TServiceStartType>(i);
  r.Config.Dependencies = SplitList(player.ReadExpandedStr());
  // A negative count is stored as 0.
  r.Config.RestartOnFailure = static_cast<uint32_t>(std::max(player.Data()->ReadInt(), 0));
  r.StartNow = player.Data()->ReadBln();

  auto services = ServiceServices();
  const std::wstring& name = r.Config.Name;
  // A service whose installation still runs in the background is waited for.
  player.WaitForResource(ServiceResource(name));
  const uint32_t timeOut = Milliseconds(r.TimeOut);
  // Install queries the state itself, inside Install.
  const uint32_t state = SameText(r.Action, L"Install") ? 0 : services->State(name);
  const bool running = state == platform::c_ServiceRunning;

  if (SameText(r.Action, L"Install")) {
    Install(player, r);
  } else if (SameText(r.Action, L"UnInstall")) {
    player.SetDescription(Format(L"Uninstalling service \"%s\"", {name}));
    // The service is removed even when it was not found, and UnInstall's answer decides whether
    // the record fails.
    if (state != platform::c_ServiceMissing) RecordRestore(player, *services, name);
    if (!services->UnInstall(r.Config.CommandLine, name, r.Caption())) NotRemoved(r);
  } else if (SameText(r.Action, L"Start")) {
    player.SetDescription(Format(L"Starting service \"%s\"", {name}));
    if (state == platform::c_ServiceMissing) Missing(name);
    // Only a stopped service gets a Stop recorded; one that already ran is left running by undo.
    if (!running) player.AddOperationByStr(StateText(L"Stop", r));
    services->Start(name, timeOut);
  } else if (SameText(r.Action, L"Stop")) {
    player.SetDescription(Format(L"Stopping service \"%s\"", {name}));
    // A service that is not there is not running either: nothing to stop.
    if (state == platform::c_ServiceMissing || state == platform::c_ServiceStopped) return;
    // Recorded only when the service was running, so undo starts it again.
    player.AddOperationByStr(StateText(L"Start", r));
    services->Stop(name, timeOut);
  } else if (SameText(r.Action, L"Restart")) {
    player.SetDescription(Format(L"Restarting service \"%s\"", {name}));
    if (state == platform::c_ServiceMissing) Missing(name);
    // Restart leaves the service running, so only a service that was not running before needs a
    // Stop recorded.
    if (!running) player.AddOperationByStr(StateText(L"Stop", r));
    services->Stop(name, timeOut);
    services->Start(name, timeOut);
  } else if (SameText(r.Action, L"WaitForStart")) {
    player.SetDescription(Format(L"Wait for the \"%s\" service to start.", {name}));
    // A missing service fails the record here, while WaitForStop below ignores the result.
    if (services->WaitFor(name, platform::c_ServiceQueryStatus | platform::c_ServiceStart, timeOut,
                          platform::c_ServiceRunning) == platform::c_ServiceMissing)
      Missing(name);
  } else if (SameText(r.Action, L"WaitForStop")) {
    player.SetDescription(Format(L"Wait for the \"%s\" service to stop.", {name}));
    services->WaitFor(name, platform::c_ServiceQueryStatus | platform::c_ServiceStop, timeOut,
                      platform::c_ServiceStopped);
  } else {
    // Reached only when the expanded action text matches none of the branches above.
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {r.Action}));
  }
}

}  // namespace ferry
