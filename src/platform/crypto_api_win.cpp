/*
 * Wraps CryptoAPI provider, hash and key handles for an RC4 key derived from an MD5 hash. Acquire
 * opens the provider, DeriveRc4KeyFromMd5 hashes the bytes and derives the key, and Crypt applies
 * the key in place. Each step answers zero or a system error code.
 */
#include "platform/crypto_api.h"

#include <windows.h>
#include <wincrypt.h>

#include "foundation/text.h"

namespace ferry::platform {

namespace {

// Destroys a hash object on every path out of the key derivation.
struct HashOwner {
  HCRYPTHASH handle = 0;
  ~HashOwner() {
    if (handle) CryptDestroyHash(handle);
  }
};

uint32_t LastCode() {
  DWORD code = GetLastError();
  // A failing call that left no error code still reports failure, as E_FAIL.
  return code ? code : static_cast<uint32_t>(E_FAIL);
}

}  // namespace

CryptoApiKey::~CryptoApiKey() {
  if (FKey) CryptDestroyKey(static_cast<HCRYPTKEY>(FKey));
}

uint32_t CryptoApiKey::Crypt(bool encrypt, uint8_t* data, uint32_t& len, uint32_t capacity) {
  DWORD n = len;
  // Only encryption is given the buffer's capacity, because decryption writes no more than it
  // reads.
  BOOL ok = encrypt ? CryptEncrypt(static_cast<HCRYPTKEY>(FKey), 0, TRUE, 0, data, &n, capacity)
                    : CryptDecrypt(static_cast<HCRYPTKEY>(FKey), 0, TRUE, 0, data, &n);
  len = n;
  return ok ? 0 : LastCode();
}

uint32_t CryptoApiContext::Acquire(uint32_t type, const std::wstring& name, std::unique_ptr<CryptoApiContext>& out) {
  out.reset();
  // A name made only of blanks counts as no name.
  std::wstring trimmed = Trim(name);
  HCRYPTPROV prov = 0;
  if (!CryptAcquireContextW(&prov, nullptr, trimmed.empty() ? nullptr : trimmed.c_str(), type,
                            CRYPT_VERIFYCONTEXT))
    return LastCode();
  out.reset(new CryptoApiContext(static_cast<uintptr_t>(prov)));
  return 0;
}

CryptoApiContext::~CryptoApiContext() {
  if (FProv) CryptReleaseContext(static_cast<HCRYPTPROV>(FProv), 0);
}

uint32_t CryptoApiContext::DeriveRc4KeyFromMd5(const uint8_t* data, size_t size, std::unique_ptr<CryptoApiKey>& out) {
  out.reset();
  // The hash is destroyed on every return, including after the key has been made from it.
  HashOwner hash;
  if (!CryptCreateHash(static_cast<HCRYPTPROV>(FProv), CALG_MD5, 0, 0, &hash.handle)) return LastCode();
  if (!CryptHashData(hash.handle, data, static_cast<DWORD>(size), 0)) return LastCode();
  HCRYPTKEY key = 0;
  if (!CryptDeriveKey(static_cast<HCRYPTPROV>(FProv), CALG_RC4, hash.handle, 0, &key)) return LastCode();
  out = std::make_unique<CryptoApiKey>(static_cast<uintptr_t>(key));
  return 0;
}

}  // namespace ferry::platform
