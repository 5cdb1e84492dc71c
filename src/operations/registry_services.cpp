/*
 * Holds the process-wide registry services behind a mutex, with a default set that throws on every
 * call, and two helpers that convert between text and the bytes of a string value.
 * RegistryServices hands out a shared pointer, so a caller keeps the set it got even after
 * SetRegistryServices replaces it.
 */
#include "operations/registry_services.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {

class TNoRegistry final : public IimRegistryServices {
 public:
  bool Exists(const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  std::wstring ValueType(const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  int32_t ReadInt(const std::wstring&, const std::wstring&, int32_t, TRegView) override { Fail(); }
  std::wstring ReadStr(const std::wstring&, const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  std::optional<TRegValueData> ReadValue(const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  void WriteInt(const std::wstring&, const std::wstring&, int32_t, TRegView) override { Fail(); }
  void WriteStr(const std::wstring&, const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  void WriteValue(const std::wstring&, const std::wstring&, const TRegValueData&, TRegView) override { Fail(); }
  void Remove(const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  void DeleteValue(const std::wstring&, const std::wstring&, TRegView) override { Fail(); }
  void CreateKey(const std::wstring&, TRegView) override { Fail(); }
  bool KeyIsEmpty(const std::wstring&, TRegView) override { Fail(); }
  std::vector<std::wstring> Enum(const std::wstring&, bool, TRegView) override { Fail(); }
  bool UseShared(const std::wstring&, bool, const std::wstring&) override { Fail(); }
  bool FreeShared(const std::wstring&, bool, const std::wstring&) override { Fail(); }
  void RemoveShared(const std::wstring&, const std::wstring&) override { Fail(); }

 private:
  // Marked noreturn so that the non-void overrides above compile without a return statement.
  [[noreturn]] static void Fail() { throw Error(L"The registry is not available in this build."); }
};

std::mutex g_Lock;
std::shared_ptr<IimRegistryServices> g_Services;

}  // namespace

std::vector<uint8_t> StringBytes(const std::wstring& text) {
  // Two bytes per character plus two zero bytes for the terminator, low byte first: L"Ab" gives
  // the six bytes 41 00 62 00 00 00. Only the low 16 bits of each character are kept.
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((text[i] >> 8) & 0xFF);
  }
  return bytes;
}

std::optional<std::wstring> StringOf(const TRegValueData& value) {
  if (value.Type != platform::c_RegSz && value.Type != platform::c_RegExpandSz) return std::nullopt;
  std::wstring text;
  // Only whole byte pairs are read, so a trailing odd byte is ignored; empty data yields an empty
  // string.
  for (size_t i = 0; i + 1 < value.Data.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(value.Data[i] | (value.Data[i + 1] << 8));
    if (c == L'\0') break;
    text += c;
  }
  return text;
}

std::shared_ptr<IimRegistryServices> RegistryServices() {
  std::lock_guard guard(g_Lock);
  // Created lazily under the lock, so the call after SetRegistryServices with an empty pointer
  // installs a fresh failing set.
  if (!g_Services) g_Services = std::make_shared<TNoRegistry>();
  return g_Services;
}

void SetRegistryServices(std::shared_ptr<IimRegistryServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

}  // namespace ferry
