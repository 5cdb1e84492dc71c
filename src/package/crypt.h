#pragma once
// Password protection of package blocks and of short texts (the setup password kept in the saved
// configuration). An MD5 hash of the password derives an RC4 key on a cryptographic provider; texts
// are zlib-compressed before encryption and carried as hexadecimal text. Every operation answers a
// result code instead of raising: callers decide what a failure means.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ferry {

using TCryptResult = uint32_t;

constexpr TCryptResult c_CryptOk = 0;
constexpr TCryptResult c_CryptInvalidArg = 0x80070057;  // E_INVALIDARG: empty or malformed input
constexpr TCryptResult c_CryptFail = 0x80004005;        // E_FAIL: a dual-encrypted text of another key
constexpr TCryptResult c_CryptMoreData = 234;           // ERROR_MORE_DATA: the output buffer is too small

constexpr uint32_t c_ProvRsaFull = 1;
inline constexpr wchar_t c_BaseProviderName[] = L"Microsoft Base Cryptographic Provider v1.0";
inline constexpr wchar_t c_EnhancedProviderName[] = L"Microsoft Enhanced Cryptographic Provider v1.0";

// The pass phrase of the dual encryption. Chosen at build time (FERRY_INTERNAL_PASSWORD) with the value
// earlier setups used: the setup only reads their saved configurations with it and never writes a new
// secret this way (a pass phrase inside the program protects nothing from whoever has a copy of it).
extern const std::wstring c_InternalPassword;

class ItlCryptKey {
 public:
  virtual ~ItlCryptKey() = default;
  // RC4 in place over `len` bytes as one final block; encryption and decryption are the same
  // transformation. `len` receives the produced byte count.
  virtual TCryptResult Crypt(bool encrypt, uint8_t* data, uint32_t& len, uint32_t capacity) = 0;
};

class ItlCryptProvider {
 public:
  virtual ~ItlCryptProvider() = default;
  // MD5 of the secret's bytes, then an RC4 key of the provider's default length.
  virtual TCryptResult DeriveKey(const uint8_t* secret, size_t size, std::unique_ptr<ItlCryptKey>& key) = 0;
};

using TCryptProvider = std::shared_ptr<ItlCryptProvider>;

// The rebuilt derivation, identical in its bytes to the system provider's: the builder uses it on
// any platform, the tests compare it with the system's.
TCryptResult OpenPortableProvider(uint32_t type, const std::wstring& name, TCryptProvider& out);
// The system's provider where there is one (Windows CryptoAPI), the portable one elsewhere.
TCryptResult OpenSystemProvider(uint32_t type, const std::wstring& name, TCryptProvider& out);

// Which provider GetCSP opens; an empty function restores OpenSystemProvider.
using TCryptProviderFactory = std::function<TCryptResult(uint32_t, const std::wstring&, TCryptProvider&)>;
void SetCryptProviderFactory(TCryptProviderFactory factory);

TCryptResult GetCSP(uint32_t providerType, const std::wstring& providerName, TCryptProvider& out);
TCryptResult GetBaseCSP(TCryptProvider& out);
TCryptResult ReleaseCSP(TCryptProvider& prov);

// An empty password gives c_CryptInvalidArg and no key.
TCryptResult GetCryptKeyByPassword(ItlCryptProvider& prov, const std::wstring& password,
                                   std::unique_ptr<ItlCryptKey>& key);

// Two upper-case digits per byte, high half first.
std::wstring BufToHexString(const uint8_t* buf, int64_t count);
// Two characters per byte; stops after `count` bytes or at a zero first character. Characters that
// are no digits are not rejected (first: acts as F; second: makes the byte FF). Answers the bytes
// written.
size_t HexStringToBuffer(std::wstring_view text, uint8_t* buf, size_t count);

TCryptResult DoSingleEncrypt(ItlCryptProvider& prov, const std::wstring& text, const std::wstring& password,
                             std::wstring& result);
TCryptResult DoSingleDecrypt(ItlCryptProvider& prov, const std::wstring& text, const std::wstring& password,
                             std::wstring& result);
TCryptResult DoDualEncrypt(const std::wstring& text, const std::wstring& key, std::wstring& result);
// The first half of DoDualDecrypt: on success the provider is left open for the caller.
TCryptResult DoDualDecrypt_Step1(const std::wstring& text, TCryptProvider& prov, std::wstring& key,
                                 std::wstring& data);
TCryptResult DoDualDecrypt(const std::wstring& text, const std::wstring& key, std::wstring& result);

// Decrypts a package block. `out` must hold `outLen` >= `inSize` bytes; `in` may equal `out` (in
// place). A smaller or empty output, an empty input or a missing buffer gives c_CryptInvalidArg and
// touches nothing.
TCryptResult DoSingleDecryptBinaryData(const std::wstring& password, const uint8_t* in, uint32_t inSize,
                                       uint8_t* out, uint32_t& outLen);
// The builder's counterpart: RC4 is its own inverse, so this is the same transformation in place.
TCryptResult DoSingleEncryptBinaryData(const std::wstring& password, uint8_t* data, uint32_t size);

}  // namespace ferry
