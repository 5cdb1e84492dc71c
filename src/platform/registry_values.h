#pragma once
// Registry values as the registry keeps them: their kind code and their bytes. Used where a value
// must be put back exactly as it was, whatever its kind. Plain C++ declarations; Win32 stays in
// registry_values_win.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace ferry::platform {

// The registry's kind codes.
constexpr uint32_t c_RegNone = 0;
constexpr uint32_t c_RegSz = 1;
constexpr uint32_t c_RegExpandSz = 2;
constexpr uint32_t c_RegBinary = 3;
constexpr uint32_t c_RegDword = 4;
constexpr uint32_t c_RegMultiSz = 7;
constexpr uint32_t c_RegQword = 11;

struct TRegValueData {
  uint32_t Type = c_RegNone;
  std::vector<uint8_t> Data;
  bool operator==(const TRegValueData&) const = default;
};

// The value with its kind and bytes; none when the key or the value does not exist. An empty name
// reads the key's default value (none when the key has no default value).
std::optional<TRegValueData> ReadRegistryValue(const std::wstring& APath, const std::wstring& AName,
                                               TRegView AView = TRegView::rvDefault);
// Opens the key with creation and writes the value with exactly this kind and these bytes.
void WriteRegistryValue(const std::wstring& APath, const std::wstring& AName, const TRegValueData& AValue,
                        TRegView AView = TRegView::rvDefault);
// Deletes one value; an empty name deletes the key's default value (never the key). A missing key or
// value is no error, and a missing key is not created.
void DeleteRegistryValue(const std::wstring& APath, const std::wstring& AName, TRegView AView = TRegView::rvDefault);
// Creates the key (and the missing keys above it) without writing a value.
void CreateRegistryKey(const std::wstring& APath, TRegView AView = TRegView::rvDefault);
// Whether the key exists and holds neither values (a default value included) nor subkeys.
bool RegistryKeyIsEmpty(const std::wstring& APath, TRegView AView = TRegView::rvDefault);

}  // namespace ferry::platform
