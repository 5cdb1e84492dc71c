#pragma once
// The one registry write of the engine: the logon entry through which the player schedules the run
// that continues after a reboot. The installer routes it to the platform's registry at start; until
// then it fails, so that the engine builds and runs without a registry (the builder, the tests).
#include <functional>
#include <string>

namespace ferry {

// Where the platform keeps the programs to start once at the user's next logon.
inline constexpr wchar_t c_RunOnceKey[] = L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Writes a string value, creating the missing keys.
using TRegistryStrWriter =
    std::function<void(const std::wstring& path, const std::wstring& name, const std::wstring& value)>;

// An empty writer restores the one that fails every call.
void SetRegistryStrWriter(TRegistryStrWriter writer);
void WriteRegistryStr(const std::wstring& path, const std::wstring& name, const std::wstring& value);

}  // namespace ferry
