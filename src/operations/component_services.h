#pragma once
// What the COM and .NET registration operations need from the machine: the bitness of a module, type
// libraries, version information and the global assembly cache. The installer installs the platform's
// set at start; until then every call fails, so that the builder compiles these operations and no host
// without them pretends to register anything.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_version.h"

namespace ferry {

class IimAssemblyCache {
 public:
  virtual ~IimAssemblyCache() = default;
  virtual void Install(const std::wstring& path) = 0;
  virtual void Uninstall(const std::wstring& displayName) = 0;
};

class IimComponentServices {
 public:
  virtual ~IimComponentServices() = default;
  // Whether the program or library is a 64-bit image; none when the file holds no image it can read.
  virtual std::optional<bool> ImageIs64Bit(const std::wstring& path);
  // The path may name a numbered type-library resource: "<file>\<number>".
  virtual void RegisterTypeLibrary(const std::wstring& path);
  virtual void UnregisterTypeLibrary(const std::wstring& path);
  virtual TtlFileDesc FileDesc(const std::wstring& path);
  // A cache object, made anew for each use; fails with "Fusion.dll is not found." without one.
  virtual std::shared_ptr<IimAssemblyCache> AssemblyCache();
};

std::shared_ptr<IimComponentServices> ComponentServices();
// An empty pointer restores the set that fails every call.
void SetComponentServices(std::shared_ptr<IimComponentServices> services);

}  // namespace ferry
