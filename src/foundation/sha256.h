#pragma once
// SHA-256 of data fed in pieces: the setup vouches for an outside package file by its hash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferry {

class TSha256 {
 public:
  void Update(const void* data, size_t size);
  // The digest; the object is spent afterwards.
  std::array<uint8_t, 32> Final();

 private:
  void Compress(const uint8_t* block);
  std::array<uint32_t, 8> FState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t FBlock[64] = {};
  size_t FFill = 0;
  uint64_t FLength = 0;
};

// 64 upper-case hex digits.
std::wstring DigestToHex(const std::array<uint8_t, 32>& digest);

}  // namespace ferry
