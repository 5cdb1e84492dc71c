#pragma once
// Certificates in the system's certificate stores. A store is named by two flags: the root flag
// selects the trusted root authorities ("ROOT") rather than the personal store ("MY"); the store is
// the local machine's when the root or the machine flag is set, else the current user's. Stored
// certificates are told apart by their thumbprint (SHA-1 of the encoded certificate, upper-case hex).
// Plain C++; the CryptoAPI lives in certificates_win.cpp.
#include <optional>
#include <string>
#include <vector>

namespace ferry::platform {

struct TCertificateInfo {
  std::wstring Subject;       // common name of the subject
  std::wstring Issuer;        // common name of the issuer
  std::wstring SerialNumber;  // big-endian, upper-case hex
  std::wstring Thumbprint;
};

// The common name in an X.500 name text: after the first "CN=" up to the next comma.
std::wstring CommonName(const std::wstring& AName);

// Every certificate in the store, in store order.
std::vector<TCertificateInfo> EnumCertificates(bool ARoot, bool AMachine);
// The first certificate whose subject (and issuer, when given) equals the given name, ignoring case.
std::optional<TCertificateInfo> LoadCertificate(bool ARoot, const std::wstring& AName, const std::wstring& AIssuer,
                                                bool AMachine);
// The certificate held by a file, or when no such file exists by the program's raw-data resource of that
// name: one encoded certificate, else the first certificate of a PKCS #12 blob opened with the password.
TCertificateInfo ReadCertificate(const std::wstring& ASource, const std::wstring& APassword);
// Adds that certificate to the store, replacing an identical one; answers the certificate.
TCertificateInfo InstallCertificate(bool ARoot, const std::wstring& ASource, const std::wstring& APassword,
                                    bool AMachine);
// Deletes the certificate with this thumbprint from the store; false when it is not there.
bool DeleteCertificate(bool ARoot, bool AMachine, const std::wstring& AThumbprint);

}  // namespace ferry::platform
