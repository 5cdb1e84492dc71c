#pragma once
// The registry as the operations see it: paths as one string ("HKEY_LOCAL_MACHINE\SOFTWARE\..."),
// values by name, the shared-component counters. Every key and value call works in one view; the
// default passes no view flag (a 32-bit process on a 64-bit Windows sees the 32-bit branch). The installer installs the platform's registry at
// start; until then every call fails, so that the builder and other hosts without a registry compile
// and run everything but the execution of registry changes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_values.h"  // the value and view types only

namespace ferry {

using TRegValueData = platform::TRegValueData;
using TRegView = platform::TRegView;

class IimRegistryServices {
 public:
  virtual ~IimRegistryServices() = default;
  // Empty name: whether the key exists; otherwise whether the key holds that value.
  virtual bool Exists(const std::wstring& path, const std::wstring& name, TRegView view = TRegView::rvDefault) = 0;
  // "Integer" for a DWORD value, "String" for anything else, a missing value included.
  virtual std::wstring ValueType(const std::wstring& path, const std::wstring& name,
                                 TRegView view = TRegView::rvDefault) = 0;
  // The value, or the default when the key or value is missing.
  virtual int32_t ReadInt(const std::wstring& path, const std::wstring& name, int32_t def,
                          TRegView view = TRegView::rvDefault) = 0;
  virtual std::wstring ReadStr(const std::wstring& path, const std::wstring& name, const std::wstring& def,
                               TRegView view = TRegView::rvDefault) = 0;
  // Kind and bytes; none when missing (an empty name: the default value).
  virtual std::optional<TRegValueData> ReadValue(const std::wstring& path, const std::wstring& name,
                                                 TRegView view = TRegView::rvDefault) = 0;
  // Writes create the missing keys.
  virtual void WriteInt(const std::wstring& path, const std::wstring& name, int32_t value,
                        TRegView view = TRegView::rvDefault) = 0;
  virtual void WriteStr(const std::wstring& path, const std::wstring& name, const std::wstring& value,
                        TRegView view = TRegView::rvDefault) = 0;
  virtual void WriteValue(const std::wstring& path, const std::wstring& name, const TRegValueData& value,
                          TRegView view = TRegView::rvDefault) = 0;
  // Empty name: the key with everything below it; otherwise the value.
  virtual void Remove(const std::wstring& path, const std::wstring& name, TRegView view = TRegView::rvDefault) = 0;
  // One value, an empty name being the default value; never the key.
  virtual void DeleteValue(const std::wstring& path, const std::wstring& name, TRegView view = TRegView::rvDefault) = 0;
  virtual void CreateKey(const std::wstring& path, TRegView view = TRegView::rvDefault) = 0;
  // Whether the key exists and holds neither values nor subkeys.
  virtual bool KeyIsEmpty(const std::wstring& path, TRegView view = TRegView::rvDefault) = 0;
  // Value names, or subkeys as full paths.
  virtual std::vector<std::wstring> Enum(const std::wstring& path, bool values, TRegView view = TRegView::rvDefault) = 0;
  // The shared-component counters in the list `counters` (empty: the machine's).
  virtual bool UseShared(const std::wstring& name, bool exists, const std::wstring& counters) = 0;
  virtual bool FreeShared(const std::wstring& name, bool exists, const std::wstring& counters) = 0;
  virtual void RemoveShared(const std::wstring& name, const std::wstring& counters) = 0;
};

// The bytes a string value of `text` stores: UTF-16LE with the terminating zero.
std::vector<uint8_t> StringBytes(const std::wstring& text);
// The text of a string value (plain or expandable) up to its first zero; none for other kinds.
std::optional<std::wstring> StringOf(const TRegValueData& value);

std::shared_ptr<IimRegistryServices> RegistryServices();
// An empty pointer restores the set that fails every call.
void SetRegistryServices(std::shared_ptr<IimRegistryServices> services);

}  // namespace ferry
