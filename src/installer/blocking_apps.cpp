/*
 * Watches for applications that block the installation, using a host for every outside action.
 * Look queries the host and, once nothing remains, stops watching, marks the work done and resumes
 * the player. Refresh repeats that query while watching. CloseAll is the user's request to close
 * the applications: it closes them through the host, or on any error logs it and asks the player
 * to continue after a reboot. TControllerHost maps each host call onto the installer and its
 * player.
 */
#include "installer/blocking_apps.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "installer/installer.h"

namespace ferry {

bool TBlockingApps::Look() {
  FApps = FHost.QueryBlockingApps();
  // The remaining applications stay in FApps, where CloseAll reads them.
  if (!FApps.empty()) return false;
  FHost.Log(L"All blocking applications were closed.");
  FWatching = false;
  FDone = true;
  FHost.ResumePlayer();
  return true;
}

void TBlockingApps::Refresh() {
  // Once the work is done, or watching has stopped, this does nothing.
  if (FWatching && !FDone) Look();
}

void TBlockingApps::CloseAll() {
  if (FDone) return;
  FHost.Log(L"The user has started the process of closing blocking applications.");
  // Watching stops here, so whatever the outcome, later Refresh calls do nothing.
  FWatching = false;
  try {
    if (Look()) return;
    // Closing goes ahead if any application is not critical. The error is raised only when every
    // remaining one is critical, and it lists all of them.
    bool closable = std::any_of(FApps.begin(), FApps.end(), [](const auto& app) { return !app->GetIsCritical(); });
    if (!closable) {
      std::wstring text = L"The following processes are considered critical and cannot be closed:\r\n";
      for (const auto& app : FApps)
        text += Format(L"%s (PID = %s)\r\n", {app->GetName(), std::to_wstring(app->GetId())});
      throw Error(text);
    }
    FHost.CloseBlockingApps();
    FDone = true;
    FHost.ResumePlayer();
  } catch (const Error& e) {
    FHost.LogError(e.Message());
    // Every Error, including one from closing the applications, ends the work here. The run then
    // goes on after a reboot instead of resuming.
    FDone = true;
    FHost.ContinueAfterReboot();
  }
}

namespace {

class TControllerHost : public IBlockingAppsHost {
 public:
  explicit TControllerHost(TInstaller& controller) : FController(controller) {}
  std::vector<platform::ProcessInfoPtr> QueryBlockingApps() override { return FController.BlockingApps(true); }
  void CloseBlockingApps() override { FController.ShutDown(L""); }
  void Log(const std::wstring& text) override { FController.Log(text); }
  void LogError(const std::wstring& text) override { FController.LogError(text); }
  void ResumePlayer() override {
    if (auto player = FController.Player()) player->Continue();
  }
  void ContinueAfterReboot() override {
    auto player = FController.Player();
    if (!player) return;
    // If the player cannot continue after a reboot, it is stopped.
    try {
      player->ContinueAfterReboot(TContinueFromType::ctCurrent);
    } catch (const Error& e) {
      // Without a place to go on from, the run can only stop.
      FController.LogError(e.Message());
      player->Stop();
    }
  }

 private:
  TInstaller& FController;
};

}  // namespace

std::unique_ptr<IBlockingAppsHost> ControllerBlockingAppsHost(TInstaller& controller) {
  return std::make_unique<TControllerHost>(controller);
}

}  // namespace ferry
