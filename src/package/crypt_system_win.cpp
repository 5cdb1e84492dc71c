/*
 * Adapts the platform CryptoAPI wrappers to ItlCryptProvider and ItlCryptKey. OpenSystemProvider
 * acquires a context for the requested type and name and wraps it in a shared provider. DeriveKey
 * asks that context for an RC4 key derived from the MD5 of the secret and wraps it, and Crypt
 * forwards unchanged to the platform key.
 */
#include "package/crypt.h"
#include "platform/crypto_api.h"

namespace ferry {

namespace {

class TCryptoApiKey : public ItlCryptKey {
 public:
  explicit TCryptoApiKey(std::unique_ptr<platform::CryptoApiKey> key) : FKey(std::move(key)) {}
  TCryptResult Crypt(bool encrypt, uint8_t* data, uint32_t& len, uint32_t capacity) override {
    return FKey->Crypt(encrypt, data, len, capacity);
  }

 private:
  std::unique_ptr<platform::CryptoApiKey> FKey;
};

class TCryptoApiProvider : public ItlCryptProvider {
 public:
  explicit TCryptoApiProvider(std::unique_ptr<platform::CryptoApiContext> ctx) : FContext(std::move(ctx)) {}
  TCryptResult DeriveKey(const uint8_t* secret, size_t size, std::unique_ptr<ItlCryptKey>& key) override {
    key.reset();
    std::unique_ptr<platform::CryptoApiKey> k;
    // The out parameter was reset first, so a failed derivation returns its code with no key.
    TCryptResult code = FContext->DeriveRc4KeyFromMd5(secret, size, k);
    if (code == c_CryptOk) key = std::make_unique<TCryptoApiKey>(std::move(k));
    return code;
  }

 private:
  std::unique_ptr<platform::CryptoApiContext> FContext;
};

}  // namespace

TCryptResult OpenSystemProvider(uint32_t type, const std::wstring& name, TCryptProvider& out) {
  out.reset();
  std::unique_ptr<platform::CryptoApiContext> ctx;
  TCryptResult code = platform::CryptoApiContext::Acquire(type, name, ctx);
  if (code == c_CryptOk) out = std::make_shared<TCryptoApiProvider>(std::move(ctx));
  return code;
}

}  // namespace ferry
