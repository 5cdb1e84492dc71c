/*
 * Connects the scenario engine's service interfaces to the platform layer and to the running
 * controller. StartEngine creates one adapter per interface and hands each to the engine's setter,
 * registers the operation kinds once every service is set, and the engine's operations then reach
 * the system only through these objects. Most adapters pass each call straight to the platform
 * function with the same role; a few turn exceptions into plain values or reshape results into the
 * interface's own types. The product and flow adapters read the global Installer on every call and
 * fall back to their base class when there is none. The file adapter keeps the one piece of shared
 * state, a mutex-guarded set of folders whose rights already passed.
 */
#include "installer/engine_services.h"

#include <mutex>
#include <optional>
#include <set>

#include "engine/operation_info.h"
#include "engine/reboot_entry.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "installer/interfaces.h"
#include "installer/setup_info.h"
#include "operations/component_services.h"
#include "operations/file_services.h"
#include "operations/flow_services.h"
#include "operations/integration_services.h"
#include "operations/operations.h"
#include "operations/probe_services.h"
#include "operations/product_services.h"
#include "operations/program_services.h"
#include "operations/registry_services.h"
#include "platform/assembly_cache.h"
#include "platform/certificates.h"
#include "platform/computer_names.h"
#include "platform/file_replace.h"
#include "platform/file_types.h"
#include "platform/file_version.h"
#include "platform/folder_list.h"
#include "platform/folder_rights.h"
#include "platform/library.h"
#include "platform/locked_files.h"
#include "platform/path_ops.h"
#include "platform/paths.h"
#include "platform/pe_image.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/shell_link.h"
#include "platform/sql_dmo.h"
#include "platform/system.h"
#include "platform/type_library.h"
#include "platform/vs_setup.h"

namespace ferry {

namespace {

class TPlatformPathServices : public IimPathServices {
 public:
  std::wstring ExpandPath(const std::wstring& path) override { return platform::ExpandPath(path); }
  // The path goes through GetSafePath before the folder test, while FileExists below takes the
  // path exactly as given.
  bool FolderExists(const std::wstring& path) override { return platform::IsFolderPath(platform::GetSafePath(path)); }
  bool FileExists(const std::wstring& path) override { return FileSystem().FileExists(path); }
};

class TPlatformFileServices : public IimFileServices {
 public:
  std::wstring SafePath(const std::wstring& path) override { return platform::GetSafePath(path); }
  int64_t FreeSpace(const std::wstring& path) override {
    try {
      // Asks for the drive with zero bytes required, only to read its free space; any
      // std::exception (an unknown or unavailable drive) becomes -1 instead of propagating.
      return platform::TtlDrive::Create(path, 0).Free;
    } catch (const std::exception&) {
      return -1;
    }
  }
  bool UseFile(const std::wstring& path, const std::wstring& counters) override {
    return platform::UseFile(path, counters);
  }
  bool FreeFile(const std::wstring& path, const std::wstring& counters) override {
    return platform::FreeFile(path, counters);
  }
  std::wstring FileVersion(const std::wstring& path) override {
    try {
      // Any std::exception while loading the description (a missing file, one without version
      // data) yields "0.0.0" rather than an error.
      return TtlFileDesc::Load(path).FullVersion();
    } catch (const std::exception&) {
      return L"0.0.0";
    }
  }
  void RemoveLocked(const std::wstring& path) override { platform::RemoveLocked(path, false); }
  void MoveFile(const std::wstring& from, const std::wstring& to, bool replace) override {
    platform::MoveFileTo(from, to, replace);
  }
  void ReplaceLater(const std::wstring& source, const std::wstring& target) override {
    platform::ReplaceAtRestart(source, target);
  }
  std::vector<std::pair<std::wstring, bool>> ListFolder(const std::wstring& folder) override {
    std::vector<std::pair<std::wstring, bool>> entries;
    // Reduces each platform entry to a name and an is-folder flag, in the order the platform
    // listed them.
    for (auto& entry : platform::ListFolderEntries(folder)) entries.emplace_back(entry.Name, entry.IsFolder);
    return entries;
  }
  void RemoveTree(const std::wstring& folder) override {
    // The tree walk reports every file to remove, and each one is deleted through this service's
    // own DeleteFile rather than by the walk itself.
    platform::RemoveFolderTree(folder, [this](const std::wstring& file) { DeleteFile(file); });
  }
  void CheckExistingFolder(const std::wstring& folder) override {
    // The key is lower-cased so that spellings differing only in case share one entry, e.g.
    // "C:\App" and "c:\app".
    const std::wstring key = LowerCase(folder);
    {
      // The lock covers only the lookup; the rights check below runs outside it, so two threads
      // may check the same folder at once, and both then insert the same key, which the set keeps
      // once.
      std::lock_guard guard(FCheckedLock);
      if (FChecked.count(key)) return;
    }
    // Folders that don't need protected rights relative to the inheriting folders are recorded at
    // once without reading their security.
    if (platform::NeedsProtectedRights(folder, platform::InheritingFolders())) {
      // Rights that can't be read (a share without them) are no finding.
      if (std::optional<platform::TtlFolderSecurity> security = platform::ReadFolderSecurity(folder))
        if (std::optional<std::wstring> reason = platform::UnsafeRights(*security, platform::CurrentAccountSid()))
          throw Error(Format(L"The folder \"%s\" was there before the installation and %s: the setup does not put "
                             L"files into it. Remove the folder, or let only administrators change it.",
                             {folder, *reason}));
    }
    // Reached only when no error was thrown, so a folder with unsafe rights is never recorded and
    // raises again on every later call.
    std::lock_guard guard(FCheckedLock);
    FChecked.insert(key);
  }

