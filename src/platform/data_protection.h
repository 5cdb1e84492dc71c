#pragma once
// Secrets kept on the machine for later runs: the system's data protection (DPAPI) in machine scope, and files
// that only administrators and the system may open. Machine scope lets any account of this machine unprotect a
// blob, so a protected blob is only as private as the file that holds it.
#include <memory>
#include <optional>
#include <string>

namespace ferry::platform {

class IDataProtection {
 public:
  virtual ~IDataProtection() = default;
  // The protected form of `data`, bound to `entropy` (which unprotecting must give again). Raises on failure.
  virtual std::string Protect(const std::string& data, const std::string& entropy) = 0;
  // The data back; nothing when the blob is damaged, of another machine or of other entropy.
  virtual std::optional<std::string> Unprotect(const std::string& blob, const std::string& entropy) = 0;
};

// The system's data protection; a stand-in set for tests replaces it until it is reset with nullptr.
IDataProtection& DataProtection();
void SetDataProtection(std::shared_ptr<IDataProtection> stand_in);

// Replaces the content of the file `path` with `bytes` and gives it an access list, not inherited from its folder,
// that admits only administrators and the system; `ownerOnly`: only its owner (the user who writes it, for a
// product installed for that user alone) and the system.
void WriteAdminOnlyFile(const std::wstring& path, const std::string& bytes, bool ownerOnly = false);

}  // namespace ferry::platform
