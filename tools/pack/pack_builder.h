#pragma once
// Writing a compiled project behind the setup program: the finished setup file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/pack/project.h"

namespace ferry::pack {

struct TBuildResult {
  int64_t Unpacked = 0;  // bytes before compression
  int64_t Stored = 0;    // bytes of the package as written
  int64_t FileSize = 0;  // the whole setup file
};

// Writes `setupImage` (the setup program's bytes) and the package to `output`, which is replaced only
// once the new file is complete; on failure it is left as it was. `started` is told the file being
// written, so that a watcher can follow its size; `finish` gets the complete file, closed and still under
// its partial name, before it replaces the output (signing happens there). `seed` (32 bytes, tests only)
// replaces the random source of a protected package's salt and nonces, so that two builds can be compared
// byte for byte.
TBuildResult WritePackage(const TCompiledProject& project, const std::string& setupImage, const std::wstring& output,
                          const std::wstring& password,
                          const std::function<void(const std::wstring&)>& started = nullptr,
                          const std::function<void(const std::wstring&)>& finish = nullptr,
                          const std::vector<uint8_t>& seed = {});

}  // namespace ferry::pack
