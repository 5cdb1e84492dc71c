/*
 * Lists Visual Studio instances through the setup configuration COM object. It creates the object
 * in or out of process, queries the configuration interface and enumerates instances one at a
 * time. For each instance it reads the version and the installation path as BSTRs, which Take
 * converts and frees. A failing creation, query or getter raises through CheckHr, while the
 * enumeration simply stops when Next no longer answers S_OK.
 */
#include "platform/vs_setup.h"

#include <windows.h>
#include <oleauto.h>

#include "foundation/errors.h"
#include "platform/com_win.h"

namespace ferry::platform {

namespace {

// The published setup configuration interfaces, in their slot order.
struct ISetupInstance : IUnknown {
  // Calls go by slot position, so every slot up to the last one used is declared and the order
  // must not change.
  virtual HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInstallDate(FILETIME*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInstallationName(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInstallationPath(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInstallationVersion(BSTR*) = 0;
};
struct IEnumSetupInstances : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, ISetupInstance** instances, ULONG* fetched) = 0;
};
struct ISetupConfiguration : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumInstances(IEnumSetupInstances** instances) = 0;
};

const CLSID c_SetupConfiguration = {0x177F0C4A, 0x1CD3, 0x4DE7, {0xA3, 0x2C, 0x71, 0xDB, 0xBB, 0x9F, 0xA3, 0x6D}};
const IID c_SetupConfiguration2 = {0x26AAB78C, 0x4A60, 0x49D6, {0xAF, 0x3B, 0x3C, 0x35, 0xBC, 0x93, 0x36, 0x5D}};

// A null BSTR becomes an empty string; the BSTR is freed in every case.
std::wstring Take(BSTR text) {
  std::wstring result = text ? text : L"";
  SysFreeString(text);
  return result;
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> VisualStudioInstances() {
  ComScope com;
  ComPtr<IUnknown> object;
  CheckHr(CoCreateInstance(c_SetupConfiguration, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                           object.put_void()));
  ComPtr<ISetupConfiguration> configuration;
  // The object is asked for c_SetupConfiguration2 and then called through the local declaration,
  // whose only slot after IUnknown is EnumInstances.
  CheckHr(object->QueryInterface(c_SetupConfiguration2, configuration.put_void()));
  ComPtr<IEnumSetupInstances> instances;
  CheckHr(configuration->EnumInstances(instances.put()));
  std::vector<std::pair<std::wstring, std::wstring>> result;
  for (;;) {
    ComPtr<ISetupInstance> instance;
    ULONG fetched = 0;
    // S_FALSE marks the end. Any other non-S_OK answer, or zero fetched, also ends the loop, so an
    // enumerator error returns the instances read so far.
    if (instances->Next(1, instance.put(), &fetched) != S_OK || fetched == 0) break;
    BSTR version = nullptr, path = nullptr;
    CheckHr(instance->GetInstallationVersion(&version));
    // The version is converted before the path is requested, so a failing path call cannot leave
    // the version string unfreed.
    std::wstring versionText = Take(version);
    CheckHr(instance->GetInstallationPath(&path));
    result.emplace_back(versionText, Take(path));
  }
  return result;
}

}  // namespace ferry::platform
