#pragma once
// The protection of a package's blocks after block A: what follows the protection flag, the key a
// password opens, and the sealing and opening of single blocks. Layout in package_format.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/stream.h"
#include "package/package_format.h"

namespace ferry {

// The password does not open the package: its key check failed on an intact header. Damage is never
// reported this way, so a caller may ask for the password again.
class PasswordError : public Error {
 public:
  PasswordError();
};

// The cost of one password guess as a sealed package stores it.
struct TKdfCost {
  uint32_t OpsLimit = c_SealOpsLimit;
  uint32_t MemLimitKiB = c_SealMemLimitKiB;
};

// What the protection flag and the sealed header say, read and checked before any key is derived.
struct TPackageProtection {
  uint8_t Flag = c_ProtectionNone;
  std::array<uint8_t, c_SealHeaderSize> Header{};  // as stored behind the flag, sealed packages only
  bool Protected() const { return Flag != c_ProtectionNone; }
  bool Sealed() const { return Flag == c_ProtectionSealed; }
  TKdfCost Cost() const;
};

// Reads the flag and, for a sealed package, its header at the stream's position. A flag of no known
// kind, a header cut short, a salt or nonce of another size, limits no builder writes or a header
// checksum that does not match raise the block-failure message, before anything is allocated.
TPackageProtection ReadProtection(ItlStream& self);

// The key of a protected package's blocks. Holds the derived key (sealed) or the password (the RC4 form
// of earlier builders) and wipes it when released.
class TPackageKey {
 public:
  ~TPackageKey();
  TPackageKey(const TPackageKey&) = delete;
  TPackageKey& operator=(const TPackageKey&) = delete;

  // Derives the key from the password (one guess at the header's cost) and checks it against the key
  // check value: PasswordError when it differs. An empty password is a wrong one.
  static std::shared_ptr<const TPackageKey> Open(const TPackageProtection& protection, const std::wstring& password);

  bool Sealed() const { return FSealed; }
  // Opens the stored bytes of a block in place and answers where its frame lies in them and its size.
  // The block's unpacked size is bound to it: any change of the bytes or of that size raises the
  // block-failure message. An RC4 block decrypts whatever its bytes (damage shows when it is decoded).
  std::pair<uint8_t*, size_t> OpenBlock(uint8_t* stored, size_t size, int64_t unpacked) const;

 private:
  TPackageKey() = default;
  friend class TPackageSealer;
  bool FSealed = false;
  std::array<uint8_t, c_SealKeySize> FKey{};
  std::wstring FPassword;
};

// The writer's side: a new header (fresh salt, the given cost) and the sealing of blocks under the key
// derived from the password.
class TPackageSealer {
 public:
  // `seed`: 32 bytes from which salt and nonces are drawn instead of the system's random source, so
  // that two builders can be shown to write the same bytes; empty in every real build.
  TPackageSealer(const std::wstring& password, TKdfCost cost, std::vector<uint8_t> seed);
  ~TPackageSealer();
  TPackageSealer(const TPackageSealer&) = delete;
  TPackageSealer& operator=(const TPackageSealer&) = delete;

  // The bytes that follow the flag c_ProtectionSealed.
  const std::array<uint8_t, c_SealHeaderSize>& Header() const { return FHeader; }
  // Nonce, cipher text of the frame, tag.
  std::vector<uint8_t> SealBlock(const std::vector<uint8_t>& frame, int64_t unpacked);

 private:
  void Random(uint8_t* out, size_t size);

  std::vector<uint8_t> FSeed;
  uint64_t FDrawn = 0;
  std::array<uint8_t, c_SealHeaderSize> FHeader{};
  std::shared_ptr<const TPackageKey> FKey;
};

// One password guess against a header, for the benchmark: the derivation alone.
void DeriveSealKey(const TPackageProtection& protection, const std::wstring& password,
                   std::array<uint8_t, c_SealKeySize>& key);

}  // namespace ferry
