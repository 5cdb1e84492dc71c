// The writer's half of the frame codec. It lives apart from the decoder because liblzma's encoders
// (match finders, price tables) come into a program with it, and the setup program only decodes.
#include "package/lzma2_frame.h"

#include <lzma.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/errors.h"
#include "package/package_format.h"

namespace ferry {

namespace {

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
