#include "platform/library.h"

#include <windows.h>
// After windows.h: the hook's types need its definitions.
#include <delayimp.h>

#include <cstddef>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/os_error.h"

namespace ferry::platform {

namespace {

HMODULE LoadFromSystemFolder(const wchar_t* name) {
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The search flags are unknown to a loader without its update: the full path then, whose folder is
  // searched first for the library's own dependencies.
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path = std::wstring(folder, n) + L"\\" + name;
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

// The libraries bound on first call are system libraries: loaded from the system folder, never by a
// search that could reach the program's folder.
FARPROC WINAPI DelayLoadNotify(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  std::wstring name;
  for (const char* c = info->szDll; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return nullptr;
  return reinterpret_cast<FARPROC>(LoadFromSystemFolder(name.c_str()));
}

}  // namespace

void RestrictLibrarySearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto restrict = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (!restrict || !restrict(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

void* LoadSystemLibrary(const std::wstring& AName) { return LoadFromSystemFolder(AName.c_str()); }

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

// Declared by delayimp.h with C linkage; this definition takes the place of the runtime's empty one.
PfnDliHook __pfnDliNotifyHook2 = ferry::platform::DelayLoadNotify;

// The image's load configuration, whose dependent-load flags (the field the headers still call Reserved1)
// make the loader (Windows 10 1607 and later) resolve the static imports of every library the program
// loads from the system folder only. Its size stops before the safe exception-handler fields: the image
// declares no handler table. The linker leaves the image's directory entry empty; the build points it here
// (scripts/pe-load-config).
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_SYSTEM32, 0, 0, 0, 0};
