/*
 * Registers and unregisters type libraries through OLE Automation. Both operations first load the
 * library with Load, which registers nothing and raises with the HRESULT on failure. Registration
 * then passes the path on to the system. Removal reads the library's identity (GUID, version,
 * locale and system kind) and unregisters that identity.
 */
#include "platform/type_library.h"

#include <windows.h>
#include <oleauto.h>

#include "foundation/errors.h"
#include "platform/com_win.h"
#include "platform/os_error.h"

namespace ferry::platform {

namespace {

void Load(const std::wstring& path, ComPtr<ITypeLib>& lib) {
  // REGKIND_NONE only loads the library, so registration happens solely through the explicit call
  // below.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, lib.put());
  if (FAILED(hr)) RaiseOsError(static_cast<uint32_t>(hr), L"Failed to load type library.");
}

}  // namespace

void RegisterTypeLibrary(const std::wstring& APath) {
  ComPtr<ITypeLib> lib;
  Load(APath, lib);
  // RegisterTypeLib takes a non-const path, so it gets a modifiable copy.
  std::wstring path = APath;
  HRESULT hr = RegisterTypeLib(lib.get(), path.data(), nullptr);
  if (FAILED(hr)) RaiseOsError(static_cast<uint32_t>(hr), L"Failed to register type library.");
}

void UnregisterTypeLibrary(const std::wstring& APath) {
  ComPtr<ITypeLib> lib;
  Load(APath, lib);
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr) || !attr) RaiseOsError(static_cast<uint32_t>(hr), L"Failed to read attributes of the type library.");
  UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
  // The attributes are released through the same library that handed them out.
  lib->ReleaseTLibAttr(attr);
}

}  // namespace ferry::platform
