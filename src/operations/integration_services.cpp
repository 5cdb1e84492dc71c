/*
 * Hands out the process-wide integration and IIS service objects. Each getter returns the object
 * last installed through its setter, or, while none is installed, creates a default, keeps it and
 * returns it. The default integration set raises an error naming the missing facility on every
 * call, while the default IIS set reports no configuration interface and grants no access. One
 * mutex guards both pointers, so getters and setters may run on different threads. A getter
 * returns a shared pointer, so a caller's object stays alive even after a setter replaces it.
 */
#include "operations/integration_services.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {

// Builds the message from its argument: "The certificate store is" gives "The certificate store is
// not available in this build." Being noreturn, it lets the overrides that return a value end
// without a return statement.
[[noreturn]] void Fail(const wchar_t* what) {
  throw Error(Format(L"%s is not available in this build.", {what}));
}

class TNoIntegration final : public IimIntegrationServices {
 public:
  bool NeedOverwrite(const std::wstring&, const std::wstring&, const std::vector<std::wstring>&,
                     const std::wstring&) override {
    Fail(L"The shell's file associations are");
  }
  void RegFileType(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                   const std::wstring&, const std::wstring&, const std::vector<std::wstring>&,
                   const std::wstring&) override {
    Fail(L"The shell's file associations are");
  }
  void UnRegFileType(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {
    Fail(L"The shell's file associations are");
  }
  std::vector<platform::TCertificateInfo> RootCertificates() override { Fail(L"The certificate store is"); }
  platform::TCertificateInfo ReadCertificate(const std::wstring&) override { Fail(L"The certificate store is"); }
  platform::TCertificateInfo InstallRootCertificate(const std::wstring&) override {
    Fail(L"The certificate store is");
  }
  bool DeleteRootCertificate(const std::wstring&) override { Fail(L"The certificate store is"); }
  void AddOrderedRecord(const std::wstring&, const std::wstring&) override { Fail(L"The registry is"); }
  void RemoveRecordWithValue(const std::wstring&, const std::wstring&) override { Fail(L"The registry is"); }
  bool RefreshPolicy() override { Fail(L"Group policy is"); }
};

// Without a web server the IIS kind reports that it cannot initialise.
class TNoIIS final : public IimIISServices {
 public:
  // A null interface is how this set reports that no web server is installed.
  std::shared_ptr<platform::IIISAdmin> Admin() override { return nullptr; }
  bool GrantWebAccess(const std::wstring&) override { return false; }
};

std::mutex g_Lock;
std::shared_ptr<IimIntegrationServices> g_Integration;
std::shared_ptr<IimIISServices> g_IIS;

}  // namespace

std::shared_ptr<IimIntegrationServices> IntegrationServices() {
  std::lock_guard guard(g_Lock);
  // After SetIntegrationServices with an empty pointer, the next call here creates a fresh failing
  // set.
  if (!g_Integration) g_Integration = std::make_shared<TNoIntegration>();
  return g_Integration;
}

std::shared_ptr<IimIISServices> IISServices() {
  std::lock_guard guard(g_Lock);
  if (!g_IIS) g_IIS = std::make_shared<TNoIIS>();
  return g_IIS;
}

void SetIntegrationServices(std::shared_ptr<IimIntegrationServices> services) {
  std::lock_guard guard(g_Lock);
  g_Integration = std::move(services);
}

void SetIISServices(std::shared_ptr<IimIISServices> services) {
  std::lock_guard guard(g_Lock);
  g_IIS = std::move(services);
}

}  // namespace ferry