 private:
  std::mutex FCheckedLock;
  std::set<std::wstring> FChecked;  // folders found safe, in lower case
};

// Each method passes path, value name and registry view unchanged to the platform function of the
// same role.
class TPlatformRegistryServices : public IimRegistryServices {
 public:
  bool Exists(const std::wstring& path, const std::wstring& name, TRegView view) override {
    return platform::RegistryExists(path, name, view);
  }
  std::wstring ValueType(const std::wstring& path, const std::wstring& name, TRegView view) override {
    return platform::GetRegistryValueType(path, name, view);
  }
  int32_t ReadInt(const std::wstring& path, const std::wstring& name, int32_t def, TRegView view) override {
    // The given default goes through to the platform reader, which decides when it is returned.
    return platform::ReadRegistry(path, name, def, view);
  }
  std::wstring ReadStr(const std::wstring& path, const std::wstring& name, const std::wstring& def,
                       TRegView view) override {
    return platform::ReadRegistry(path, name, def, view);
  }
  std::optional<TRegValueData> ReadValue(const std::wstring& path, const std::wstring& name, TRegView view) override {
    return platform::ReadRegistryValue(path, name, view);
  }
  void WriteInt(const std::wstring& path, const std::wstring& name, int32_t value, TRegView view) override {
    platform::WriteRegistry(path, name, value, view);
  }
  void WriteStr(const std::wstring& path, const std::wstring& name, const std::wstring& value,
                TRegView view) override {
    platform::WriteRegistry(path, name, value, view);
  }
  void WriteValue(const std::wstring& path, const std::wstring& name, const TRegValueData& value,
                  TRegView view) override {
    platform::WriteRegistryValue(path, name, value, view);
  }
  void Remove(const std::wstring& path, const std::wstring& name, TRegView view) override {
    platform::RemoveRegistry(path, name, view);
  }
  void DeleteValue(const std::wstring& path, const std::wstring& name, TRegView view) override {
    platform::DeleteRegistryValue(path, name, view);
  }
  void CreateKey(const std::wstring& path, TRegView view) override { platform::CreateRegistryKey(path, view); }
  bool KeyIsEmpty(const std::wstring& path, TRegView view) override {
    return platform::RegistryKeyIsEmpty(path, view);
  }
  std::vector<std::wstring> Enum(const std::wstring& path, bool values, TRegView view) override {
    return platform::EnumRegistryKeys(path, values, view);
  }
  // The shared-use counters travel as given; this adapter adds nothing to how they are counted.
  bool UseShared(const std::wstring& name, bool exists, const std::wstring& counters) override {
    return platform::UseShared(name, exists, counters);
  }
  bool FreeShared(const std::wstring& name, bool exists, const std::wstring& counters) override {
    return platform::FreeShared(name, exists, counters);
  }
  void RemoveShared(const std::wstring& name, const std::wstring& counters) override {
    platform::RemoveShared(name, counters);
  }
};

// The trusted roots of the local machine are the only store the certificate kind works on.
class TPlatformIntegrationServices : public IimIntegrationServices {
 public:
  bool NeedOverwrite(const std::wstring& ext, const std::wstring& product,
                     const std::vector<std::wstring>& supported, const std::wstring& classes) override {
    return platform::NeedOverwrite(ext, product, supported, classes);
  }
  void RegFileType(const std::wstring& ext, const std::wstring& program, const std::wstring& description,
                   const std::wstring& icon, const std::wstring& product, const std::wstring& major,
                   const std::vector<std::wstring>& supported, const std::wstring& classes) override {
    platform::RegFileType(ext, program, description, icon, product, major, supported, classes);
  }
  void UnRegFileType(const std::wstring& ext, const std::wstring& product, const std::wstring& major,
                     const std::wstring& classes) override {
    platform::UnRegFileType(ext, product, major, classes);
  }
  std::vector<platform::TCertificateInfo> RootCertificates() override {
    return platform::EnumCertificates(true, true);
  }
  platform::TCertificateInfo ReadCertificate(const std::wstring& source) override {
    return platform::ReadCertificate(source, L"");
  }
  platform::TCertificateInfo InstallRootCertificate(const std::wstring& source) override {
    return platform::InstallCertificate(true, source, L"", false);
  }
  bool DeleteRootCertificate(const std::wstring& thumbprint) override {
    return platform::DeleteCertificate(true, true, thumbprint);
  }
  void AddOrderedRecord(const std::wstring& path, const std::wstring& value) override {
    platform::RegistryAddOrderedRecord(path, value, false);
  }
  void RemoveRecordWithValue(const std::wstring& path, const std::wstring& value) override {
    platform::RegistryRemoveRecordWithValue(path, value, true);
  }
  bool RefreshPolicy() override { return platform::RefreshPolicy(); }
};

class TPlatformIISServices : public IimIISServices {
 public:
  // Every call opens a new admin object; callers that need one across several steps keep the
  // returned pointer.
  std::shared_ptr<platform::IIISAdmin> Admin() override { return platform::OpenIISAdmin(); }
  bool GrantWebAccess(const std::wstring& path) override { return platform::GrantWebAccess(path); }
};

// The product operations ask the controller: it knows the package's own product and how the installed
// one relates to it, and removes an older product through that product's own setup. Without a
// controller (a process that plays scenarios alone) the defaults answer from the registry and the
// variables. The running program's bytes stay the default's: the controller's package stream is
// another file when the package comes from outside the program.
class TControllerProductServices : public IimProductServices {
 public:
  TInstalledProduct GetInstalledInfo(const std::wstring& productId) override {
    auto installer = Installer;
    // Without a controller the base class answers for the product id.
    if (!installer) return IimProductServices::GetInstalledInfo(productId);
    TSetupInfo info = installer->GetInstalledInfo(productId);
    TInstalledProduct product;
    // Presence is decided by the controller's record having an id; when it has none the other
    // fields stay at their defaults.
    product.Exists = info.HasID();
    if (!product.Exists) return product;
    product.FileDesc = info.FileDesc;
    product.Path = info.Path;
    product.Installer = info.Installer;
    return product;
  }
  TtlFileDesc Current(ItlVariables& vars) override {
    auto installer = Installer;
    // With a controller its current package description answers and `vars` is unused; only the
    // default reads the variables.
    return installer ? installer->Current().FileDesc : IimProductServices::Current(vars);
  }
  bool InstalledIsLegacy() override {
    auto installer = Installer;
    // False whenever there is no controller, so a process without one never reports a legacy
    // product.
    return installer && installer->InstalledInfo().Compatible == TCompatible::cmLegacy;
  }
  void UnInstallIncompatibles() override {
    // Does nothing at all when no controller runs.
    if (auto installer = Installer) installer->UnInstallIncompatibles();
  }
  std::wstring ComputerName(TComputerName kind) override {
    switch (kind) {
      case TComputerName::cnDnsHost: return platform::ComputerDnsHostName();
      case TComputerName::cnDnsDomain: return platform::ComputerDnsDomain();
      // Any kind other than the two DNS ones, including ones added later, gets the full computer
      // name.
      default: return platform::FullComputerName();
    }
  }
  void Log(const std::wstring& text) override {
    // Log lines go to the controller's log when there is one, otherwise to the base class.
    if (auto installer = Installer) installer->Log(text);
    else IimProductServices::Log(text);
  }
};

class TPlatformProgramServices : public IimProgramServices {
 public:
  uint32_t Exec(const std::wstring& program, const std::wstring& params, bool show, bool wait,
                bool unElevate) override {
    return platform::Exec(program, params, show, wait, unElevate);
  }
  uint32_t ExecCaptured(const std::wstring& program, const std::wstring& params,
                        const std::function<void(const std::wstring&)>& onLine) override {
    return platform::ExecCaptured(program, params, onLine);
  }
  void OpenDocument(const std::wstring& target) override { platform::OpenDocument(target); }
  void WaitForProgram(const std::wstring& program, bool running, uint32_t timeOutSeconds) override {
    platform::WaitForProgramm(program, running, timeOutSeconds);
  }
  bool WaitForProcess(uint32_t processId, uint32_t timeOutMs) override {
    return platform::WaitForProcess(processId, timeOutMs);
  }
  // True when the platform lookup returns a process for the program name.
  bool IsRunning(const std::wstring& program) override { return bool(platform::GetProcess(program, true)); }
  std::wstring CreateShortcut(const std::wstring& folder, const std::wstring& name, const TShellLink& link) override {
    return platform::CreateShortcut(folder, name, link);
  }
};

class TPlatformAssemblyCache : public IimAssemblyCache {
 public:
  // Takes sole ownership of the opened platform cache; it is released with this adapter.
  explicit TPlatformAssemblyCache(std::unique_ptr<platform::TAssemblyCache> cache) : FCache(std::move(cache)) {}
  void Install(const std::wstring& path) override { FCache->Install(path); }
  void Uninstall(const std::wstring& displayName) override { FCache->Uninstall(displayName); }

