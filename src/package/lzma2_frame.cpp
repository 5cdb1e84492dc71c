#include "package/lzma2_frame.h"

#include <lzma.h>

#include <algorithm>
#include <cmath>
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
  return (2u | (code & 1u)) << (code / 2 + 11);
}

struct StreamOwner {
  lzma_stream strm = LZMA_STREAM_INIT;
  ~StreamOwner() { lzma_end(&strm); }
};

// Incompressible stretches are found by the byte entropy of fixed windows: cheap (one pass, no
// matching), and compressed or random data sits at 8 bits per byte where text and code stay far below.
constexpr size_t c_ProbeWindow = 16 * 1024;
constexpr double c_IncompressibleBits = 7.9;
// A stored stretch ends the LZMA2 stream before it, and the stream after it starts with an empty
// dictionary: shorter stretches are left to the encoder.
constexpr size_t c_MinStoredRun = 32 * 1024;
constexpr size_t c_UncompressedChunk = 64 * 1024;
constexpr uint8_t c_ChunkUncompressedReset = 0x01;
constexpr uint8_t c_ChunkUncompressed = 0x02;

bool Incompressible(const uint8_t* p, size_t n) {
  if (n < 4096) return false;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[p[i]];
  double sum = 0;
  for (uint32_t c : counts)
    if (c) sum += c * std::log2(double(c));
  return std::log2(double(n)) - sum / double(n) > c_IncompressibleBits;
}

struct TSegment {
  size_t Offset, Size;
  bool Stored;
};

std::vector<TSegment> Segments(const uint8_t* data, size_t size, bool probe) {
  std::vector<TSegment> segments;
  auto add = [&](size_t offset, size_t n, bool stored) {
    if (!segments.empty() && segments.back().Stored == stored)
      segments.back().Size += n;
    else
      segments.push_back({offset, n, stored});
  };
  if (!probe) {
    add(0, size, false);
    return segments;
  }
  for (size_t offset = 0; offset < size;) {
    size_t n = std::min(c_ProbeWindow, size - offset);
    add(offset, n, Incompressible(data + offset, n));
    offset += n;
  }
  // Short stored runs go back to the encoder, merging with their neighbours.
  std::vector<TSegment> merged;
  for (const TSegment& s : segments) {
    bool stored = s.Stored && s.Size >= c_MinStoredRun;
    if (!merged.empty() && merged.back().Stored == stored)
      merged.back().Size += s.Size;
    else
      merged.push_back({s.Offset, s.Size, stored});
  }
  return merged;
}

void AppendStored(std::vector<uint8_t>& out, const uint8_t* data, size_t size, bool& dictionaryReady) {
  for (size_t done = 0; done < size;) {
    size_t n = std::min(c_UncompressedChunk, size - done);
    out.push_back(dictionaryReady ? c_ChunkUncompressed : c_ChunkUncompressedReset);
    out.push_back(uint8_t((n - 1) >> 8));
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), data + done, data + done + n);
    done += n;
    dictionaryReady = true;
  }
}

// One LZMA2 stream over `size` bytes appended to `out`, without its end marker. Every such stream
// begins with a dictionary reset, so streams and stored chunks can follow one another in a frame.
void AppendEncoded(lzma_stream& strm, lzma_filter* filters, std::vector<uint8_t>& out, const uint8_t* data,
                   size_t size) {
  lzma_ret ret = lzma_raw_encoder(&strm, filters);
  if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
  FERRY_ASSERT(ret == LZMA_OK);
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
  FERRY_ASSERT(!out.empty() && out.back() == c_Lzma2EndMarker);
  out.pop_back();
}

}  // namespace

uint32_t DictSizeFor(uint64_t size) {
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
    if (bodySize < c_FrameChecksumSize + 1) return int64_t(TFrameError::feData);
    bodySize -= c_FrameChecksumSize;
  }

  lzma_options_lzma options{};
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

std::vector<uint8_t> CompressFrame(const uint8_t* data, size_t size, const TFrameOptions& frame) {
  lzma_options_lzma options{};
  uint32_t preset = static_cast<uint32_t>(std::clamp(frame.Level, 0, 9)) | (frame.Extreme ? LZMA_PRESET_EXTREME : 0);
  if (lzma_lzma_preset(&options, preset)) FERRY_ASSERT(false);
  // Matches reach back at most to the start of the block: a dictionary as large as the block finds
  // all of them, and a larger one would only cost the decoder memory.
  options.dict_size = DictSizeFor(size);
  lzma_filter lzma2[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter x86[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t prop = 0;
  if (lzma_properties_encode(lzma2, &prop) != LZMA_OK) FERRY_ASSERT(false);

  std::vector<uint8_t> out;
  // A worst-case guess that rarely needs growing: incompressible data grows by the chunk headers.
  out.reserve(size + size / 64 + 64);
  out.push_back(uint8_t(prop | c_FrameChecksumFlag | (frame.X86 ? c_FrameX86Flag : 0)));
  StreamOwner owner;
  bool dictionaryReady = false;
  // The branch converter runs over the whole block in one pass, so its frames are one stream.
  for (const TSegment& s : Segments(data, size, frame.StoreIncompressible && !frame.X86)) {
    if (s.Stored) {
      AppendStored(out, data + s.Offset, s.Size, dictionaryReady);
    } else {
      options.dict_size = DictSizeFor(s.Size);
      AppendEncoded(owner.strm, frame.X86 ? x86 : lzma2, out, data + s.Offset, s.Size);
      dictionaryReady = true;
    }
  }
  if (size == 0) AppendEncoded(owner.strm, lzma2, out, data, 0);
  out.push_back(c_Lzma2EndMarker);
  uint32_t sum = FrameChecksum(data, size);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(sum >> (8 * i)));
  return out;
}

}  // namespace ferry
