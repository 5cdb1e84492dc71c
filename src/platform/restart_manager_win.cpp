/*
 * Implements the restart manager calls over Rstrtmgr.dll, loaded from the system directory at run
 * time with its functions resolved by name. A missing library or function leaves Available false,
 * and callers then report nothing. SystemRestartManagerApi shares one such instance across the
 * process. NewGuidText makes the session keys, and TtlProcessInfo::Create fills in path, icon and
 * critical flag for each listed process, turning failures into an entry without details.
 */
#include "platform/restart_manager.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "foundation/errors.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace ferry::platform {

namespace {

// Layout of the restart manager's RM_PROCESS_INFO; declared here because the library is looked up at run
// time rather than linked.
struct RmUniqueProcess {
  DWORD dwProcessId;
  FILETIME ProcessStartTime;
};
struct RmProcessInfo {
  RmUniqueProcess Process;
  WCHAR strAppName[256];
  WCHAR strServiceShortName[64];
  DWORD ApplicationType;
  ULONG AppStatus;
  DWORD TSSessionId;
  BOOL bRestartable;
};

class SystemApi : public IRestartManagerApi {
 public:
  SystemApi() {
    wchar_t system[MAX_PATH];
    // GetSystemDirectoryW gives 0 on failure and the needed size when the buffer is too small;
    // either way nothing is loaded and Available stays false. A full path keeps the load from
    // searching other directories.
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (!n || n >= MAX_PATH) return;
    module_.reset(LoadLibraryW((std::wstring(system, n) + L"\\Rstrtmgr.dll").c_str()));
    if (!module_) return;
    Resolve(start_, "RmStartSession");
    Resolve(register_, "RmRegisterResources");
    Resolve(list_, "RmGetList");
    Resolve(shutdown_, "RmShutdown");
    Resolve(restart_, "RmRestart");
    Resolve(end_, "RmEndSession");
  }

  // All six functions are needed; one missing pointer makes the whole API unavailable.
  bool Available() const override { return start_ && register_ && list_ && shutdown_ && restart_ && end_; }

  uint32_t StartSession(uint32_t& session, const std::wstring& key) override {
    // The key buffer must hold CCH_RM_SESSION_KEY + 1 characters.
    WCHAR buffer[64] = {};
    // At most 63 characters are copied and the rest stays zero, so the key is always terminated; a
    // braced GUID from NewGuidText takes 38.
    key.copy(buffer, std::min<size_t>(key.size(), 63));
    DWORD handle = 0;
    DWORD r = start_(&handle, 0, buffer);
    session = handle;
    return r;
  }
  uint32_t RegisterFile(uint32_t session, const std::wstring& file) override {
    LPCWSTR files[] = {file.c_str()};
    return register_(session, 1, files, 0, nullptr, 0, nullptr);
  }
  uint32_t GetList(uint32_t session, size_t capacity, std::vector<Application>& apps) override {
    // Room for capacity records is made up front; count goes in as that room and comes back as the
    // number filled. When more applications hold the file than fit, the call fails and its code is
    // returned as it is.
    std::vector<RmProcessInfo> infos(capacity);
    UINT needed = 0, count = static_cast<UINT>(capacity);
    DWORD reasons = 0;
    DWORD r = list_(session, &needed, &count, infos.data(), &reasons);
    if (r != 0) return r;
    apps.clear();
    for (UINT i = 0; i < count; ++i) apps.push_back({infos[i].Process.dwProcessId, infos[i].strAppName});
    return 0;
  }
  uint32_t Shutdown(uint32_t session, uint32_t flags) override { return shutdown_(session, flags, nullptr); }
  uint32_t Restart(uint32_t session) override { return restart_(session, 0, nullptr); }
  uint32_t EndSession(uint32_t session) override { return end_(session); }

 private:
  template <typename Fn>
  void Resolve(Fn& fn, const char* name) {
    // An unknown name leaves the pointer null, which Available then reports.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_.get()), name)));
  }

  UniqueModule module_;
  DWORD(WINAPI* start_)(DWORD*, DWORD, WCHAR*) = nullptr;
  DWORD(WINAPI* register_)(DWORD, UINT, LPCWSTR*, UINT, void*, UINT, LPCWSTR*) = nullptr;
  DWORD(WINAPI* list_)(DWORD, UINT*, UINT*, RmProcessInfo*, DWORD*) = nullptr;
  DWORD(WINAPI* shutdown_)(DWORD, ULONG, void*) = nullptr;
  DWORD(WINAPI* restart_)(DWORD, DWORD, void*) = nullptr;
  DWORD(WINAPI* end_)(DWORD) = nullptr;
};

}  // namespace

std::shared_ptr<IRestartManagerApi> SystemRestartManagerApi() {
  // Created once on first use, with the thread-safe initialisation of a function-local static, and
  // shared by every manager built with the default.
  static std::shared_ptr<IRestartManagerApi> api = std::make_shared<SystemApi>();
  return api;
}

std::wstring NewGuidText() {
  GUID guid{};
  if (HRESULT hr = CoCreateGuid(&guid); FAILED(hr)) RaiseOsError(static_cast<uint32_t>(hr));
  wchar_t text[40] = {};
  // 40 characters hold the 38 of a braced GUID plus its terminating zero.
  StringFromGUID2(guid, text, 40);
  return text;
}

ProcessInfoPtr TtlProcessInfo::Create(uint32_t id, const std::wstring& name) {
  auto info = std::make_shared<TtlProcessInfo>(id, name);
  try {
    SetDebugPrevilegie();
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    // This Error lands in the catch below, so an unopened process keeps an empty path, no icon and
    // a false critical flag.
    if (!process) throw Error(L"Failed to open the process.");
    info->FIsCritical = IsCritical(process);
    info->FPath = ModulePath(process);
    if (info->FPath.empty()) info->FPath = ModulePathEx(process);
    if (!info->FPath.empty()) {
      // Index 0 asks for the first icon in the executable; the handle passed is this program's own
      // module.
      HICON icon = ExtractIconW(GetModuleHandleW(nullptr), info->FPath.c_str(), 0);
      // 1 means "not a file with icons", not a handle.
      if (icon != reinterpret_cast<HICON>(1)) info->FIcon.reset(icon);
    }
  } catch (const Error&) {
    // The details are only for showing; an application we cannot look into is still listed.
  }
  // An entry comes back for every process, so GetBlockApp drops none for missing details, only
  // those marked critical.
  return info;
}

}  // namespace ferry::platform
