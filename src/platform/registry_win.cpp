/*
 * Maps "ROOT\sub\key" path strings onto Win32 registry calls, and builds on them typed reads and
 * writes, existence and kind checks, key and value removal, enumeration, numbered string lists and
 * shared-file usage counters. Each public call parses its path, opens the key through OpenLocation
 * with read access or with creation and write access, and the UniqueRegKey closes it when the call
 * returns. String and DWORD reads check the stored kind and throw on a mismatch, while a missing
 * key or value yields the caller's default. The counter functions sit on ReadRegistry,
 * WriteRegistry and RemoveRegistry and share no state beyond the registry itself.
 */
#include "platform/registry.h"

#include <windows.h>


#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace ferry::platform {

namespace {

constexpr REGSAM c_ReadAccess = KEY_READ;                                    // 0x20019
constexpr REGSAM c_WriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;  // 0x2001F

struct RootName {
  const wchar_t* Name;
  uintptr_t Key;
};
// Names are compared exactly, so "hkey_current_user" is no root; each number is the predefined
// handle that RootKey casts back to HKEY.
constexpr RootName c_Roots[] = {
    {L"HKEY_CLASSES_ROOT", 0x80000000}, {L"HKEY_CURRENT_USER", 0x80000001},   {L"HKEY_LOCAL_MACHINE", 0x80000002},
    {L"HKEY_USERS", 0x80000003},        {L"HKEY_PERFORMANCE_DATA", 0x80000004}, {L"HKEY_CURRENT_CONFIG", 0x80000005},
    {L"HKEY_DYN_DATA", 0x80000006},
};

// rvDefault adds no flag; the KEY_WOW64_* flags select a view explicitly whatever the process's
// own bitness.
REGSAM ViewFlag(TRegView view) {
  switch (view) {
    case TRegView::rv32: return KEY_WOW64_32KEY;
    case TRegView::rv64: return KEY_WOW64_64KEY;
    default: return 0;
  }
}

HKEY RootKey(const RegistryLocation& loc) { return reinterpret_cast<HKEY>(loc.Root); }
HKEY Handle(const UniqueRegKey& key) { return static_cast<HKEY>(key.get()); }

// Opens (or with `create` creates) the key; absent when it does not exist and is not to be created.
std::optional<UniqueRegKey> OpenLocation(const RegistryLocation& loc, bool create, REGSAM access, TRegView view) {
  HKEY key = nullptr;
  LONG rc;
  // RegCreateKeyExW also creates every missing key on the way; a bare root cannot be created, so
  // with an empty subkey it is opened even when create is set.
  if (create && !loc.SubKey.empty()) {
    rc = RegCreateKeyExW(RootKey(loc), loc.SubKey.c_str(), 0, nullptr, 0, access | ViewFlag(view), nullptr, &key,
                         nullptr);
  } else {
    // A null subkey gives a handle of its own to the root, which can be closed like any other.
    rc = RegOpenKeyExW(RootKey(loc), loc.SubKey.empty() ? nullptr : loc.SubKey.c_str(), 0, access | ViewFlag(view),
                       &key);
    // Only a read open reports absence; with create any failure throws below, so creating callers
    // dereference the result unchecked.
    if (!create && (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)) return std::nullopt;
  }
  if (rc != ERROR_SUCCESS) throw Error(L"Failed to open registry key " + loc.SubKey);
  return UniqueRegKey(key);
}

[[noreturn]] void InvalidType(const std::wstring& name) {
  throw Error(Format(L"Invalid data type of the registry value \"%s\".", {name}));
}

// The kind and size of a value; absent when there is no such value.
std::optional<std::pair<DWORD, DWORD>> QueryValue(HKEY key, const std::wstring& name) {
  DWORD type = 0, size = 0;
  // A null buffer asks only for kind and size; ERROR_MORE_DATA is accepted as a successful size
  // query.
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) RaiseOsError(rc, Format(L"Cannot read the registry value \"%s\"", {name}));
  return std::make_pair(type, size);
}

