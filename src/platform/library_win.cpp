#include "platform/library.h"

#include <windows.h>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/os_error.h"

namespace ferry::platform {

void* TtlLibrary::GetProc(const std::string& name) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FHandle) {
    if (GetFileAttributesW(FPath.c_str()) == INVALID_FILE_ATTRIBUTES)
      throw Error(Format(L"Library \"%s\" not found", {FPath}));
    // The library's own folder comes first when its dependencies are looked up; that needs a full path.
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(FPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
      full.resize(n);
      n = GetFullPathNameW(FPath.c_str(), n, full.data(), nullptr);
    }
    full.resize(n);
    if (full.empty()) full = FPath;
    FHandle.reset(LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!FHandle) RaiseLastOsError(L"Failed to load the library: \"" + FPath + L"\"");
  }
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(FHandle.get()), name.c_str());
  if (!proc) RaiseLastOsError(Format(L"Failed to get the address of \"%s\"", {FromUtf8(name)}));
  return reinterpret_cast<void*>(proc);
}

}  // namespace ferry::platform
