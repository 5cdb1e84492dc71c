/*
 * Windows side of the path and machine queries: the real OS version and bitness feed the variable
 * store. Path expansion runs the shared token step, then the environment expansion, then the long
 * folder name, then CanonicalPath. DisableWowRedirection sets a process-wide flag that
 * OnThreadStart reads, so threads started later switch redirection off too. Drive checks and free
 * space work only on drive-letter roots.
 */
#include "platform/paths.h"

#include <windows.h>

#include <atomic>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "platform/os_error.h"
#include "platform/registry.h"

namespace ferry::platform {

namespace {

const wchar_t c_ShellFoldersKey[] =
    L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Set once DisableWowRedirection ran: from then on every thread must switch redirection off itself,
// because the switch only ever applies to the thread that calls it.
std::atomic<bool> g_wowDisabled{false};

// Looked up at run time, so a system without the function raises "Error occurs" rather than
// failing to load. The previous state it hands back is dropped, so redirection is never switched
// back on here.
void SwitchOffRedirection() {
  using DisableFn = BOOL(WINAPI*)(PVOID*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) RaiseLastOsError(L"Error occurs");
  auto fn = reinterpret_cast<DisableFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
  if (!fn) RaiseLastOsError(L"Error occurs");
  PVOID old = nullptr;
  if (!fn(&old)) RaiseLastOsError(L"Error occurs");
}

}  // namespace

OsFacts QueryOsFacts() {
  // RtlGetVersion fills the extended record with the real version whatever the manifest says.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;  // 284 bytes
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OsFacts facts;
  // RtlGetVersion returns 0 on success. Only when it is missing or fails does the older query run;
  // if that fails too, the fields are read from the zeroed record.
  if (fn && fn(&info) == 0) {
    facts.Queried = true;
  } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    facts.Queried = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0;
#pragma GCC diagnostic pop
  }
  facts.ProductType = info.wProductType;
  facts.Major = info.dwMajorVersion;
  facts.Minor = info.dwMinorVersion;
  return facts;
}

void LoadEnviromentVariables(ItlVariables& AVariables) {
  const bool os64 = IsOS64();
  // OS flags go in first, so environment variables of the same names cannot replace them. Folder
  // variables come last and overwrite.
  SetOsVariables(AVariables, QueryOsFacts(), os64);
  wchar_t* block = GetEnvironmentStringsW();
  try {
    SetEnvironmentVariables(AVariables, block);
  } catch (...) {
    // The block is freed on both the throwing and the normal path.
    if (block) FreeEnvironmentStringsW(block);
    throw;
  }
  if (block) FreeEnvironmentStringsW(block);
  SetFolderVariables(AVariables, os64);
}

std::wstring GetPath(const std::wstring& AName) { return ReadRegistry(c_ShellFoldersKey, AName, L""); }

std::wstring ExpandPath(const std::wstring& APath) {
  std::wstring path = ExpandPathTokens(APath, GetPath(L"StartUp"), IsOS64());
  // The first call gives the needed length including the final zero, which resize(size - 1) drops.
  // A failing second call, or one that needs more room, keeps the unexpanded text.
  DWORD size = ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring expanded(size, L'\0');
  size = ExpandEnvironmentStringsW(path.c_str(), expanded.data(), size);
  if (size == 0 || size > expanded.size()) return path;
  expanded.resize(size - 1);

  size_t slash = expanded.find_last_of(L"\\:");
  std::wstring folder = slash == std::wstring::npos ? L"" : expanded.substr(0, slash + 1);
  std::wstring result = expanded;
  if (!folder.empty()) {
    DWORD n = GetLongPathNameW(folder.c_str(), nullptr, 0);
    std::wstring longFolder(n, L'\0');
    // Only the folder part is lengthened, so the file name stays as written and need not exist.
    // When the folder cannot be resolved, the expanded path is kept as it is.
    if (n && (n = GetLongPathNameW(folder.c_str(), longFolder.data(), n)) > 0 && n < longFolder.size()) {
      longFolder.resize(n);
      if (longFolder.back() != L'\\' && longFolder.back() != L':') longFolder += L'\\';
      result = longFolder + expanded.substr(slash + 1);
    }
  }
  return result.empty() ? result : CanonicalPath(result);
}

void CheckPath(const std::wstring& APath) {
  std::wstring path = UpperCase(Trim(APath));
  if (path.empty()) throw Error(L"Path is not specified.");
  // Only a letter followed by ':' passes, so UNC and relative paths fail with "Drive is not
  // specified.".
  std::wstring root = path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) + L"\\" : L"";
  if (root.size() < 3 || root[0] < L'A' || root[0] > L'Z') throw Error(L"Drive is not specified.");
  UINT type = GetDriveTypeW(root.c_str());
  if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR)
    throw Error(Format(L"Disk drive %s is not available.", {root.substr(0, 1)}));
}

TtlDrive TtlDrive::Create(const std::wstring& APath, int64_t ARequired) {
  std::wstring path = APath.empty() ? ExpandPath(L"%SystemDrive%\\") : APath;
  path = GetOrdinaryPath(path);
  CheckPath(path);
  TtlDrive drive;
  // The root comes from the first letter: "d:\setup" gives "D:\". Free is the room available to
  // the caller, so Required 500 with Free 200 gives Additional 300. On a failed query, Total, Free
  // and Additional stay -1.
  drive.Path = UpperCase(Trim(path).substr(0, 1)) + L":\\";
  drive.Required = ARequired;
  ULARGE_INTEGER available{}, total{}, free{};
  if (GetDiskFreeSpaceExW(drive.Path.c_str(), &available, &total, &free)) {
    drive.Free = static_cast<int64_t>(available.QuadPart);
    drive.Total = static_cast<int64_t>(total.QuadPart);
    drive.Additional = drive.Required > drive.Free ? drive.Required - drive.Free : 0;
  }
  return drive;
}

bool Is64() { return sizeof(void*) == 8; }

bool IsOS64() {
  if (Is64()) return true;
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel ? reinterpret_cast<IsWow64ProcessFn>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                   : nullptr;
  BOOL wow = FALSE;
  // A 32-bit process on a 32-bit OS, or one where IsWow64Process is missing, gives false.
  return fn && fn(GetCurrentProcess(), &wow) && wow;
}

void DisableWowRedirection() {
  if (!IsOS64()) return;
  SwitchOffRedirection();
  // The calling thread is switched on every call, but only the first call adds the hook, because
  // exchange returns the old flag. A failed switch raises before the flag is set.
  if (!g_wowDisabled.exchange(true)) AddThreadStartHook(&OnThreadStart);
}

void OnThreadStart() {
  if (g_wowDisabled) SwitchOffRedirection();
}

bool WowRedirectionDisabled() { return g_wowDisabled; }

std::wstring ComputerName(TComputerNameFormat AFormat) {
  std::wstring name(256, L'\0');
  DWORD size = static_cast<DWORD>(name.size());
  auto format = static_cast<COMPUTER_NAME_FORMAT>(AFormat);
  if (!GetComputerNameExW(format, name.data(), &size)) {
    if (GetLastError() != ERROR_MORE_DATA) return L"";
    // On ERROR_MORE_DATA, `size` holds the needed length; on success, it holds the length without
    // the final zero.
    name.assign(size + 1, L'\0');
    size = static_cast<DWORD>(name.size());
    if (!GetComputerNameExW(format, name.data(), &size)) return L"";
  }
  name.resize(size);
  return name;
}

}  // namespace ferry::platform
