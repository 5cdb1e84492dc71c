/*
 * Reads, lists, installs and deletes certificates of the system stores through CryptoAPI. The
 * store calls open their store with OpenStore, walk or add certificate contexts, and turn each
 * context into a TCertificateInfo with Describe. ReadCertificate and InstallCertificate take their
 * context from LoadContext, which reads a file or program resource and tries one encoded
 * certificate before a PKCS #12 blob. Stores and contexts are released by unique_ptr owners, and
 * failed opens, imports, adds and deletes raise an Error carrying the system's message.
 */
#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "platform/certificates.h"
#include "platform/os_error.h"

namespace ferry::platform {

namespace {

// These are the encodings accepted when parsing certificates and name blobs: X.509 and PKCS #7
// ASN.1.
constexpr DWORD c_EncType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Raises with the call's label and the text of the thread's last system error, so it must run
// right after the failing call.
[[noreturn]] void Fail(const wchar_t* call) {
  throw Error(Format(L"%s: %s", {call, SystemErrorText(LastErrorCode())}));
}

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using UniqueStore = std::unique_ptr<void, StoreCloser>;
struct ContextFreer {
  void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using UniqueContext = std::unique_ptr<const CERT_CONTEXT, ContextFreer>;

// System stores through the registry provider: the plain system provider may report a deletion that
// never reaches the stored store.
UniqueStore OpenStore(bool root, bool machine) {
  // The root store always opens in the machine location. For example, root false and machine false
  // open the current user's MY store.
  DWORD location = root || machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, location,
                                   root ? L"ROOT" : L"MY");
  if (!store) Fail(L"Error opening store");
  return UniqueStore(store);
}

std::wstring Hex(const BYTE* bytes, DWORD size, bool reversed) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  for (DWORD i = 0; i < size; ++i) {
    // Reversed reads the bytes last to first. CryptoAPI keeps serial numbers little-endian, so
    // stored bytes 01 AB give "AB01".
    BYTE b = bytes[reversed ? size - 1 - i : i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::wstring NameText(const CERT_NAME_BLOB& name) {
  // The buffer holds 256 characters and the terminator. The reverse flag lists the name's parts in
  // reverse order.
  wchar_t text[257] = {};
  CertNameToStrW(c_EncType, const_cast<CERT_NAME_BLOB*>(&name), CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG,
                 text, 257);
  return text;
}

TCertificateInfo Describe(const CERT_CONTEXT* context) {
  TCertificateInfo info;
  info.Subject = CommonName(NameText(context->pCertInfo->Subject));
  info.Issuer = CommonName(NameText(context->pCertInfo->Issuer));
  info.SerialNumber =
      Hex(context->pCertInfo->SerialNumber.pbData, context->pCertInfo->SerialNumber.cbData, true);
  BYTE hash[20];
  DWORD size = sizeof(hash);
  // A certificate whose hash property cannot be read keeps an empty thumbprint instead of failing
  // the whole listing.
  if (CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, hash, &size))
    info.Thumbprint = Hex(hash, size, false);
  return info;
}

std::vector<uint8_t> ReadSource(const std::wstring& source) {
  // A file of that name wins over a resource of the same name.
  if (FileSystem().FileExists(source)) {
    auto file = FileSystem().Open(source, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(file->Size()));
    // A short read raises rather than parsing a truncated certificate.
    if (file->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
      throw Error(Format(L"The certificate file \"%s\" could not be read completely.", {source}));
    return bytes;
  }
  if (auto resource = FileSystem().LoadResource(L"", source)) return *resource;
  throw Error(Format(L"The certificate \"%s\" is neither a file nor a resource of the program.", {source}));
}

// One encoded certificate, else the first certificate of a PKCS #12 blob.
UniqueContext LoadContext(const std::wstring& source, const std::wstring& password) {
  std::vector<uint8_t> data = ReadSource(source);
  // A blob that does not parse as one encoded certificate falls through to the PKCS #12 import.
  if (const CERT_CONTEXT* context =
          CertCreateCertificateContext(c_EncType, data.data(), static_cast<DWORD>(data.size())))
    return UniqueContext(context);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(data.size()), data.data()};
  HCERTSTORE imported =
      PFXImportCertStore(&blob, password.c_str(), CRYPT_USER_KEYSET | PKCS12_INCLUDE_EXTENDED_PROPERTIES);
  // Some CryptoAPI implementations refuse the extended properties, which the store does not need.
  if (!imported) imported = PFXImportCertStore(&blob, password.c_str(), CRYPT_USER_KEYSET);
  if (!imported) Fail(L"PFXImportCertStore");
  // The imported store closes on return. The context taken from it stays valid, because a store
  // closed without flags lives on until its last context is freed.
  UniqueStore owner(imported);
  const CERT_CONTEXT* first = CertEnumCertificatesInStore(imported, nullptr);
  if (!first) Fail(L"Error creating certificate context");
  return UniqueContext(first);
}

}  // namespace

std::vector<TCertificateInfo> EnumCertificates(bool ARoot, bool AMachine) {
  UniqueStore store = OpenStore(ARoot, AMachine);
  std::vector<TCertificateInfo> list;
  // Each call frees the context passed in and returns the next one, so the loop holds one context
  // at a time and ends on null.
  for (const CERT_CONTEXT* context = CertEnumCertificatesInStore(store.get(), nullptr); context;
       context = CertEnumCertificatesInStore(store.get(), context))
    list.push_back(Describe(context));
  return list;
}

std::optional<TCertificateInfo> LoadCertificate(bool ARoot, const std::wstring& AName, const std::wstring& AIssuer,
                                                bool AMachine) {
  // An empty issuer matches any issuer, and only common names are compared.
  for (auto& cert : EnumCertificates(ARoot, AMachine))
    if (SameText(cert.Subject, AName) && (AIssuer.empty() || SameText(cert.Issuer, AIssuer))) return cert;
  return std::nullopt;
}

TCertificateInfo ReadCertificate(const std::wstring& ASource, const std::wstring& APassword) {
  return Describe(LoadContext(ASource, APassword).get());
}

TCertificateInfo InstallCertificate(bool ARoot, const std::wstring& ASource, const std::wstring& APassword,
                                    bool AMachine) {
  UniqueStore store = OpenStore(ARoot, AMachine);
  UniqueContext context = LoadContext(ASource, APassword);
  // An identical certificate already in the store is replaced rather than reported as a failure.
  if (!CertAddCertificateContextToStore(store.get(), context.get(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    Fail(L"CertAddCertificateContextToStore");
  return Describe(context.get());
}

bool DeleteCertificate(bool ARoot, bool AMachine, const std::wstring& AThumbprint) {
  UniqueStore store = OpenStore(ARoot, AMachine);
  for (const CERT_CONTEXT* context = CertEnumCertificatesInStore(store.get(), nullptr); context;
       context = CertEnumCertificatesInStore(store.get(), context)) {
    // Thumbprints compare ignoring case, so lower-case hex finds the same certificate.
    if (!SameText(Describe(context).Thumbprint, AThumbprint)) continue;
    // Deleting frees the context, so the enumeration ends here with its own duplicate.
    if (!CertDeleteCertificateFromStore(CertDuplicateCertificateContext(context))) {
      CertFreeCertificateContext(context);
      Fail(L"CertDeleteCertificateFromStore");
    }
    // The loop's own context is still held after its duplicate is deleted, and it is freed here
    // before leaving.
    CertFreeCertificateContext(context);
    return true;
  }
  return false;
}

}  // namespace ferry::platform
