/*
 * Opens the global assembly cache by collecting every Fusion.dll under the Framework folder tree.
 * It tries them by version folder, from v5 down to v2, until one loads and creates a cache object.
 * The wrapper holds that object as an untyped pointer, uses it to install and uninstall, and
 * releases it when destroyed.
 */
#include "platform/assembly_cache.h"

#include <windows.h>
#include <fusion.h>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/folder_list.h"
#include "platform/paths.h"

namespace ferry::platform {

namespace {

using TCreateAssemblyCache = HRESULT(WINAPI*)(IAssemblyCache**, DWORD);

// Descends into subfolders depth first and compares file names without regard to case.
void FindFusion(const std::wstring& folder, std::vector<std::wstring>& found) {
  for (const auto& entry : ListFolderEntries(folder)) {
    std::wstring path = folder + L"\\" + entry.Name;
    if (entry.IsFolder) FindFusion(path, found);
    else if (SameText(entry.Name, L"Fusion.dll")) found.push_back(path);
  }
}

// A library that won't load, a missing entry point or a failed call each give null, so the caller
// moves on to the next candidate.
IAssemblyCache* TryCache(const std::wstring& fusion) {
  // The library stays loaded: the cache object lives in it.
  HMODULE module = LoadLibraryW(fusion.c_str());
  if (!module) return nullptr;
  auto create =
      reinterpret_cast<TCreateAssemblyCache>(reinterpret_cast<void*>(GetProcAddress(module, "CreateAssemblyCache")));
  if (!create) return nullptr;
  IAssemblyCache* cache = nullptr;
  if (FAILED(create(&cache, 0))) return nullptr;
  return cache;
}

}  // namespace

std::unique_ptr<TAssemblyCache> TAssemblyCache::Open() {
  // The trailing backslash is trimmed so that joining with a backslash doesn't double it.
  std::wstring dir = TrimRight(ExpandPath(L"%WinDir%\\Microsoft.NET\\Framework\\"), L"\\");
  std::vector<std::wstring> candidates;
  FindFusion(dir, candidates);
  // The newest Framework first.
  for (int version = 5; version >= 2; --version) {
    // Matching "\v4." in the lower-cased path picks files inside folders whose names start with
    // v4. Candidates of the same version are tried in the order they were found.
    std::wstring mark = L"\\v" + std::to_wstring(version) + L".";
    for (const auto& fusion : candidates)
      if (LowerCase(fusion).find(mark) != std::wstring::npos)
        if (IAssemblyCache* cache = TryCache(fusion)) return std::unique_ptr<TAssemblyCache>(new TAssemblyCache(cache));
  }
  throw Error(L"Fusion.dll is not found.");
}

TAssemblyCache::~TAssemblyCache() { static_cast<IAssemblyCache*>(FCache)->Release(); }

void TAssemblyCache::Install(const std::wstring& APath) {
  // 2: refresh, even when the same version is in the cache already.
  HRESULT hr = static_cast<IAssemblyCache*>(FCache)->InstallAssembly(2, APath.c_str(), nullptr);
  // A failing HRESULT is negative, so the code in the message shows as a negative number.
  if (FAILED(hr)) throw Error(Format(L"Failed to install the assembly. Error code: %d", {static_cast<int64_t>(hr)}));
}

void TAssemblyCache::Uninstall(const std::wstring& ADisplayName) {
  ULONG disposition = 0;
  HRESULT hr = static_cast<IAssemblyCache*>(FCache)->UninstallAssembly(0, ADisplayName.c_str(), nullptr, &disposition);
  if (FAILED(hr)) throw Error(Format(L"Failed to uninstall the assembly. Error code: %d", {static_cast<int64_t>(hr)}));
}

}  // namespace ferry::platform
