#include "installer/engine_services.h"

#include <filesystem>

#include "engine/operation_info.h"
#include "foundation/file_system.h"
#include "installer/interfaces.h"
#include "operations/operations.h"
#include "operations/product_services.h"
#include "platform/paths.h"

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

// The product operations' log lines go to the run log. The lookups of installed products keep their
// defaults until the controller has its own.
class TControllerProductServices : public IimProductServices {
 public:
  void Log(const std::wstring& text) override {
    if (Installer) Installer->Log(text);
    else IimProductServices::Log(text);
  }
};

}  // namespace

void StartEngine() {
  SetPathServices(std::make_shared<TPlatformPathServices>());
  SetProductServices(std::make_shared<TControllerProductServices>());
  RegisterAllOperations();
}

}  // namespace ferry
