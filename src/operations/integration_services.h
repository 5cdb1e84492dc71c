#pragma once
// What the file-type, certificate, IIS and browser-extension kinds need from the machine beyond the
// registry: the shell's file associations, the local machine's trusted-root certificates, the web
// server's configuration and group policy. The installer installs the platform's services at start;
// until then every call fails, so that the builder compiles these kinds without touching the machine.
#include <memory>
#include <string>
#include <vector>

#include "platform/certificates.h"  // the certificate description only
#include "platform/iis.h"           // the configuration interfaces and the publishing logic

namespace ferry {

class IimIntegrationServices {
 public:
  virtual ~IimIntegrationServices() = default;
  // File associations of the product's ProgId for an extension given without its dot, under the classes
  // root `classes` (the machine's, or the user's for a product of that user's own).
  virtual bool NeedOverwrite(const std::wstring& ext, const std::wstring& product,
                             const std::vector<std::wstring>& supported, const std::wstring& classes) = 0;
  virtual void RegFileType(const std::wstring& ext, const std::wstring& program, const std::wstring& description,
                           const std::wstring& icon, const std::wstring& product, const std::wstring& major,
                           const std::vector<std::wstring>& supported, const std::wstring& classes) = 0;
  virtual void UnRegFileType(const std::wstring& ext, const std::wstring& product, const std::wstring& major,
                             const std::wstring& classes) = 0;
  // The local machine's trusted root certificates.
  virtual std::vector<platform::TCertificateInfo> RootCertificates() = 0;
  virtual platform::TCertificateInfo ReadCertificate(const std::wstring& source) = 0;
  virtual platform::TCertificateInfo InstallRootCertificate(const std::wstring& source) = 0;
  virtual bool DeleteRootCertificate(const std::wstring& thumbprint) = 0;
  // Numbered lists of strings under a registry key (group-policy lists).
  virtual void AddOrderedRecord(const std::wstring& path, const std::wstring& value) = 0;
  virtual void RemoveRecordWithValue(const std::wstring& path, const std::wstring& value) = 0;
  // Asks the system to apply machine policy now; false when it cannot.
  virtual bool RefreshPolicy() = 0;
};

// The web server's configuration: none when IIS is not installed.
class IimIISServices {
 public:
  virtual ~IimIISServices() = default;
  virtual std::shared_ptr<platform::IIISAdmin> Admin() = 0;
  // Read and execute rights for the web server's user on a published folder; false when not granted.
  virtual bool GrantWebAccess(const std::wstring& path) = 0;
};

std::shared_ptr<IimIntegrationServices> IntegrationServices();
std::shared_ptr<IimIISServices> IISServices();
// An empty pointer restores the set that fails every call.
void SetIntegrationServices(std::shared_ptr<IimIntegrationServices> services);
void SetIISServices(std::shared_ptr<IimIISServices> services);

}  // namespace ferry
