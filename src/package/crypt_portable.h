#pragma once
// MD5 and RC4 as the system's base cryptographic provider computes them, for platforms without it
// and for the builder.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ferry {

std::array<uint8_t, 16> Md5(const uint8_t* data, size_t size);

class TRc4 {
 public:
  TRc4(const uint8_t* key, size_t size);
  void Apply(uint8_t* data, size_t size);

 private:
  std::array<uint8_t, 256> FS{};
  uint8_t FI = 0, FJ = 0;
};

// The RC4 key that CryptDeriveKey makes from an MD5 hash with no flags: the base provider's 40-bit
// default takes the first 5 digest bytes and pads them with 11 zero bytes of salt to 16; the
// enhanced provider's 128-bit default takes the whole digest.
std::array<uint8_t, 16> Rc4KeyFromMd5(const std::array<uint8_t, 16>& digest, unsigned keyBits);

}  // namespace ferry
