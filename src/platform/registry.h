#pragma once
// Registry access by registry path: one string made of a predefined root key name followed by
// backslash-separated subkey names ("HKEY_LOCAL_MACHINE\SOFTWARE\Vendor"). Every key is opened and
// closed within the call. Plain C++ declarations; Win32 stays in registry_win.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace ferry::platform {

// Which registry view a call works in. The default passes no view flag, so a 32-bit process on a
// 64-bit Windows sees the 32-bit software branch (Wow6432Node); rv64 names the native branch.
enum class TRegView { rvDefault, rv32, rv64 };

// A registry path split into its predefined root (the key handle value, 0x80000000..0x80000006) and
// the subkey path below it (without leading or trailing backslashes; empty for the root itself).
struct RegistryLocation {
  uintptr_t Root = 0;
  std::wstring SubKey;
};
// Fails with "Path cannot be empty." or "Unknown root." (root names are case-sensitive).
RegistryLocation ParseRegistryPath(const std::wstring& APath);

namespace detail {
void CloseRegistryKey(void* key);
}  // namespace detail
// Open registry keys; "none" is null.
struct RegKeyTraits {
  static void* Empty() { return nullptr; }
  static void Close(void* key) { detail::CloseRegistryKey(key); }
};
using UniqueRegKey = UniqueResource<RegKeyTraits>;

// Opens the key named by the path. Without AWrite: none when the key does not exist. With AWrite the
// missing keys are created. A key that cannot be opened fails with "Failed to open registry key <subkey>".
std::optional<UniqueRegKey> OpenKey(const std::wstring& APath, bool AWrite, TRegView AView = TRegView::rvDefault);

void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, int32_t AValue,
                   TRegView AView = TRegView::rvDefault);
void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, const std::wstring& AValue,
                   TRegView AView = TRegView::rvDefault);
void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, const wchar_t* AValue,
                   TRegView AView = TRegView::rvDefault);
void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, bool AValue,
                   TRegView AView = TRegView::rvDefault);

// The value when the key and the value exist, else the default. An empty name reads the key's own
// (default) value. A value of another kind fails.
int32_t ReadRegistry(const std::wstring& APath, const std::wstring& AKey, int32_t ADefault,
                     TRegView AView = TRegView::rvDefault);
std::wstring ReadRegistry(const std::wstring& APath, const std::wstring& AKey, const std::wstring& ADefault,
                          TRegView AView = TRegView::rvDefault);
std::wstring ReadRegistry(const std::wstring& APath, const std::wstring& AKey, const wchar_t* ADefault,
                          TRegView AView = TRegView::rvDefault);

// Empty name: whether the key exists; otherwise whether it exists and holds that value.
bool RegistryExists(const std::wstring& APath, const std::wstring& AValue, TRegView AView = TRegView::rvDefault);
// "Integer" for a DWORD value, "String" for anything else, also for a missing key or value.
std::wstring GetRegistryValueType(const std::wstring& APath, const std::wstring& AKey,
                                  TRegView AView = TRegView::rvDefault);
// Empty name: deletes the key with all its subkeys and values (a missing key is no error; a root key
// is never deleted). Otherwise deletes the value, creating the key when it is missing.
void RemoveRegistry(const std::wstring& APath, const std::wstring& AValue, TRegView AView = TRegView::rvDefault);
// Value names (AEnumValues) or subkeys as full registry paths; empty for a missing key.
std::vector<std::wstring> EnumRegistryKeys(const std::wstring& APath, bool AEnumValues,
                                           TRegView AView = TRegView::rvDefault);

// A key holding string values named 1, 2, 3...: writes AValue under the smallest free number, unless
// AForce is false and some value already equals it (ignoring case).
void RegistryAddOrderedRecord(const std::wstring& APath, const std::wstring& AValue, bool AForce);
// Deletes the values equal to AValue (ignoring case), only the first with AFirstOnly; no renumbering.
void RegistryRemoveRecordWithValue(const std::wstring& APath, const std::wstring& AValue, bool AFirstOnly);

// The shared-component counters: one DWORD per file path, the number of products using the file. `AKey`
// names another list (a user's, ending with a backslash); empty: the machine's (SharedDllsKey).
std::wstring SharedDllsKey();
// Counts one more user; true when this is the first one.
bool UseShared(const std::wstring& AFileName, bool AExists, const std::wstring& AKey = L"");
// Counts one user less (removing the entry at the last); true when no other user remains.
bool FreeShared(const std::wstring& AFileName, bool AExists, const std::wstring& AKey = L"");
void RemoveShared(const std::wstring& AFileName, const std::wstring& AKey = L"");
bool UseFile(const std::wstring& AFileName, const std::wstring& AKey = L"");
bool FreeFile(const std::wstring& AFileName, const std::wstring& AKey = L"");

}  // namespace ferry::platform
