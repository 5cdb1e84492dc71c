#pragma once
// The system's cryptographic service provider (CryptoAPI): MD5 hashing turned into an RC4 key.
// Plain C++ over the handles; every call answers the platform's error code instead of raising,
// because the package's encryption layer reports codes to its callers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ferry::platform {

class CryptoApiKey {
 public:
  explicit CryptoApiKey(uintptr_t key) : FKey(key) {}
  ~CryptoApiKey();
  CryptoApiKey(const CryptoApiKey&) = delete;
  CryptoApiKey& operator=(const CryptoApiKey&) = delete;

  // Encrypts or decrypts `len` bytes in place as one final block; `len` receives the bytes the
  // provider produced (or needs, together with ERROR_MORE_DATA).
  uint32_t Crypt(bool encrypt, uint8_t* data, uint32_t& len, uint32_t capacity);

 private:
  uintptr_t FKey;
};

class CryptoApiContext {
 public:
  // A verification-only context without key container; a blank name selects the type's default
  // provider.
  static uint32_t Acquire(uint32_t type, const std::wstring& name, std::unique_ptr<CryptoApiContext>& out);
  ~CryptoApiContext();
  CryptoApiContext(const CryptoApiContext&) = delete;
  CryptoApiContext& operator=(const CryptoApiContext&) = delete;

  // MD5 of the bytes, then an RC4 key derived from that hash with no flags (the provider's default
  // key length).
  uint32_t DeriveRc4KeyFromMd5(const uint8_t* data, size_t size, std::unique_ptr<CryptoApiKey>& out);

 private:
  explicit CryptoApiContext(uintptr_t prov) : FProv(prov) {}
  uintptr_t FProv;
};

}  // namespace ferry::platform
