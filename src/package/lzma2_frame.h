#pragma once
// The compressed frame of a package block: one property byte, an LZMA2 chunk stream and an optional
// XXH32 checksum (layout in package_format.h).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferry {

// liblzma preset of the writer; the dictionary is sized to the block, not taken from the preset.
constexpr int c_DefaultCompressionLevel = 6;

struct TFrameOptions {
  int Level = c_DefaultCompressionLevel;
  // liblzma's extreme mode: a few per cent slower matches for a fraction of a per cent smaller output.
  bool Extreme = false;
  // Run the x86 branch converter before LZMA2 (machine code compresses better with absolute call
  // targets). The frame says so in its property byte.
  bool X86 = false;
  // Store stretches that do not compress (compressed media, archives, random bytes) as uncompressed
  // chunks without running the match finder over them.
  bool StoreIncompressible = true;
};

enum class TFrameError : int64_t {
  feEmpty = -1,          // no property byte
  feProperties = -2,     // dictionary code out of range
  feData = -3,           // the chunk stream is damaged or ends early
  feSize = -4,           // the frame decodes to another size than expected
  feChecksum = -5,       // the checksum does not match the data
  feTrailing = -6,       // bytes after the end marker (and checksum)
  feMemory = -7,         // the decoder could not get its memory
};

// Decodes a whole frame into `dest`, which must receive exactly `destSize` bytes. Answers the number
// of bytes produced (destSize) or a negative TFrameError.
int64_t DecompressFrame(uint8_t* dest, size_t destSize, const uint8_t* src, size_t srcSize);

// Encodes `size` bytes into a frame; the checksum flag is always set.
std::vector<uint8_t> CompressFrame(const uint8_t* data, size_t size, const TFrameOptions& options = {});

// True when the bytes look like machine code for x86 or x64 (a PE image header for one of them), where
// the branch converter pays off.
bool LooksLikeX86Code(const uint8_t* data, size_t size);

// The smallest LZMA2 dictionary size (2^n or 3 * 2^(n-1), at least 4 KiB) that holds `size` bytes.
uint32_t DictSizeFor(uint64_t size);

// XXH32 with seed 0, as the frame's checksum.
uint32_t FrameChecksum(const uint8_t* data, size_t size);

}  // namespace ferry
