#include "package/lzma2_frame.h"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "foundation/errors.h"
#include "package/package_format.h"

namespace ferry {

namespace {

uint32_t DictSizeOfCode(uint8_t code) {
  if (code == c_FrameMaxDictCode) return 0xFFFFFFFFu;
  return (2u | (code & 1u)) << (code / 2 + 11);
}

struct StreamOwner {
  lzma_stream strm = LZMA_STREAM_INIT;
  ~StreamOwner() { lzma_end(&strm); }
};

}  // namespace

uint32_t FrameChecksum(const uint8_t* data, size_t size) { return XXH32(data, size, 0); }

int64_t DecompressFrame(uint8_t* dest, size_t destSize, const uint8_t* src, size_t srcSize) {
  if (srcSize < 2) return int64_t(TFrameError::feEmpty);
  uint8_t prop = src[0];
  uint8_t code = prop & c_FrameDictMask;
  if (code > c_FrameMaxDictCode) return int64_t(TFrameError::feProperties);
  bool hasChecksum = (prop & c_FrameChecksumFlag) != 0;
  size_t bodySize = srcSize - 1;
  if (hasChecksum) {
    if (bodySize < c_FrameChecksumSize + 1) return int64_t(TFrameError::feData);
    bodySize -= c_FrameChecksumSize;
  }

  lzma_options_lzma options{};
  lzma_lzma_preset(&options, c_DefaultCompressionLevel);
  // Matches never reach before the first output byte, so a dictionary as large as the output decodes
  // the same; a damaged code cannot make the decoder allocate gigabytes.
  uint64_t needed = std::max<uint64_t>(destSize, LZMA_DICT_SIZE_MIN);
  options.dict_size = static_cast<uint32_t>(std::min<uint64_t>(DictSizeOfCode(code), needed));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  StreamOwner owner;
  lzma_stream& strm = owner.strm;
  lzma_ret ret = lzma_raw_decoder(&strm, filters);
  if (ret == LZMA_MEM_ERROR) return int64_t(TFrameError::feMemory);
  if (ret != LZMA_OK) return int64_t(TFrameError::feProperties);
  strm.next_in = src + 1;
  strm.avail_in = bodySize;
  strm.next_out = dest;
  strm.avail_out = destSize;
  ret = lzma_code(&strm, LZMA_RUN);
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
  if (strm.avail_in != 0) return int64_t(TFrameError::feTrailing);
  if (hasChecksum) {
    const uint8_t* p = src + srcSize - c_FrameChecksumSize;
    uint32_t stored = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (stored != FrameChecksum(dest, destSize)) return int64_t(TFrameError::feChecksum);
  }
  return static_cast<int64_t>(destSize);
}

std::vector<uint8_t> CompressFrame(const uint8_t* data, size_t size, int level) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, static_cast<uint32_t>(std::clamp(level, 0, 9)))) FERRY_ASSERT(false);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t prop = 0;
  if (lzma_properties_encode(filters, &prop) != LZMA_OK) FERRY_ASSERT(false);

  StreamOwner owner;
  lzma_stream& strm = owner.strm;
  lzma_ret ret = lzma_raw_encoder(&strm, filters);
  if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
  FERRY_ASSERT(ret == LZMA_OK);

  std::vector<uint8_t> out;
  // A worst-case guess that rarely needs growing: incompressible data grows by the chunk headers.
  out.reserve(size + size / 64 + 64);
  out.push_back(prop | c_FrameChecksumFlag);
  strm.next_in = data;
  strm.avail_in = size;
  for (;;) {
    size_t used = out.size();
    out.resize(used + std::max<size_t>(size / 8, 1 << 16));
    strm.next_out = out.data() + used;
    strm.avail_out = out.size() - used;
    ret = lzma_code(&strm, LZMA_FINISH);
    out.resize(out.size() - strm.avail_out);
    if (ret == LZMA_STREAM_END) break;
    if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
    FERRY_ASSERT(ret == LZMA_OK);
  }
  uint32_t sum = FrameChecksum(data, size);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(sum >> (8 * i)));
  return out;
}

}  // namespace ferry
