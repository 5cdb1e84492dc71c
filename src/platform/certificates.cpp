/*
 * Extracts the common name from an X.500 name text.
 */
#include "platform/certificates.h"

namespace ferry::platform {

std::wstring CommonName(const std::wstring& AName) {
  size_t start = AName.find(L"CN=");
  if (start == std::wstring::npos) return L"";
  start += 3;
  size_t end = AName.find(L',', start);
  // With no comma after it, the name runs to the end of the text.
  return AName.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace ferry::platform
