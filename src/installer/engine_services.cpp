#include "installer/engine_services.h"

#include <filesystem>

#include "engine/operation_info.h"
#include "foundation/file_system.h"
#include "operations/file_services.h"
#include "operations/operations.h"
#include "platform/file_replace.h"
#include "platform/file_version.h"
#include "platform/folder_list.h"
#include "platform/locked_files.h"
#include "platform/paths.h"
#include "platform/registry.h"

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

}  // namespace

void StartEngine() {
  SetPathServices(std::make_shared<TPlatformPathServices>());
  SetFileServices(std::make_shared<TPlatformFileServices>());
  RegisterAllOperations();
}

}  // namespace ferry