std::optional<std::wstring> ReadString(HKEY key, const std::wstring& name) {
  for (;;) {
    auto info = QueryValue(key, name);
    if (!info) return std::nullopt;
    if (info->first != REG_SZ && info->first != REG_EXPAND_SZ) InvalidType(name);
    // The stored data need not end with a zero character, nor have an even size.
    std::wstring text(info->second / sizeof(wchar_t) + 1, L'\0');
    // For a 7-byte value: 7/2+1 = 4 characters, passed as 8 bytes, room for the odd byte and a
    // terminator the registry may not hold.
    DWORD type = 0, size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    if (rc == ERROR_MORE_DATA) continue;  // the value grew in between
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) RaiseOsError(rc, Format(L"Cannot read the registry value \"%s\"", {name}));
    // Checked again because the value may have been replaced between the two queries.
    if (type != REG_SZ && type != REG_EXPAND_SZ) InvalidType(name);
    // The division drops an odd final byte, then trailing zero characters are stripped, so
    // "ab\0\0" becomes "ab".
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }
}

std::optional<int32_t> ReadDword(HKEY key, const std::wstring& name) {
  DWORD type = 0, value = 0, size = sizeof value;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
  // The buffer holds exactly one DWORD: a longer value returns ERROR_MORE_DATA and counts as the
  // wrong kind, as does a REG_DWORD shorter than four bytes or any other kind.
  if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value))) InvalidType(name);
  if (rc != ERROR_SUCCESS) RaiseOsError(rc, Format(L"Cannot read the registry value \"%s\"", {name}));
  // The bits are reinterpreted, so a stored 0xFFFFFFFF reads as -1.
  return static_cast<int32_t>(value);
}

void SetValue(HKEY key, const std::wstring& name, DWORD type, const void* data, size_t size) {
  LONG rc = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  if (rc != ERROR_SUCCESS) RaiseOsError(rc, Format(L"Cannot write the registry value \"%s\"", {name}));
}

void WriteDword(const std::wstring& path, const std::wstring& name, DWORD value, TRegView view) {
  auto key = OpenKey(path, true, view);
  SetValue(Handle(*key), name, REG_DWORD, &value, sizeof value);
}

