// Package blocks: decode throughput of UnPack on one 100 MiB script block next to liblzma's own raw
// LZMA2 decoder on the same frame, and the writer's encode throughput and ratio at its default level.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "package/lzma2_frame.h"
#include "package/package_format.h"
#include "package/package_reader.h"
#ifdef _WIN32
#include "platform/file_system.h"
#endif
#include "bench_clock.h"

using namespace ferry;
using ferry::bench::Clock;
using ferry::bench::Seconds;

namespace {

// Rates are in decimal megabytes (bytes / 1e6) and the amount in binary MiB, so 104857600 bytes in
// 1 s prints 104.9 MB/s beside 100 MiB.
void Report(const char* what, double bytes, double seconds) {
  std::printf("%-52s %8.1f MB/s  (%.0f MiB of unpacked data in %.3f s)\n", what, bytes / 1e6 / seconds,
              bytes / 1048576.0, seconds);
}

// Installer-like content: runs of words, some numbers and some noise, compressing about 3:1 to 5:1.
std::vector<uint8_t> SampleData(size_t size) {
  static const char* words[] = {"setup",  "file",     "registry", "value", "service", "\\Program Files\\", "Demo",
                                "<xml>",  "</xml>",   "version",  "=",     "\r\n",    "shortcut",          "0x",
                                "config", "assembly", "{",        "}",     "product", "component"};
  // A fixed seed gives the same bytes on every run, so sizes and ratios can be compared between
  // runs.
  std::mt19937 rng(20261213);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    unsigned r = rng();
    // One draw in sixteen starts a run of up to 24 random bytes; the others append a word, chosen
    // by the same draw, and a space.
    if (r % 16 == 0) {
      // Every append checks the size, so the result is exactly size bytes and the last word or run
      // may be cut short.
      for (int i = 0; i < 24 && out.size() < size; ++i) out.push_back(uint8_t(rng()));
    } else {
      const char* w = words[r % (sizeof words / sizeof *words)];
      for (const char* p = w; *p && out.size() < size; ++p) out.push_back(uint8_t(*p));
      if (out.size() < size) out.push_back(uint8_t(' '));
    }
  }
  return out;
}

// The same frame through liblzma alone: LZMA2 chunks into a buffer of the known size.
bool RawDecode(const std::vector<uint8_t>& frame, uint8_t* out, size_t size) {
  // The decoder takes its LZMA2 options from the same preset level the writer uses by default.
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, c_DefaultCompressionLevel);
  // The dictionary is capped at the output size, but never below liblzma's minimum; a preset
  // asking for 64 MiB on a 16 MiB block decodes with 16 MiB.
  options.dict_size = std::min<uint32_t>(options.dict_size, uint32_t(std::max<size_t>(size, LZMA_DICT_SIZE_MIN)));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
  // The frame's first byte and its trailing checksum are left out, so liblzma is given only the
  // LZMA2 chunks between them.
  strm.next_in = frame.data() + 1;
  strm.avail_in = frame.size() - 1 - c_FrameChecksumSize;
  strm.next_out = out;
  strm.avail_out = size;
  // All the input and the whole output buffer are handed over, so one LZMA_RUN call decodes
  // everything; success needs exactly size bytes out.
  lzma_ret ret = lzma_code(&strm, LZMA_RUN);
  bool ok = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.total_out == size;
  lzma_end(&strm);
  return ok;
}

}  // namespace

int main() {
#ifdef _WIN32
  platform::InstallFileSystem();
#endif
  // Every measurement in this program works on one block of CompressBlockSize bytes.
  const size_t size = size_t(CompressBlockSize);
  std::vector<uint8_t> data = SampleData(size);

  auto t = Clock::now();
  const std::vector<uint8_t> frame = CompressFrame(data.data(), data.size());
  double encode = Seconds(t);
  Report("writer: CompressFrame, default level", double(size), encode);
  std::printf("%-52s %8.3f      (%zu -> %zu bytes, %.2f:1)\n", "writer: stored/unpacked", double(frame.size()) / size,
              size, frame.size(), double(size) / frame.size());

  // The trade-off around the default, on a slice of the same data.
  const size_t slice = 8u << 20;
  // Each level compresses the first 8 MiB, so the figures compare with each other but not with the
  // full-block line above.
  for (int level : {1, 3, 5, 6, 9}) {
    t = Clock::now();
    std::vector<uint8_t> f = CompressFrame(data.data(), slice, TFrameOptions{level});
    double s = Seconds(t);
    std::printf("writer: level %d on 8 MiB                                %8.1f MB/s  %.2f:1\n", level,
                slice / 1e6 / s, double(slice) / f.size());
  }
  // The source bytes are released before the decode rounds, so they are not held beside the
  // decoded copies.
  data = {};

  // One block as it stands in the package file.
  ItlStreamPtr file = TtlStream::Create();
  // The block as it stands in the package: unpacked size, frame size, then the frame, which is the
  // order UnPackBlock reads back.
  file->WriteInt64(int64_t(size));
  file->WriteInt64(int64_t(frame.size()));
  file->WriteBuf(frame.data(), int64_t(frame.size()));

  std::unique_ptr<uint8_t[]> raw(new uint8_t[size]);
  double best = 1e9;
  double bestRaw = 1e9;
  // The faster of two rounds is kept for each decoder, so a slow first pass does not set the
  // figure.
  for (int round = 0; round < 2; ++round) {
    file->SetPos(0);
    ItlStreamPtr dest = TtlStream::Create();
    t = Clock::now();
    UnPackBlock(*file, *dest, nullptr);
    best = std::min(best, Seconds(t));
    // The decoded stream is dropped before the raw decode, so both decoders run with the same
    // memory free.
    dest.reset();

    t = Clock::now();
    if (!RawDecode(frame, raw.get(), size)) {
      std::printf("raw decoder failed\n");
      return 1;
    }
    bestRaw = std::min(bestRaw, Seconds(t));
  }
  Report("UnPack: one 100 MiB block (read, decode, XXH32, append)", double(size), best);
  Report("liblzma raw LZMA2 decoder, same frame", double(size), bestRaw);
  // Raw time over UnPack time: 0.5 s raw against 0.6 s for UnPack prints 0.83, and above 1 means
  // UnPack is faster.
  std::printf("%-52s %8.2f\n", "UnPack / raw decoder throughput ratio", bestRaw / best);
  return 0;
}