 private:
  std::unique_ptr<platform::TAssemblyCache> FCache;
};

class TPlatformComponentServices : public IimComponentServices {
 public:
  std::optional<bool> ImageIs64Bit(const std::wstring& path) override {
    auto machine = platform::ImageMachine(path);
    // An image whose machine type can't be read gives no answer rather than false.
    if (!machine) return std::nullopt;
    // Only AMD64 and ARM64 count as 64-bit; any other machine type, x86 included, gives false.
    return *machine == platform::c_MachineAmd64 || *machine == platform::c_MachineArm64;
  }
  void RegisterTypeLibrary(const std::wstring& path) override { platform::RegisterTypeLibrary(path); }
  void UnregisterTypeLibrary(const std::wstring& path) override { platform::UnregisterTypeLibrary(path); }
  TtlFileDesc FileDesc(const std::wstring& path) override { return TtlFileDesc::Load(path); }
  std::shared_ptr<IimAssemblyCache> AssemblyCache() override {
    // Each call opens a new platform cache and wraps it in a new adapter, so callers share nothing
    // between calls.
    return std::make_shared<TPlatformAssemblyCache>(platform::TAssemblyCache::Open());
  }
};

// Messages of the flow-control operations go through the controller's dialog, which logs them and asks
// nobody in a silent run.
class TControllerFlowServices : public IimFlowServices {
 public:
  int Dialog(TtlDialogType type, const std::wstring& title, const std::wstring& text, bool yesNo) override {
    // The dialog's answer is returned unchanged as the operation's result.
    return ferry::Dialog(type, title, text, yesNo);
  }
  void Log(const std::wstring& text) override {
    if (auto installer = Installer) installer->Log(text);
    else IimFlowServices::Log(text);
  }
};

// A statistics library's two entries, called with the system's calling convention of exported functions.
class TPlatformStatisticsLibrary : public IimStatisticsLibrary {
 public:
  // The library is loaded here, and both entries are looked up once by their exported names; the
  // function pointers stay usable only while FLibrary keeps the module loaded, which is for the
  // life of this object.
  explicit TPlatformStatisticsLibrary(const std::wstring& path) : FLibrary(platform::TtlLibrary::Create(path)) {
    FInit = reinterpret_cast<TInit>(FLibrary->GetProc("InitStatistic"));
    FRegister = reinterpret_cast<TRegister>(FLibrary->GetProc("RegisterProductInstallationCounter"));
  }
  int32_t InitStatistic(const std::wstring& service, const std::wstring& id, uint32_t major, uint32_t minor,
                        uint32_t build, uint32_t release) override {
    // The strings are passed as pointers into the caller's wstrings, valid only for the duration
    // of the call.
    return FInit(service.c_str(), id.c_str(), major, minor, build, release, 1, 1);
  }
  int32_t RegisterCounter(const std::wstring& counterId, const std::wstring& counterName) override {
    return FRegister(counterId.c_str(), counterName.c_str());
  }

