/*
 * Keeps a stack of restart manager sessions, newest last, and uses them to find which applications
 * hold a file and to ask them to close. SetResource names the file. GetBlockApp opens a session
 * registered for that file, lists its holders, and keeps the session only when holders were found
 * and the caller is not just querying. ShutDown runs that listing, shuts down through the newest
 * session, and then checks with a query-only listing. SetResource, GetBlockApp and ShutDown run
 * under FLock; the destructor restarts and ends every session still open.
 */
#include "platform/restart_manager.h"

#include "foundation/errors.h"
#include "platform/os_error.h"

namespace ferry::platform {

namespace {
// Capacity handed to GetList, so at most this many holders come back from one listing.
constexpr size_t c_MaxApplications = 1024;
}

std::shared_ptr<ItlRestartManager> TtlRestartManager::Create() { return std::make_shared<TtlRestartManager>(); }

// A null api or describe falls back to the system's restart manager or TtlProcessInfo::Create, so
// a test can replace either one alone.
TtlRestartManager::TtlRestartManager(std::shared_ptr<IRestartManagerApi> api, ProcessInfoFactory describe)
    : FApi(api ? std::move(api) : SystemRestartManagerApi()),
      FDescribe(describe ? std::move(describe) : ProcessInfoFactory(&TtlProcessInfo::Create)) {}

TtlRestartManager::~TtlRestartManager() {
  for (uint32_t session : FrmSessions) {
    FApi->Restart(session);
    FApi->EndSession(session);
  }
}

void TtlRestartManager::SetResource(const std::wstring& file) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FResourceName = file;
}

std::vector<uint32_t> TtlRestartManager::Sessions() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FrmSessions;
}

std::wstring TtlRestartManager::ResourceName() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FResourceName;
}

// Ends and drops the newest session; every caller has just pushed one, so FrmSessions is never
// empty here.
void TtlRestartManager::EndLastSession() {
  FApi->EndSession(FrmSessions.back());
  FrmSessions.pop_back();
}

void TtlRestartManager::GetBlockApp(bool AQueryOnly, std::vector<ProcessInfoPtr>& apps) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  apps.clear();
  if (!FApi->Available()) return;

  bool created = false;
  if (!FResourceName.empty()) {
    uint32_t session = 0;
    if (uint32_t code = FApi->StartSession(session, NewGuidText())) RaiseOsError(code);
    FrmSessions.push_back(session);
    created = true;
    if (FApi->RegisterFile(session, FResourceName) != 0) {
      // A session that watches nothing would only answer for the wrong file later.
      EndLastSession();
      return;
    }
  }
  if (FrmSessions.empty()) return;

  std::vector<IRestartManagerApi::Application> found;
  if (uint32_t code = FApi->GetList(FrmSessions.back(), c_MaxApplications, found)) {
    // Reporting nothing here would let ShutDown take a failed query for "no application holds the file".
    if (created) EndLastSession();
    RaiseOsError(code);
  }
  for (const auto& app : found) {
    ProcessInfoPtr info = FDescribe(app.processId, app.name);
    if (info && !info->GetIsCritical()) apps.push_back(std::move(info));
  }
  // With no holder the resource is forgotten, so ShutDown sees an empty FResourceName and returns,
  // and a session opened by this call is ended. With holders, the session stays open for ShutDown
  // unless the call only queries.
  if (found.empty()) {
    FResourceName.clear();
    if (created) EndLastSession();
  } else if (AQueryOnly && created) {
    EndLastSession();
  }
}

void TtlRestartManager::ShutDown(const std::wstring& AppPath, bool AForce) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (!FApi->Available()) return;
  std::vector<ProcessInfoPtr> apps;
  if (!AppPath.empty()) {
    // SetResource takes FLock again while ShutDown already holds it, which the recursive mutex
    // allows.
    SetResource(AppPath);
    GetBlockApp(false, apps);
    // Nobody holds the file: there is nothing to close.
    if (FResourceName.empty()) return;
  }
  if (FrmSessions.empty()) return;
  // The newest session is the one GetBlockApp just left open, or one kept by an earlier
  // GetBlockApp(false, ...) when no path is given.
  uint32_t code = FApi->Shutdown(FrmSessions.back(), AForce ? c_RmForceShutdown : c_RmShutdownOnlyRegistered);
  if (code == 0) {
    // With a resource set, this listing opens its own session and ends it again, so the shutdown
    // session stays on the stack for the destructor's restart.
    GetBlockApp(true, apps);
    if (apps.empty()) return;
  }
  throw Error(L"Cannot close the application.");
}

}  // namespace ferry::platform
