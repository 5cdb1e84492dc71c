// A COM server for the module tests: registering writes its class key, unregistering removes it. Built
// as a library (regsvr32 calls the two entries) and as a program (/REGSERVER, /UNREGSERVER); with
// FERRY_FAIL defined, registering fails.
#include <windows.h>

#include <string>

namespace {

const wchar_t* const c_Key = L"CLSID\\{6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}\\InprocServer32";

HRESULT Register(HMODULE module) {
#ifdef FERRY_FAIL
  (void)module;
  return E_FAIL;
#else
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, c_Key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_ACCESSDENIED;
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                 static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return S_OK;
#endif
}

HRESULT Unregister() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}");
  return S_OK;
}

}  // namespace

#ifdef FERRY_PROGRAM
int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"/REGSERVER") return FAILED(Register(nullptr)) ? 1 : 0;
  if (mode == L"/UNREGSERVER") return FAILED(Unregister()) ? 1 : 0;
  return 2;
}
#else
static HMODULE g_Module = nullptr;
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_Module = instance;
  return TRUE;
}
extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() { return Register(g_Module); }
extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() { return Unregister(); }
#endif