void DeleteValue(HKEY key, const std::wstring& name) {
  LONG rc = RegDeleteValueW(key, name.c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    RaiseOsError(rc, Format(L"Cannot delete the registry value \"%s\"", {name}));
}

// The names one enumeration call gives for the indexes 0, 1, ...; `maxName` is the longest name the key
// reported (without the terminator). A longer name added meanwhile makes the buffer grow and the index
// be read again.
template <class EnumCall>
std::vector<std::wstring> EnumNames(DWORD maxName, const wchar_t* failure, EnumCall enumerate) {
  std::vector<std::wstring> names;
  std::wstring buf(maxName + 1, L'\0');
  for (DWORD i = 0;;) {
    // len goes in as the buffer size in characters, terminator included, and comes back as the
    // name length without it, which is what emplace_back copies.
    DWORD len = static_cast<DWORD>(buf.size());
    LONG rc = enumerate(i, buf.data(), &len);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {
      // i is not advanced, so the same index is read again with the doubled buffer.
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) RaiseOsError(rc, failure);
    names.emplace_back(buf.data(), len);
    ++i;
  }
  return names;
}

std::vector<std::wstring> ValueNames(HKEY key) {
  DWORD maxName = 0;
  // If the key cannot report its longest name, the registry's name limits (16383 characters for
  // values, 255 for keys) size the buffer.
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    maxName = 16383;
  return EnumNames(maxName, L"Cannot list registry values", [key](DWORD i, wchar_t* name, DWORD* len) {
    return RegEnumValueW(key, i, name, len, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::wstring> SubKeyNames(HKEY key) {
  DWORD maxName = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    maxName = 255;
  return EnumNames(maxName, L"Cannot list registry keys", [key](DWORD i, wchar_t* name, DWORD* len) {
    return RegEnumKeyExW(key, i, name, len, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace

void detail::CloseRegistryKey(void* key) { RegCloseKey(static_cast<HKEY>(key)); }

RegistryLocation ParseRegistryPath(const std::wstring& APath) {
  if (APath.empty()) throw Error(L"Path cannot be empty.");
  // For a bare root name find gives npos, and substr(0, npos) takes the whole path.
  size_t slash = APath.find(L'\\');
  std::wstring rootName = APath.substr(0, slash);
  RegistryLocation loc;
  for (const auto& root : c_Roots)
    if (rootName == root.Name) loc.Root = root.Key;
  if (!loc.Root) throw Error(L"Unknown root.");
  // Only trailing backslashes are trimmed: "HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\" gives root
  // 0x80000002 and subkey "SOFTWARE\Vendor".
  if (slash != std::wstring::npos) loc.SubKey = TrimRight(APath.substr(slash + 1), L"\\");
  return loc;
}

std::optional<UniqueRegKey> OpenKey(const std::wstring& APath, bool AWrite, TRegView AView) {
  // Only a write open creates missing keys, adding KEY_SET_VALUE and KEY_CREATE_SUB_KEY to
  // KEY_READ.
  return OpenLocation(ParseRegistryPath(APath), AWrite, AWrite ? c_WriteAccess : c_ReadAccess, AView);
}

void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, int32_t AValue, TRegView AView) {
  // A negative value is stored as its bit pattern, so -1 becomes 0xFFFFFFFF and reads back as -1.
  WriteDword(APath, AKey, static_cast<DWORD>(AValue), AView);
}

void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, bool AValue, TRegView AView) {
  WriteDword(APath, AKey, AValue ? 1 : 0, AView);
}

void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, const std::wstring& AValue, TRegView AView) {
  auto key = OpenKey(APath, true, AView);
  // The size counts the terminating zero: "abc" is stored as 8 bytes.
  SetValue(Handle(*key), AKey, REG_SZ, AValue.c_str(), (AValue.size() + 1) * sizeof(wchar_t));
}

void WriteRegistry(const std::wstring& APath, const std::wstring& AKey, const wchar_t* AValue, TRegView AView) {
  WriteRegistry(APath, AKey, std::wstring(AValue ? AValue : L""), AView);
}

int32_t ReadRegistry(const std::wstring& APath, const std::wstring& AKey, int32_t ADefault, TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (!key) return ADefault;
  // A missing value yields the default, but a value of another kind throws from ReadDword.
  return ReadDword(Handle(*key), AKey).value_or(ADefault);
}

std::wstring ReadRegistry(const std::wstring& APath, const std::wstring& AKey, const std::wstring& ADefault,
                          TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (!key) return ADefault;
  return ReadString(Handle(*key), AKey).value_or(ADefault);
}

std::wstring ReadRegistry(const std::wstring& APath, const std::wstring& AKey, const wchar_t* ADefault,
                          TRegView AView) {
  return ReadRegistry(APath, AKey, std::wstring(ADefault ? ADefault : L""), AView);
}

bool RegistryExists(const std::wstring& APath, const std::wstring& AValue, TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (!key) return false;
  if (AValue.empty()) return true;
  return QueryValue(Handle(*key), AValue).has_value();
}

std::wstring GetRegistryValueType(const std::wstring& APath, const std::wstring& AKey, TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (key) {
    auto info = QueryValue(Handle(*key), AKey);
    if (info && info->first == REG_DWORD) return L"Integer";
  }
  return L"String";
}

void RemoveRegistry(const std::wstring& APath, const std::wstring& AValue, TRegView AView) {
  if (!AValue.empty()) {
    // This branch opens with creation, so removing a value under a missing key leaves that key
    // behind, empty.
    auto key = OpenKey(APath, true, AView);
    DeleteValue(Handle(*key), AValue);
    return;
  }
  RegistryLocation loc = ParseRegistryPath(APath);
  // An empty subkey would name the root itself: deleting "everything below HKEY_CURRENT_USER" is never
  // what an uninstall record means.
  if (loc.SubKey.empty()) throw Error(Format(L"Cannot remove the registry root \"%s\".", {APath}));
  auto key = OpenLocation(loc, false, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE, AView);
  if (!key) return;
  // With a null subkey RegDeleteTreeW removes the key's subkeys and values but keeps the key
  // itself.
  LONG rc = RegDeleteTreeW(Handle(*key), nullptr);
  // The handle is closed first; the key is then deleted by name from its root with the same view
  // flag, so the matching branch goes.
  key->reset();
  if (rc == ERROR_SUCCESS) rc = RegDeleteKeyExW(RootKey(loc), loc.SubKey.c_str(), ViewFlag(AView), 0);
  // ERROR_FILE_NOT_FOUND counts as done, as when the key vanished after it was opened.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    RaiseOsError(static_cast<uint32_t>(rc), L"Cannot remove the registry key " + loc.SubKey);
}

std::vector<std::wstring> EnumRegistryKeys(const std::wstring& APath, bool AEnumValues, TRegView AView) {
  auto key = OpenKey(APath, false, AView);
  if (!key) return {};
  if (AEnumValues) return ValueNames(Handle(*key));
  std::vector<std::wstring> paths;
  // Each name is joined to the given path with one backslash, so a result can be passed back to
  // these functions.
  for (const auto& name : SubKeyNames(Handle(*key))) paths.push_back(APath + L"\\" + name);
  return paths;
}

void RegistryAddOrderedRecord(const std::wstring& APath, const std::wstring& AValue, bool AForce) {
  // Uses the default view and creates the key when it is missing.
  auto key = OpenKey(APath, true);
  HKEY h = Handle(*key);
  if (!AForce) {
    for (const auto& name : ValueNames(h))
      if (LowerCase(ReadString(h, name).value_or(L"")) == LowerCase(AValue)) return;
  }
  int n = 1;
  while (QueryValue(h, std::to_wstring(n))) ++n;
  SetValue(h, std::to_wstring(n), REG_SZ, AValue.c_str(), (AValue.size() + 1) * sizeof(wchar_t));
}

void RegistryRemoveRecordWithValue(const std::wstring& APath, const std::wstring& AValue, bool AFirstOnly) {
  auto key = OpenKey(APath, true);
  HKEY h = Handle(*key);
  // The names are taken first: deleting while enumerating by index would skip the value after each deletion.
  for (const auto& name : ValueNames(h)) {
    if (LowerCase(ReadString(h, name).value_or(L"")) != LowerCase(AValue)) continue;
    DeleteValue(h, name);
    if (AFirstOnly) break;
  }
}

std::wstring SharedDllsKey() {
  // These calls use the default view, so the Wow6432Node branch is named explicitly when IsOS64
  // reports true; ParseRegistryPath trims the trailing backslash.
  return IsOS64() ? L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\"
                  : L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\";
}

namespace {
std::wstring CountersKey(const std::wstring& key) { return key.empty() ? SharedDllsKey() : key; }
}  // namespace

bool UseShared(const std::wstring& AFileName, bool AExists, const std::wstring& AKey) {
  const std::wstring key = CountersKey(AKey);
  // Without AExists the stored count is ignored and restarts at 1. Stored 2 writes 3 and returns
  // false; missing writes 1 and returns true.
  int32_t n = AExists ? ReadRegistry(key, AFileName, 0) : 0;
  if (n < 0) n = 0;
  WriteRegistry(key, AFileName, n + 1);
  return n == 0;
}

bool FreeShared(const std::wstring& AFileName, bool AExists, const std::wstring& AKey) {
  const std::wstring key = CountersKey(AKey);
  int32_t n = AExists ? ReadRegistry(key, AFileName, 0) : 0;
  // Stored 3 writes 2 and returns false; stored 1, 0 or missing deletes the value and returns
  // true.
  if (n > 1)
    WriteRegistry(key, AFileName, n - 1);
  else
    RemoveRegistry(key, AFileName);
  return n < 2;
}

void RemoveShared(const std::wstring& AFileName, const std::wstring& AKey) {
  RemoveRegistry(CountersKey(AKey), AFileName);
}

namespace {
bool FileExists(const std::wstring& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  // A directory of that name counts as absent, so its counter restarts at 1 in UseFile.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

bool UseFile(const std::wstring& AFileName, const std::wstring& AKey) {
  return UseShared(AFileName, FileExists(AFileName), AKey);
}
bool FreeFile(const std::wstring& AFileName, const std::wstring& AKey) {
  return FreeShared(AFileName, FileExists(AFileName), AKey);
}

}  // namespace ferry::platform
