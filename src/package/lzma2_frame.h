#pragma once
// The compressed frame of a package block: one property byte, an LZMA2 chunk stream and an optional
// XXH32 checksum (layout in package_format.h).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferry {

// liblzma preset of the writer: the decoder needs only the dictionary of this level (8 MiB).
constexpr int c_DefaultCompressionLevel = 6;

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
std::vector<uint8_t> CompressFrame(const uint8_t* data, size_t size, int level = c_DefaultCompressionLevel);

// XXH32 with seed 0, as the frame's checksum.
uint32_t FrameChecksum(const uint8_t* data, size_t size);

}  // namespace ferry
