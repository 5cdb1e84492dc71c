#pragma once
// A library loaded from a file on first use and unloaded with its owner.
#include <memory>
#include <mutex>
#include <string>

#include "platform/unique_handle.h"

namespace ferry::platform {

class ItlLibrary {
 public:
  virtual ~ItlLibrary() = default;
  // The entry's address; loads the library on first use. Raises `Library "<path>" not found` when the file
  // is missing, `Failed to load the library: "<path>"` or `Failed to get the address of "<name>"` with the
  // system's text.
  virtual void* GetProc(const std::string& name) = 0;
};

class TtlLibrary : public ItlLibrary {
 public:
  explicit TtlLibrary(std::wstring APath) : FPath(std::move(APath)) {}
  static std::shared_ptr<ItlLibrary> Create(const std::wstring& APath) { return std::make_shared<TtlLibrary>(APath); }
  void* GetProc(const std::string& name) override;

 private:
  std::wstring FPath;
  UniqueModule FHandle;
  std::mutex FLock;
};

}  // namespace ferry::platform
