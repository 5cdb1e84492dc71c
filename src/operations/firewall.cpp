/*
 * Adds or removes a program's inbound firewall rule. Parse refuses a blank Target and writes
 * action, target and caption (default "$(Title)"); Execute reads them back and queues the change
 * as a player task instead of making it at once. Install that finds the same rule already there
 * does nothing and records no undo. Otherwise it records the UnInstall record, then queues the
 * add. Each task checks the firewall service when it runs, warning and logging a skip if the
 * service is stopped.
 */
#include "operations/firewall.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/product_services.h"
#include "operations/system_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

const wchar_t c_Describe[] = L"Configuring the firewall";
const wchar_t c_NotRunning[] = L"The Windows Defender Firewall service is not running. The actions will not be performed.";

// Whether the firewall can take changes now; without its service a warning says that nothing is done.
bool Ready(IimScenarioPlayer& player, IimFirewallServices& firewall, IimProductServices& log,
           const std::wstring& skipped) {
  if (firewall.Running()) return true;
  // The warning reaches the user while the log keeps what was skipped; the caller then returns
  // without touching the rule.
  player.AddMessage(c_NotRunning, TtlDialogType::dtWarning);
  log.Log(L"Skip " + skipped);
  return false;
}

}  // namespace

void TFirewall::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant(L""), false, false).ToString();
  if (Trim(target).empty()) throw Error(L"The firewall operation has no \"Target\": the program the rule is for.");
  Msg(action + L": " + target, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
  stream->WriteWideStr(info.GetValueDef(L"Caption", Variant(L"$(Title)"), false, false).ToString());
}

void TFirewall::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring caption = player.ReadExpandedStr();
  player.SetDescription(c_Describe);
  auto firewall = FirewallServices();
  auto log = ProductServices();
  // One description shared by every log line about this rule.
  const std::wstring rule = Format(L"the inbound firewall rule \"%s\" for %s", {caption, target});

  if (SameText(action, L"Install")) {
    // Existence is asked only when the service runs; if it doesn't, install goes on, records the
    // undo and leaves the warning to the task.
    if (firewall->Running() && firewall->Exists(caption, target)) {
      log->Log(L"Keep " + rule + L": it exists already");
      return;
    }
    // The undo record is added now, before the task runs, so the rule is removed on undo even if
    // adding later fails.
    player.AddOperationByStr(L"Firewall : { Action : \"UnInstall\" Target : " + UndoValue(target) + L" Caption : " +
                             UndoValue(caption) + L"}");
    // Player is captured by reference and must outlive the task; the service pointers are captured
    // by value and stay alive with it.
    player.AddTask(
        [&player, firewall, log, rule, target, caption] {
          if (!Ready(player, *firewall, *log, L"adding " + rule)) return;
          log->Log(L"Add " + rule);
          try {
            firewall->Add(caption, target);
          } catch (const CancelError&) {
            throw;
          } catch (const Error& e) {
            // A failed add raises with the target named, ending the task in error; a failed
            // removal below only logs and warns.
            throw Error(Format(L"Failed to add the Windows Defender Firewall inbound rule for %s.", {target}) +
                        L":\r\n" + e.Message());
          }
        },
        c_Describe);
  } else if (SameText(action, L"UnInstall")) {
    player.AddTask(
        [&player, firewall, log, rule, target, caption] {
          if (!Ready(player, *firewall, *log, L"removing " + rule)) return;
          try {
            int removed = firewall->Remove(caption, target);
            // A zero count means no matching rule was there, which is logged rather than treated
            // as an error.
            log->Log(removed ? L"Removed " + rule : L"No need to remove " + rule + L": it does not exist");
          } catch (const CancelError&) {
            throw;
          } catch (const Error& e) {
            log->Log(e.Message());
            // The user is asked to remove the rule by hand, and uninstalling goes on.
            player.AddMessage(
                Format(L"Unable to remove Windows Defender Firewall inbound rule \"%s\". Please do it manually.",
                       {caption}),
                TtlDialogType::dtWarning);
          }
        },
        c_Describe);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

}  // namespace ferry
