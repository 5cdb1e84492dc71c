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
  bool UseShared(const std::wstring&, bool) override { Fail(); }
  bool FreeShared(const std::wstring&, bool) override { Fail(); }
  void RemoveShared(const std::wstring&) override { Fail(); }

 private:
  [[noreturn]] static void Fail() { throw Error(L"The registry is not available in this build."); }
};

std::mutex g_Lock;
std::shared_ptr<IimRegistryServices> g_Services;

}  // namespace

std::shared_ptr<IimRegistryServices> RegistryServices() {
  std::lock_guard guard(g_Lock);
  if (!g_Services) g_Services = std::make_shared<TNoRegistry>();
  return g_Services;
}

void SetRegistryServices(std::shared_ptr<IimRegistryServices> services) {
  std::lock_guard guard(g_Lock);
  g_Services = std::move(services);
}

}  // namespace ferry
