/*
 * Decodes a package block's frame with liblzma's raw LZMA2 decoder, optionally behind the x86
 * branch filter, after reading the dictionary code and flags from the property byte. The decoder
 * must fill the caller's buffer exactly and consume every body byte before the trailing XXH32
 * checksum, if flagged, is compared. DictSizeFor picks the smallest coded dictionary for a size,
 * and LooksLikeX86Code scans for a PE header that marks where the branch filter pays off.
 */
#include "package/lzma2_frame.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "foundation/errors.h"
#include "package/package_format.h"

namespace ferry {

namespace {

uint32_t DictSizeOfCode(uint8_t code) {
  if (code == c_FrameMaxDictCode) return 0xFFFFFFFFu;
  // Even codes give 2 << n and odd codes 3 << n, with n = code / 2 + 11: code 0 is 4096, code 1 is
  // 6144, code 2 is 8192.
  return (2u | (code & 1u)) << (code / 2 + 11);
}

struct StreamOwner {
  lzma_stream strm = LZMA_STREAM_INIT;
  ~StreamOwner() { lzma_end(&strm); }
};

}  // namespace

uint32_t DictSizeFor(uint64_t size) {
  // For 5000 bytes the loop passes code 0 (4096) and takes code 1 (6144); a size larger than every
  // code below the maximum gets the last of those.
  for (uint8_t code = 0; code < c_FrameMaxDictCode; ++code)
    if (DictSizeOfCode(code) >= size) return DictSizeOfCode(code);
  return DictSizeOfCode(c_FrameMaxDictCode - 1);
}

bool LooksLikeX86Code(const uint8_t* data, size_t size) {
  // "PE\0\0" followed by the machine field of an i386 (0x014C) or x64 (0x8664) image.
  static const uint8_t i386[] = {'P', 'E', 0, 0, 0x4C, 0x01};
  static const uint8_t amd64[] = {'P', 'E', 0, 0, 0x64, 0x86};
  const uint8_t* end = data + size;
  for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, 'P', size_t(end - p))));) {
    // Fewer than six bytes left cannot hold either pattern, and no later 'P' can either.
    if (size_t(end - p) < sizeof i386) break;
    if (!std::memcmp(p, i386, sizeof i386) || !std::memcmp(p, amd64, sizeof amd64)) return true;
    ++p;
  }
  return false;
}

uint32_t FrameChecksum(const uint8_t* data, size_t size) { return XXH32(data, size, 0); }

int64_t DecompressFrame(uint8_t* dest, size_t destSize, const uint8_t* src, size_t srcSize) {
  if (srcSize < 2) return int64_t(TFrameError::feEmpty);
  uint8_t prop = src[0];
  uint8_t code = prop & c_FrameDictMask;
  if (code > c_FrameMaxDictCode) return int64_t(TFrameError::feProperties);
  bool hasChecksum = (prop & c_FrameChecksumFlag) != 0;
  size_t bodySize = srcSize - 1;
  if (hasChecksum) {
    // A checksummed frame needs at least one body byte besides the checksum.
    if (bodySize < c_FrameChecksumSize + 1) return int64_t(TFrameError::feData);
    bodySize -= c_FrameChecksumSize;
  }

  lzma_options_lzma options{};
  // The preset fills the other LZMA fields; only the dictionary size is then taken from the frame.
  lzma_lzma_preset(&options, c_DefaultCompressionLevel);
  // Matches never reach before the first output byte, so a dictionary as large as the output decodes
  // the same; a damaged code cannot make the decoder allocate gigabytes.
  uint64_t needed = std::max<uint64_t>(destSize, LZMA_DICT_SIZE_MIN);
  options.dict_size = static_cast<uint32_t>(std::min<uint64_t>(DictSizeOfCode(code), needed));
  lzma_filter lzma2[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter x86[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  StreamOwner owner;
  lzma_stream& strm = owner.strm;
  lzma_ret ret = lzma_raw_decoder(&strm, (prop & c_FrameX86Flag) ? x86 : lzma2);
  if (ret == LZMA_MEM_ERROR) return int64_t(TFrameError::feMemory);
  if (ret != LZMA_OK) return int64_t(TFrameError::feProperties);
  strm.next_in = src + 1;
  strm.avail_in = bodySize;
  strm.next_out = dest;
  strm.avail_out = destSize;
  ret = lzma_code(&strm, LZMA_RUN);
  // The decoder stops at a full output without knowing whether the stream ends; one spare byte
  // shows whether more data or only the end marker remains.
  if (ret == LZMA_OK && strm.avail_out == 0) {
    // The output is full: only the end marker may follow.
    uint8_t extra;
    strm.next_out = &extra;
    strm.avail_out = 1;
    ret = lzma_code(&strm, LZMA_RUN);
    if (strm.avail_out == 0) return int64_t(TFrameError::feSize);
  }
  if (ret == LZMA_MEM_ERROR) return int64_t(TFrameError::feMemory);
  if (ret != LZMA_STREAM_END) return int64_t(TFrameError::feData);
  if (strm.total_out != destSize) return int64_t(TFrameError::feSize);
  // Body bytes left after the end marker mean the frame is longer than its stream.
  if (strm.avail_in != 0) return int64_t(TFrameError::feTrailing);
  if (hasChecksum) {
    const uint8_t* p = src + srcSize - c_FrameChecksumSize;
    // The checksum is stored little endian in the frame's last bytes.
    uint32_t stored = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (stored != FrameChecksum(dest, destSize)) return int64_t(TFrameError::feChecksum);
  }
  return static_cast<int64_t>(destSize);
}

}  // namespace ferry
