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
    // The library's own folder comes first when its dependencies are looked up.
    FHandle.reset(LoadLibraryExW(FPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!FHandle) RaiseLastOsError(L"Failed to load the library: \"" + FPath + L"\"");
  }
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(FHandle.get()), name.c_str());
  if (!proc) RaiseLastOsError(Format(L"Failed to get the address of \"%s\"", {FromUtf8(name)}));
  return reinterpret_cast<void*>(proc);
}

}  // namespace ferry::platform
