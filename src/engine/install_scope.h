#pragma once
// For whom a product is installed: for all users of the machine (administrator rights, the machine's
// folders and keys) or for the current user only (the user's profile and HKEY_CURRENT_USER, no rights
// needed). One object answers every "where does this go" of a run, so that the controller and the kinds
// ask it instead of deciding themselves. Plain C++: the per-user folders come from the platform layer.
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/system_folders.h"

namespace ferry {

enum class TScopeKind { skMachine, skUser };

// What a project offers: its `Scope` ("Machine", the default, "User" or "Both").
enum class TScopeSupport { ssMachine, ssUser, ssBoth };

// The project's choice in its stored form; raises naming the value when it is none of the three.
TScopeSupport ParseScopeSupport(const std::wstring& text);
// "Machine" or "User"; raises naming the value otherwise.
TScopeKind ParseScopeKind(const std::wstring& text);
std::wstring ScopeKindName(TScopeKind kind);

// An installed-programs key and the registry view it is read in.
struct TUninstallKey {
  std::wstring Path;
  platform::TRegView View;
};

class TInstallScope {
 public:
  // A machine-wide installation, exactly as every setup made before scopes existed.
  TInstallScope() = default;
  static TInstallScope Machine(TScopeSupport supported = TScopeSupport::ssMachine);
  static TInstallScope User(platform::TUserFolders folders, TScopeSupport supported);

  TScopeKind Kind() const { return FKind; }
  bool PerUser() const { return FKind == TScopeKind::skUser; }
  TScopeSupport Supported() const { return FSupported; }

  // What the stored setup is told when it is started to repair or uninstall: the scope it belongs to,
  // needed only when the package offers both (" -AllUsers", " -CurrentUser"), else empty.
  std::wstring Switch() const;
  // The product's key in the installed-programs list, and the keys searched for a product, in order.
  std::wstring UninstallKey(const std::wstring& productId) const;
  std::vector<TUninstallKey> UninstallKeys(const std::wstring& productId) const;
  // Where file types are registered: the classes programs see ("HKEY_CLASSES_ROOT"), or the user's own.
  std::wstring ClassesRoot() const;
  // Where products count the components they share (ends with a backslash); empty for the machine's own
  // list, which the platform knows.
  std::wstring SharedCountersKey() const;
  // Variable texts (expanded by the run): the folder that holds each product's setup folder (named after
  // its ID: the stored setup, the uninstall log, the saved answers), the start menu, the desktop.
  std::wstring SetupRoot() const;
  std::wstring StartMenu() const;
  std::wstring Desktop() const;
  // The installation folder when neither the command line nor an installed copy names one; empty for a
  // machine-wide installation, whose folder is the project's InstallPath.
  std::wstring DefaultInstallPath(const std::wstring& product) const;

  // A per-user run fails here, naming `what`: it changes the whole machine.
  void RequireMachine(const std::wstring& what) const;
  // A per-user run fails for a key outside HKEY_CURRENT_USER that is written, naming it.
  void CheckRegistryWrite(const std::wstring& path) const;

 private:
  TScopeKind FKind = TScopeKind::skMachine;
  TScopeSupport FSupported = TScopeSupport::ssMachine;
  platform::TUserFolders FFolders;
};

// Whether a registry path lies in one of the machine's hives (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT,
// HKEY_USERS and the other roots that are not the current user's).
bool IsMachineRegistryPath(const std::wstring& path);
// Kinds whose every change is the machine's: services, the firewall, IIS, COM servers and type
// libraries, the .NET assembly cache, machine certificate stores, browser policies.
bool KindNeedsMachine(const std::wstring& kind);

}  // namespace ferry
