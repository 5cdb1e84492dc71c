#pragma once
// The applications that hold files the run needs, as the locking-applications page lists them, and what
// the page decides: it goes on by itself once none is left, and "Close All" has the restart-manager
// session close them (they are restarted when the run's session ends). The page only draws the list.
#include <memory>
#include <string>
#include <vector>

#include "platform/restart_manager.h"

namespace ferry {

// What the list needs of the run; the controller answers through its restart-manager session, tests
// through a stand-in.
class IBlockingAppsHost {
 public:
  virtual ~IBlockingAppsHost() = default;
  // The applications holding the current resource, asked as a query only.
  virtual std::vector<platform::ProcessInfoPtr> QueryBlockingApps() = 0;
  // Closes every application that holds the current resource; raises when some remain.
  virtual void CloseBlockingApps() = 0;
  virtual void Log(const std::wstring& text) = 0;
  virtual void LogError(const std::wstring& text) = 0;
  // The paused player goes on, so that the failed operation is tried again.
  virtual void ResumePlayer() = 0;
  // The run stops here and goes on after a reboot with the operation that failed.
  virtual void ContinueAfterReboot() = 0;
};

class TBlockingApps {
 public:
  explicit TBlockingApps(IBlockingAppsHost& host) : FHost(host) {}
  // One look at the holders (the page does this every second while it watches). An empty list ends the
  // watching and lets the player go on.
  void Refresh();
  // "Close All": ends the watching, looks once more, and has the holders closed. Critical applications
  // cannot be closed; when only they hold the files, or closing fails, the error is logged and the run
  // goes on after a reboot.
  void CloseAll();
  const std::vector<platform::ProcessInfoPtr>& Apps() const { return FApps; }
  bool Watching() const { return FWatching; }
  // The page has its answer: the player goes on (or stops for the reboot).
  bool Done() const { return FDone; }

 private:
  // True when the list came back empty (and the page is done).
  bool Look();
  IBlockingAppsHost& FHost;
  std::vector<platform::ProcessInfoPtr> FApps;
  bool FWatching = true, FDone = false;
};

}  // namespace ferry

namespace ferry {
class TInstaller;
// The run's own answers: its restart-manager session, its log and its player.
std::unique_ptr<IBlockingAppsHost> ControllerBlockingAppsHost(TInstaller& controller);
}  // namespace ferry
