#include "installer/engine_services.h"

#include <filesystem>

#include "engine/operation_info.h"
#include "foundation/file_system.h"
#include "operations/operations.h"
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

}  // namespace

void StartEngine() {
  SetPathServices(std::make_shared<TPlatformPathServices>());
  RegisterAllOperations();
}

}  // namespace ferry
