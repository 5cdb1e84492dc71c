#pragma once
// The .NET Framework's global assembly cache, through the cache object of the newest Framework whose
// Fusion.dll loads.
#include <memory>
#include <string>

namespace ferry::platform {

class TAssemblyCache {
 public:
  // Fails with "Fusion.dll is not found." when no Framework folder offers a working cache.
  static std::unique_ptr<TAssemblyCache> Open();
  ~TAssemblyCache();
  TAssemblyCache(const TAssemblyCache&) = delete;
  TAssemblyCache& operator=(const TAssemblyCache&) = delete;

  // Installs the assembly file, refreshing one of the same version; fails with
  // "Failed to install the assembly. Error code: <n>".
  void Install(const std::wstring& APath);
  // Removes the assembly by display name; fails with "Failed to uninstall the assembly. Error code: <n>".
  void Uninstall(const std::wstring& ADisplayName);

 private:
  explicit TAssemblyCache(void* cache) : FCache(cache) {}
  void* FCache;
};

}  // namespace ferry::platform
