#include "platform/data_protection.h"

#include <windows.h>
#include <aclapi.h>
#include <dpapi.h>
#include <sddl.h>

#include <mutex>

#include "foundation/errors.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

namespace {

DATA_BLOB BlobOf(const std::string& bytes) {
  // DATA_BLOB wants a non-const pointer, and the blobs built here are only passed as input.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

struct LocalBlob {
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData) {
      // The output is zeroed before it is freed, so unprotected secrets do not stay in released
      // memory; Bytes must copy them first.
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }
};

class SystemDataProtection : public IDataProtection {
 public:
  std::string Protect(const std::string& data, const std::string& entropy) override {
    DATA_BLOB in = BlobOf(data), extra = BlobOf(entropy);
    LocalBlob out;
    // UI_FORBIDDEN makes a call that would need a prompt fail instead of showing one.
    if (!CryptProtectData(&in, L"Ferry", &extra, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
      RaiseLastOsError(L"Unable to protect a secret of the installation");
    return out.Bytes();
  }
  std::optional<std::string> Unprotect(const std::string& blob, const std::string& entropy) override {
    DATA_BLOB in = BlobOf(blob), extra = BlobOf(entropy);
    LocalBlob out;
    // Every failure, whatever its cause, becomes an empty answer.
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
      return std::nullopt;
    return out.Bytes();
  }
};

std::mutex g_Lock;
std::shared_ptr<IDataProtection> g_StandIn;

}  // namespace

IDataProtection& DataProtection() {
  static SystemDataProtection system;
  std::lock_guard guard(g_Lock);
  // The lock covers reading the pointer, and the system object exists from the first call on.
  return g_StandIn ? *g_StandIn : static_cast<IDataProtection&>(system);
}

void SetDataProtection(std::shared_ptr<IDataProtection> stand_in) {
  std::lock_guard guard(g_Lock);
  g_StandIn = std::move(stand_in);
}

void WriteAdminOnlyFile(const std::wstring& path, const std::string& bytes, bool ownerOnly) {
  // Protected (P): nothing inherited from the folder, so no other account keeps a way in.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // SY is the system, BA the administrators and OW the owner, and FA grants full file access.
  const wchar_t* list = ownerOnly ? L"D:P(A;;FA;;;SY)(A;;FA;;;OW)" : L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(list, SDDL_REVISION_1, &descriptor, nullptr))
    RaiseLastOsError();
  struct Free {
    PSECURITY_DESCRIPTOR d;
    ~Free() { LocalFree(d); }
  } release{descriptor};
  SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
  // Share mode zero keeps other handles out while the list is changed and the content written. The
  // attributes apply only when the file is newly created.
  UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastOsError(L"Cannot create the file \"" + path + L"\"");
  // A file that existed keeps its own list when opened: it gets the new one before anything is written.
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) RaiseLastOsError();
  DWORD error = SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                dacl, nullptr);
  if (error != ERROR_SUCCESS) RaiseOsError(error, L"Cannot restrict the access to the file \"" + path + L"\"");
  DWORD written = 0;
  // The handle starts at offset zero, so SetEndOfFile first cuts away any old content.
  if (!SetEndOfFile(file.get()) ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    RaiseLastOsError(L"Cannot write the file \"" + path + L"\"");
}

}  // namespace ferry::platform
