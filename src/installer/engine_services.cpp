#include "installer/engine_services.h"

#include <filesystem>

#include "engine/operation_info.h"
#include "engine/reboot_entry.h"
#include "foundation/file_system.h"
#include "installer/interfaces.h"
#include "installer/setup_info.h"
#include "operations/file_services.h"
#include "operations/operations.h"
#include "operations/product_services.h"
#include "operations/registry_services.h"
#include "platform/computer_names.h"
#include "platform/file_replace.h"
#include "platform/file_version.h"
#include "platform/folder_list.h"
#include "platform/locked_files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/system.h"

namespace ferry {

namespace {

class TPlatformPathServices : public IimPathServices {
 public:
  std::wstring ExpandPath(const std::wstring& path) override { return platform::ExpandPath(path); }
  bool FolderExists(const std::wstring& path) override {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(platform::GetSafePath(path)), ec);
  }
  bool FileExists(const std::wstring& path) override { return FileSystem().FileExists(path); }
};

class TPlatformFileServices : public IimFileServices {
 public:
  std::wstring SafePath(const std::wstring& path) override { return platform::GetSafePath(path); }
  int64_t FreeSpace(const std::wstring& path) override {
    try {
      return platform::TtlDrive::Create(path, 0).Free;
    } catch (const std::exception&) {
      return -1;
    }
  }
  bool UseFile(const std::wstring& path) override { return platform::UseFile(path); }
  bool FreeFile(const std::wstring& path) override { return platform::FreeFile(path); }
  std::wstring FileVersion(const std::wstring& path) override {
    try {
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
    for (auto& entry : platform::ListFolderEntries(folder)) entries.emplace_back(entry.Name, entry.IsFolder);
    return entries;
  }
};

class TPlatformRegistryServices : public IimRegistryServices {
 public:
  bool Exists(const std::wstring& path, const std::wstring& name, TRegView view) override {
    return platform::RegistryExists(path, name, view);
  }
  std::wstring ValueType(const std::wstring& path, const std::wstring& name) override {
    return platform::GetRegistryValueType(path, name);
  }
  int32_t ReadInt(const std::wstring& path, const std::wstring& name, int32_t def, TRegView view) override {
    return platform::ReadRegistry(path, name, def, view);
  }
  std::wstring ReadStr(const std::wstring& path, const std::wstring& name, const std::wstring& def,
                       TRegView view) override {
    return platform::ReadRegistry(path, name, def, view);
  }
  std::optional<TRegValueData> ReadValue(const std::wstring& path, const std::wstring& name) override {
    return platform::ReadRegistryValue(path, name);
  }
  void WriteInt(const std::wstring& path, const std::wstring& name, int32_t value) override {
    platform::WriteRegistry(path, name, value);
  }
  void WriteStr(const std::wstring& path, const std::wstring& name, const std::wstring& value) override {
    platform::WriteRegistry(path, name, value);
  }
  void WriteValue(const std::wstring& path, const std::wstring& name, const TRegValueData& value) override {
    platform::WriteRegistryValue(path, name, value);
  }
  void Remove(const std::wstring& path, const std::wstring& name) override { platform::RemoveRegistry(path, name); }
  void DeleteValue(const std::wstring& path, const std::wstring& name) override {
    platform::DeleteRegistryValue(path, name);
  }
  void CreateKey(const std::wstring& path) override { platform::CreateRegistryKey(path); }
  bool KeyIsEmpty(const std::wstring& path) override { return platform::RegistryKeyIsEmpty(path); }
  std::vector<std::wstring> Enum(const std::wstring& path, bool values) override {
    return platform::EnumRegistryKeys(path, values);
  }
  bool UseShared(const std::wstring& name, bool exists) override { return platform::UseShared(name, exists); }
  bool FreeShared(const std::wstring& name, bool exists) override { return platform::FreeShared(name, exists); }
  void RemoveShared(const std::wstring& name) override { platform::RemoveShared(name); }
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
    if (!installer) return IimProductServices::GetInstalledInfo(productId);
    TSetupInfo info = installer->GetInstalledInfo(productId);
    TInstalledProduct product;
    product.Exists = info.HasID();
    if (!product.Exists) return product;
    product.FileDesc = info.FileDesc;
    product.Path = info.Path;
    product.Installer = info.Installer;
    return product;
  }
  TtlFileDesc Current(ItlVariables& vars) override {
    auto installer = Installer;
    return installer ? installer->Current().FileDesc : IimProductServices::Current(vars);
  }
  bool InstalledIsLegacy() override {
    auto installer = Installer;
    return installer && installer->InstalledInfo().Compatible == TCompatible::cmLegacy;
  }
  void UnInstallIncompatibles() override {
    if (auto installer = Installer) installer->UnInstallIncompatibles();
  }
  std::wstring ComputerName(TComputerName kind) override {
    switch (kind) {
      case TComputerName::cnDnsHost: return platform::ComputerDnsHostName();
      case TComputerName::cnDnsDomain: return platform::ComputerDnsDomain();
      default: return platform::FullComputerName();
    }
  }
  void Log(const std::wstring& text) override {
    if (auto installer = Installer) installer->Log(text);
    else IimProductServices::Log(text);
  }
};

}  // namespace

void StartEngine() {
  SetPathServices(std::make_shared<TPlatformPathServices>());
  SetFileServices(std::make_shared<TPlatformFileServices>());
  SetRegistryServices(std::make_shared<TPlatformRegistryServices>());
  SetRegistryStrWriter([](const std::wstring& path, const std::wstring& name, const std::wstring& value) {
    RegistryServices()->WriteStr(path, name, value);
  });
  SetProductServices(std::make_shared<TControllerProductServices>());
  InstallSystemServices();
  RegisterAllOperations();
}

}  // namespace ferry
