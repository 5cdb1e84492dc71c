/*
 * Reads, writes, deletes and inspects registry values as a raw kind code plus bytes, so a value
 * can be saved and later put back unchanged. Each call resolves its path through OpenKey or
 * ParseRegistryPath and holds the handle in a UniqueRegKey that closes it on return. Win32 error
 * codes become RaiseOsError exceptions, while a missing key or value yields none or is ignored.
 */
#include "platform/registry_values.h"

#include <windows.h>

#include "foundation/errors.h"
#include "platform/os_error.h"

namespace ferry::platform {

namespace {
HKEY Handle(const UniqueRegKey& key) { return static_cast<HKEY>(key.get()); }

REGSAM ViewFlag(TRegView view) {
  switch (view) {
    case TRegView::rv32: return KEY_WOW64_32KEY;
    case TRegView::rv64: return KEY_WOW64_64KEY;
    default: return 0;
  }
}
}  // namespace

std::optional<TRegValueData> ReadRegistryValue(const std::wstring& APath, const std::wstring& AName,
                                               TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (!key) return std::nullopt;
  // The first query gets the size and the second fills a buffer of that size; if the value grew in
  // between, the second returns ERROR_MORE_DATA and the loop starts over.
  for (;;) {
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(Handle(*key), AName.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
      RaiseOsError(static_cast<uint32_t>(rc), Format(L"Cannot read the registry value \"%s\"", {AName}));
    TRegValueData value;
    value.Data.resize(size);
    // A zero-length value is queried with a null buffer and size 0, which fetches only its kind.
    rc = RegQueryValueExW(Handle(*key), AName.c_str(), nullptr, &type, size ? value.Data.data() : nullptr, &size);
    if (rc == ERROR_MORE_DATA) continue;  // the value grew in between
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS)
      RaiseOsError(static_cast<uint32_t>(rc), Format(L"Cannot read the registry value \"%s\"", {AName}));
    // The second call reports the bytes actually written, which may be fewer than the first size
    // if the value shrank.
    value.Data.resize(size);
    value.Type = type;
    return value;
  }
}

void WriteRegistryValue(const std::wstring& APath, const std::wstring& AName, const TRegValueData& AValue,
                        TRegView AView) {
  // With creation OpenKey either returns a key or throws, so the dereference always has a handle.
  auto key = OpenKey(APath, true, AView);
  LONG rc = RegSetValueExW(Handle(*key), AName.c_str(), 0, AValue.Type,
                           AValue.Data.empty() ? nullptr : AValue.Data.data(), static_cast<DWORD>(AValue.Data.size()));
  if (rc != ERROR_SUCCESS)
    RaiseOsError(static_cast<uint32_t>(rc), Format(L"Cannot write the registry value \"%s\"", {AName}));
}

void DeleteRegistryValue(const std::wstring& APath, const std::wstring& AName, TRegView AView) {
  RegistryLocation loc = ParseRegistryPath(APath);
  HKEY raw = nullptr;
  // Opened directly rather than through OpenKey, so a missing key is skipped instead of created,
  // and only with KEY_SET_VALUE, the right that deleting a value needs.
  LONG rc = RegOpenKeyExW(reinterpret_cast<HKEY>(loc.Root), loc.SubKey.empty() ? nullptr : loc.SubKey.c_str(), 0,
                          KEY_SET_VALUE | ViewFlag(AView), &raw);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return;
  if (rc != ERROR_SUCCESS) throw Error(L"Failed to open registry key " + loc.SubKey);
  UniqueRegKey key(raw);
  rc = RegDeleteValueW(raw, AName.c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    RaiseOsError(static_cast<uint32_t>(rc), Format(L"Cannot delete the registry value \"%s\"", {AName}));
}

// The returned handle is discarded, which closes the key at once.
void CreateRegistryKey(const std::wstring& APath, TRegView AView) { OpenKey(APath, true, AView); }

bool RegistryKeyIsEmpty(const std::wstring& APath, TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (!key) return false;
  DWORD subKeys = 0, values = 0;
  LONG rc = RegQueryInfoKeyW(Handle(*key), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) RaiseOsError(static_cast<uint32_t>(rc), L"Cannot query the registry key " + APath);
  return subKeys == 0 && values == 0;
}

}  // namespace ferry::platform