 private:
  using TInit = int32_t(__stdcall*)(const wchar_t*, const wchar_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                    uint32_t);
  using TRegister = int32_t(__stdcall*)(const wchar_t*, const wchar_t*);
  // Shared ownership of the loaded module; the two pointers below point into it.
  std::shared_ptr<platform::ItlLibrary> FLibrary;
  TInit FInit = nullptr;
  TRegister FRegister = nullptr;
};

class TPlatformProbeServices : public IimProbeServices {
 public:
  bool SqlDmoAvailable() override { return platform::SqlDmoAvailable(); }
  std::vector<std::wstring> ListSqlServers() override { return platform::ListSqlServers(); }
  std::vector<TVsInstance> VsInstances() override {
    std::vector<TVsInstance> instances;
    // Each version and path pair from the platform becomes one TVsInstance, in the platform's
    // order.
    for (auto& [version, path] : platform::VisualStudioInstances()) instances.push_back({version, path});
    return instances;
  }
  std::shared_ptr<IimStatisticsLibrary> LoadStatistics(const std::wstring& path) override {
    // Every call loads the library anew; the returned object keeps it loaded as long as someone
    // holds it.
    return std::make_shared<TPlatformStatisticsLibrary>(path);
  }
};

}  // namespace

void StartEngine() {
  // Each setter receives a fresh instance, so any services installed earlier in the process are
  // replaced.
  SetPathServices(std::make_shared<TPlatformPathServices>());
  SetFileServices(std::make_shared<TPlatformFileServices>());
  SetRegistryServices(std::make_shared<TPlatformRegistryServices>());
  // The writer resolves RegistryServices() at each write rather than capturing it here, so it
  // always uses whatever registry service is installed at that moment.
  SetRegistryStrWriter([](const std::wstring& path, const std::wstring& name, const std::wstring& value) {
    RegistryServices()->WriteStr(path, name, value);
  });
  SetProductServices(std::make_shared<TControllerProductServices>());
  SetIntegrationServices(std::make_shared<TPlatformIntegrationServices>());
  SetIISServices(std::make_shared<TPlatformIISServices>());
  SetProgramServices(std::make_shared<TPlatformProgramServices>());
  SetComponentServices(std::make_shared<TPlatformComponentServices>());
  SetFlowServices(std::make_shared<TControllerFlowServices>());
  InstallSystemServices();
  SetProbeServices(std::make_shared<TPlatformProbeServices>());
  // The operation kinds are registered only after every service above is in place.
  RegisterAllOperations();
}

}  // namespace ferry
