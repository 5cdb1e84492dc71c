/*
 * Protects a package's blocks with libsodium, on both sides. ReadProtection checks the flag and
 * the sealed header (fixed fields, cost range, keyless checksum) without deriving any key.
 * TPackageKey::Open then derives an Argon2id key through DeriveSealKey and tests it against the
 * header's key-check tag, and OpenBlock decrypts each block in place, binding it to its unpacked
 * size. TPackageSealer builds the same header in the order the checks need: random salt and nonce,
 * then key check, then the checksum over all of it. It then seals frames under the derived key,
 * while flag 1 keeps the password for the RC4 routine.
 */
#include "package/package_key.h"

#include <sodium.h>

#include <cstring>
#include <new>

#include "foundation/text.h"
#include "package/crypt.h"
#include "package/package_reader.h"

namespace ferry {

// The header layout is sized by these constants, so a mismatch with libsodium stops the build
// instead of misreading packages.
static_assert(c_SealSaltSize == crypto_pwhash_SALTBYTES);
static_assert(c_SealNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(c_SealTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(c_SealKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(c_SealMinOpsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(c_SealMinMemLimitKiB * 1024ull >= crypto_pwhash_argon2id_MEMLIMIT_MIN);
static_assert(c_SealChecksumSize >= crypto_generichash_BYTES_MIN);

namespace {

// Offsets into the whole header, flag at 0: salt 11..26, nonce 28..51, key check at 52, checksum
// at 68, 84 bytes in all.
constexpr size_t c_OpsAt = 2, c_MemAt = 6, c_SaltSizeAt = 10, c_SaltAt = 11, c_NonceSizeAt = 27, c_NonceAt = 28,
                 c_CheckAt = c_SealAuthenticatedSize, c_ChecksumAt = c_SealChecksummedSize;
static_assert(c_SaltAt + c_SealSaltSize == c_NonceSizeAt && c_NonceAt + c_SealNonceSize == c_CheckAt);

void InitSodium() {
  // Thread-safe and idempotent in libsodium itself.
  if (sodium_init() < 0) throw Error(L"Unable to start the cryptographic library.");
}

// Little-endian, as the diagram stores both cost fields; Get32 reads them back.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header as one array from the flag on, as the checksum and the key check see it.
using TWholeHeader = std::array<uint8_t, 1 + c_SealHeaderSize>;

TWholeHeader Whole(const TPackageProtection& p) {
  TWholeHeader h{};
  h[0] = p.Flag;
  std::memcpy(h.data() + 1, p.Header.data(), p.Header.size());
  return h;
}

// Covers bytes 0..67 (flag through key-check tag) with no key, so anyone can tell a damaged header
// from a wrong password.
void Checksum(const uint8_t* data, uint8_t* out) {
  crypto_generichash(out, c_SealChecksumSize, data, c_SealChecksummedSize, nullptr, 0);
}

// Eight little-endian bytes, used as associated data for each block and, in Random, as the draw
// counter.
std::array<uint8_t, 8> SizeBytes(int64_t unpacked) {
  std::array<uint8_t, 8> b{};
  for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(uint64_t(unpacked) >> (8 * i));
  return b;
}

[[noreturn]] void Damaged() { throw DamagedDataError(c_MsgFailedToUnpack); }

}  // namespace

PasswordError::PasswordError() : Error(c_MsgInvalidPassword) {}

// Reads the cost fields unchecked; ReadProtection holds them to the accepted range.
TKdfCost TPackageProtection::Cost() const {
  TWholeHeader h = Whole(*this);
  return {Get32(h.data() + c_OpsAt), Get32(h.data() + c_MemAt)};
}

TPackageProtection ReadProtection(ItlStream& self) {
  TPackageProtection p;
  if (self.RemainSize() < 1) Damaged();
  p.Flag = self.ReadByte();
  // Flags 0 and 1 have no header; Header stays zeroed.
  if (p.Flag == c_ProtectionNone || p.Flag == c_ProtectionRc4) return p;
  if (p.Flag != c_ProtectionSealed) Damaged();
  if (self.RemainSize() < int64_t(c_SealHeaderSize) || !self.ReadBuf(p.Header.data(), int64_t(p.Header.size())))
    Damaged();
  TWholeHeader h = Whole(p);
  TKdfCost cost = p.Cost();
  // Cheap field checks first: a header asking for 1048576 KiB, above c_SealMaxMemLimitKiB, is
  // refused here, before Argon2id could try to allocate it.
  if (h[1] != c_SealAlgorithm || h[c_SaltSizeAt] != c_SealSaltSize || h[c_NonceSizeAt] != c_SealNonceSize ||
      cost.OpsLimit < c_SealMinOpsLimit || cost.OpsLimit > c_SealMaxOpsLimit ||
      cost.MemLimitKiB < c_SealMinMemLimitKiB || cost.MemLimitKiB > c_SealMaxMemLimitKiB)
    Damaged();
  InitSodium();
  uint8_t sum[c_SealChecksumSize];
  Checksum(h.data(), sum);
  // Constant-time compare; a mismatch is damage whatever the password.
  if (sodium_memcmp(sum, h.data() + c_ChecksumAt, c_SealChecksumSize) != 0) Damaged();
  return p;
}

void DeriveSealKey(const TPackageProtection& protection, const std::wstring& password,
                   std::array<uint8_t, c_SealKeySize>& key) {
  InitSodium();
  TWholeHeader h = Whole(protection);
  TKdfCost cost = protection.Cost();
  // UTF-8, so that a builder whose wide characters are 32 bits derives what the setup derives.
  std::string secret = ToUtf8(password);
  // Salt comes from the header; the limit goes to bytes, so 65536 KiB asks for 67108864.
  int rc = crypto_pwhash(key.data(), key.size(), secret.data(), secret.size(), h.data() + c_SaltAt, cost.OpsLimit,
                         size_t(cost.MemLimitKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13);
  // The UTF-8 copy holds the password too, so it is wiped at once.
  sodium_memzero(secret.data(), secret.size());
  // Only memory can fail here, the parameters being checked: the setup cannot go on without it.
  if (rc != 0) throw Error(L"Not enough memory to check the password of the installation file.");
}

TPackageKey::~TPackageKey() {
  sodium_memzero(FKey.data(), FKey.size());
  // Wiped by bytes, not characters, since wchar_t is wider than one byte.
  if (!FPassword.empty()) sodium_memzero(FPassword.data(), FPassword.size() * sizeof(wchar_t));
}

std::shared_ptr<const TPackageKey> TPackageKey::Open(const TPackageProtection& protection,
                                                     const std::wstring& password) {
  FERRY_ASSERT(protection.Protected());
  // Refused before any derivation, so an empty password costs nothing.
  if (password.empty()) throw PasswordError();
  std::shared_ptr<TPackageKey> key(new TPackageKey());
  // The RC4 form has no key check: a wrong password shows only as damage when a block is decoded.
  if (!protection.Sealed()) {
    key->FPassword = password;
    return key;
  }
  key->FSealed = true;
  DeriveSealKey(protection, password, key->FKey);
  TWholeHeader h = Whole(protection);
  // The key check seals nothing; the library still wants buffers for the empty message.
  uint8_t none[1] = {};
  // Opening an empty message under bytes 0..51 as associated data succeeds only with the key that
  // sealed it; the checksum already vouched for the header, so failure means a wrong password.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(none, nullptr, none, 0, h.data() + c_CheckAt,
                                                          h.data(), c_SealAuthenticatedSize, h.data() + c_NonceAt,
                                                          key->FKey.data()) != 0)
    throw PasswordError();
  return key;
}

std::pair<uint8_t*, size_t> TPackageKey::OpenBlock(uint8_t* stored, size_t size, int64_t unpacked) const {
  if (!FSealed) {
    // The RC4 routine takes 32-bit lengths.
    if (size > UINT32_MAX) Damaged();
    uint32_t len = static_cast<uint32_t>(size);
    TCryptResult code = DoSingleDecryptBinaryData(FPassword, stored, len, stored, len);
    // RC4 never needs more room than its input, so the more-data answer cannot come back here.
    if (code != c_CryptOk) throw Error(Format(c_MsgFailedToDecrypt, {static_cast<long long>(int32_t(code))}));
    return {stored, size};
  }
  // A block too short for its nonce and tag was cut.
  if (size < c_SealBlockOverhead) Damaged();
  // Binding the size means a header whose U was altered fails the tag instead of decoding short.
  auto ad = SizeBytes(unpacked);
  uint8_t* cipher = stored + c_SealNonceSize;
  size_t length = size - c_SealBlockOverhead;
  // In place: libsodium allows the message to overlay the cipher text.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(cipher, nullptr, cipher, length, cipher + length,
                                                          ad.data(), ad.size(), stored, FKey.data()) != 0)
    Damaged();
  // The frame starts after the nonce inside the caller's buffer.
  return {cipher, length};
}

TPackageSealer::TPackageSealer(const std::wstring& password, TKdfCost cost, std::vector<uint8_t> seed)
    : FSeed(std::move(seed)) {
  FERRY_ASSERT(!password.empty() && (FSeed.empty() || FSeed.size() == randombytes_SEEDBYTES));
  FERRY_ASSERT(cost.OpsLimit >= c_SealMinOpsLimit && cost.OpsLimit <= c_SealMaxOpsLimit &&
               cost.MemLimitKiB >= c_SealMinMemLimitKiB && cost.MemLimitKiB <= c_SealMaxMemLimitKiB);
  InitSodium();
  TWholeHeader h{};
  h[0] = c_ProtectionSealed;
  h[1] = c_SealAlgorithm;
  Put32(h.data() + c_OpsAt, cost.OpsLimit);
  Put32(h.data() + c_MemAt, cost.MemLimitKiB);
  h[c_SaltSizeAt] = uint8_t(c_SealSaltSize);
  // Draw order matters with a seed: salt is draw 0, the key-check nonce draw 1, each block nonce
  // the next.
  Random(h.data() + c_SaltAt, c_SealSaltSize);
  h[c_NonceSizeAt] = uint8_t(c_SealNonceSize);
  Random(h.data() + c_NonceAt, c_SealNonceSize);
  TPackageProtection p;
  p.Flag = c_ProtectionSealed;
  std::memcpy(p.Header.data(), h.data() + 1, p.Header.size());
  std::shared_ptr<TPackageKey> key(new TPackageKey());
  key->FSealed = true;
  // Derived from the header just built, exactly as a reader will derive it.
  DeriveSealKey(p, password, key->FKey);
  uint8_t none[1] = {};
  // The tag must be in place before the checksum, which covers it.
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(none, h.data() + c_CheckAt, nullptr, none, 0, h.data(),
                                                      c_SealAuthenticatedSize, nullptr, h.data() + c_NonceAt,
                                                      key->FKey.data());
  // Last, since it covers every byte before it.
  Checksum(h.data(), h.data() + c_ChecksumAt);
  std::memcpy(FHeader.data(), h.data() + 1, FHeader.size());
  FKey = std::move(key);
}

TPackageSealer::~TPackageSealer() { sodium_memzero(FSeed.data(), FSeed.size()); }

void TPackageSealer::Random(uint8_t* out, size_t size) {
  if (FSeed.empty()) {
    randombytes_buf(out, size);
    return;
  }
  // Each draw its own stream: the seed keyed with the draw's number.
  std::array<uint8_t, randombytes_SEEDBYTES> drawSeed{};
  // The draw number, keyed by the seed, gives each draw its own seed, so the same seed and the
  // same order of calls repeat the same bytes.
  std::array<uint8_t, 8> n = SizeBytes(int64_t(FDrawn++));
  crypto_generichash(drawSeed.data(), drawSeed.size(), n.data(), n.size(), FSeed.data(), FSeed.size());
  randombytes_buf_deterministic(out, size, drawSeed.data());
}

std::vector<uint8_t> TPackageSealer::SealBlock(const std::vector<uint8_t>& frame, int64_t unpacked) {
  std::vector<uint8_t> sealed(frame.size() + c_SealBlockOverhead);
  // A fresh nonce per block; under one key none may repeat.
  Random(sealed.data(), c_SealNonceSize);
  auto ad = SizeBytes(unpacked);
  uint8_t* cipher = sealed.data() + c_SealNonceSize;
  // The tag goes right after the cipher text, where OpenBlock looks for it at cipher + length.
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(cipher, cipher + frame.size(), nullptr, frame.data(),
                                                      frame.size(), ad.data(), ad.size(), nullptr, sealed.data(),
                                                      FKey->FKey.data());
  return sealed;
}

}  // namespace ferry
