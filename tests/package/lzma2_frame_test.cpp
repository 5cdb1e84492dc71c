#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "package/lzma2_frame.h"
#include "package/package_format.h"

using namespace ferry;

namespace {

std::vector<uint8_t> Sample(size_t size, unsigned seed) {
  // Text-like data: compressible, but not trivially.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t('a' + rng() % 8 + (i % 97 == 0 ? 20 : 0));
  return v;
}

int64_t Decode(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
  return DecompressFrame(out.data(), out.size(), frame.data(), frame.size());
}

}  // namespace

TEST(Lzma2Frame, RoundTrip) {
  for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(3 * 1024 * 1024 + 17)}) {
    auto data = Sample(size, unsigned(size));
    auto frame = CompressFrame(data.data(), data.size());
    ASSERT_GE(frame.size(), 6u);
    EXPECT_TRUE(frame[0] & c_FrameChecksumFlag);
    EXPECT_LE(frame[0] & c_FrameDictMask, c_FrameMaxDictCode);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(Decode(frame, out), int64_t(size));
    EXPECT_EQ(out, data);
  }
}

TEST(Lzma2Frame, DecodesHandMadeFrames) {
  // One uncompressed chunk (control 1: dictionary reset), the end marker, XXH32("abc") little-endian.
  std::vector<uint8_t> frame = {0x80 | 0x10, 0x01, 0x00, 0x02, 'a', 'b', 'c', 0x00, 0xFF, 0x53, 0xD1, 0x32};
  std::vector<uint8_t> out(3);
  ASSERT_EQ(Decode(frame, out), 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Without the checksum flag nothing follows the end marker.
  std::vector<uint8_t> plain = {0x10, 0x01, 0x00, 0x02, 'a', 'b', 'c', 0x00};
  EXPECT_EQ(Decode(plain, out), 3);
  // The largest dictionary code is accepted without allocating its 4 GiB.
  plain[0] = c_FrameMaxDictCode;
  EXPECT_EQ(Decode(plain, out), 3);
}

TEST(Lzma2Frame, DamagedFrames) {
  auto data = Sample(200000, 7);
  const auto good = CompressFrame(data.data(), data.size());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, size_t&)> damage;
    TFrameError error;
  } cases[] = {
      {"empty", [](auto& f, size_t&) { f.clear(); }, TFrameError::feEmpty},
      {"dictionary code 41", [](auto& f, size_t&) { f[0] = (f[0] & 0xC0) | 41; }, TFrameError::feProperties},
      {"truncated", [](auto& f, size_t&) { f.resize(f.size() / 2); }, TFrameError::feData},
      {"wrong checksum", [](auto& f, size_t&) { f.back() ^= 0x01; }, TFrameError::feChecksum},
      {"checksum flag cleared", [](auto& f, size_t&) { f[0] &= 0x7F; }, TFrameError::feTrailing},
      {"expects more output", [](auto&, size_t& n) { n += 1; }, TFrameError::feSize},
      {"expects less output", [](auto&, size_t& n) { n -= 1; }, TFrameError::feSize},
      {"trailing garbage", [](auto& f, size_t&) { f.insert(f.end() - 4, 0x55); }, TFrameError::feTrailing},
  };
  for (const auto& c : cases) {
    auto frame = good;
    size_t size = data.size();
    c.damage(frame, size);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(Decode(frame, out), int64_t(c.error)) << c.what;
  }
  // A flipped byte inside the chunk stream is caught by the decoder or by the checksum: never success.
  for (size_t pos = 1; pos < good.size(); pos += good.size() / 50 + 1) {
    auto frame = good;
    frame[pos] ^= 0x20;
    std::vector<uint8_t> out(data.size());
    EXPECT_LT(Decode(frame, out), 0) << "flipped byte at " << pos;
  }
}

TEST(Lzma2Frame, SizeBound) {
  // What the writer produces stays within the bound the reader enforces, even for the most
  // compressible data.
  std::vector<uint8_t> zeros(8 * 1024 * 1024);
  auto frame = CompressFrame(zeros.data(), zeros.size());
  EXPECT_LE(int64_t(zeros.size()), MaxUnpackedSize(int64_t(frame.size())));
}
