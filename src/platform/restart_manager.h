#pragma once
// Which running applications hold a file, and asking them to close, through the system's restart manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace ferry::platform {

// A running process as the locking-applications page shows it.
class ItlProcessInfo {
 public:
  virtual ~ItlProcessInfo() = default;
  virtual uint32_t GetId() const = 0;
  virtual std::wstring GetName() const = 0;
  // Full path of the executable; empty when it cannot be read.
  virtual std::wstring GetPath() const = 0;
  // The executable's first icon (an HICON owned by this object); null without a path.
  virtual void* GetIcon() const = 0;
  // Critical processes are never offered for closing.
  virtual bool GetIsCritical() const = 0;
};
using ProcessInfoPtr = std::shared_ptr<ItlProcessInfo>;

class TtlProcessInfo : public ItlProcessInfo {
 public:
  // Reads path, icon and the critical flag of the process; a process that cannot be opened keeps an empty
  // path, no icon and the flag false.
  static ProcessInfoPtr Create(uint32_t id, const std::wstring& name);
  TtlProcessInfo(uint32_t id, std::wstring name) : FId(id), FName(std::move(name)) {}

  uint32_t GetId() const override { return FId; }
  std::wstring GetName() const override { return FName; }
  std::wstring GetPath() const override { return FPath; }
  void* GetIcon() const override { return FIcon.get(); }
  bool GetIsCritical() const override { return FIsCritical; }

 private:
  uint32_t FId;
  std::wstring FName;
  std::wstring FPath;
  UniqueIcon FIcon;
  bool FIsCritical = false;
};

// The restart manager's calls, one to one; each answers the system's error code (0 success).
// The system's own implementation comes from SystemRestartManagerApi; tests put their own in its place.
class IRestartManagerApi {
 public:
  struct Application {
    uint32_t processId = 0;
    std::wstring name;
  };
  virtual ~IRestartManagerApi() = default;
  // False when the system has no restart manager: the locking-application features then report nothing.
  virtual bool Available() const = 0;
  virtual uint32_t StartSession(uint32_t& session, const std::wstring& key) = 0;
  virtual uint32_t RegisterFile(uint32_t session, const std::wstring& file) = 0;
  virtual uint32_t GetList(uint32_t session, size_t capacity, std::vector<Application>& apps) = 0;
  virtual uint32_t Shutdown(uint32_t session, uint32_t flags) = 0;
  virtual uint32_t Restart(uint32_t session) = 0;
  virtual uint32_t EndSession(uint32_t session) = 0;
};
// The system's restart manager (Rstrtmgr.dll, looked up at run time).
std::shared_ptr<IRestartManagerApi> SystemRestartManagerApi();

// Shutdown flags of the restart manager.
constexpr uint32_t c_RmShutdownOnlyRegistered = 0x10;
constexpr uint32_t c_RmForceShutdown = 0x1;

class ItlRestartManager {
 public:
  virtual ~ItlRestartManager() = default;
  virtual void SetResource(const std::wstring& file) = 0;
  // The non-critical applications holding the resource file (or, with no resource set, those of the most
  // recent session). With `AQueryOnly` no session stays open for ShutDown.
  virtual void GetBlockApp(bool AQueryOnly, std::vector<ProcessInfoPtr>& apps) = 0;
  // Asks the applications holding `AppPath` (or the current session's) to close; raises
  // "Cannot close the application." when the request fails or applications remain.
  virtual void ShutDown(const std::wstring& AppPath, bool AForce) = 0;
};

class TtlRestartManager : public ItlRestartManager {
 public:
  using ProcessInfoFactory = std::function<ProcessInfoPtr(uint32_t id, const std::wstring& name)>;

  static std::shared_ptr<ItlRestartManager> Create();
  // `api` and `describe` default to the system's restart manager and TtlProcessInfo::Create.
  explicit TtlRestartManager(std::shared_ptr<IRestartManagerApi> api = nullptr, ProcessInfoFactory describe = nullptr);
  // Restarts what the sessions shut down and ends every session.
  ~TtlRestartManager() override;

  void SetResource(const std::wstring& file) override;
  void GetBlockApp(bool AQueryOnly, std::vector<ProcessInfoPtr>& apps) override;
  void ShutDown(const std::wstring& AppPath, bool AForce) override;

  // Open sessions, most recent last; for inspection.
  std::vector<uint32_t> Sessions() const;
  std::wstring ResourceName() const;

 private:
  void EndLastSession();

  std::shared_ptr<IRestartManagerApi> FApi;
  ProcessInfoFactory FDescribe;
  std::vector<uint32_t> FrmSessions;
  std::wstring FResourceName;
  mutable std::recursive_mutex FLock;
};

// A new GUID as text in braces, upper-case hexadecimal.
std::wstring NewGuidText();

}  // namespace ferry::platform
