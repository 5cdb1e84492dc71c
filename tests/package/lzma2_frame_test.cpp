#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Lzma2Frame, MixedDataRoundTrips) {
  // Stretches of random bytes between text: stored stretches and LZMA2 streams follow one another in
  // one frame, with runs too short to store among them.
  std::mt19937 rng(11);
  struct Case {
    const char* what;
    std::vector<size_t> stretches;  // alternately text and random
  } cases[] = {
      {"random first", {0, 200000, 150000, 40000, 30000, 5000}},
      {"text first, random last", {100000, 300000}},
      {"random stretches shorter than worth storing", {50000, 20000, 50000, 17000, 50000}},
      {"only random", {0, 500000}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data;
    for (size_t i = 0; i < c.stretches.size(); ++i) {
      std::vector<uint8_t> part = Sample(c.stretches[i], unsigned(i));
      if (i % 2) std::generate(part.begin(), part.end(), [&] { return uint8_t(rng()); });
      data.insert(data.end(), part.begin(), part.end());
    }
    for (bool store : {false, true}) {
      TFrameOptions options;
      options.StoreIncompressible = store;
      auto frame = CompressFrame(data.data(), data.size(), options);
      std::vector<uint8_t> out(data.size());
      ASSERT_EQ(Decode(frame, out), int64_t(data.size())) << c.what << " store " << store;
      EXPECT_EQ(out, data) << c.what;
      EXPECT_LE(frame.size(), data.size() + data.size() / 64 + 64) << c.what;
    }
  }
}

TEST(Lzma2Frame, BranchConverterIsFlaggedAndUndone) {
  // Code-like bytes: relative calls (E8 rel32) to a few targets between other instructions.
  std::vector<uint8_t> code;
  std::mt19937 rng(5);
  while (code.size() < 300000) {
    uint32_t target = 0x1000 + (rng() % 16) * 0x40;
    uint32_t rel = target - uint32_t(code.size() + 5);
    code.push_back(0xE8);
    for (int i = 0; i < 4; ++i) code.push_back(uint8_t(rel >> (8 * i)));
    for (int i = 0; i < 7; ++i) code.push_back(uint8_t(0x50 + rng() % 4));
  }
  TFrameOptions options;
  options.X86 = true;
  auto converted = CompressFrame(code.data(), code.size(), options);
  auto plain = CompressFrame(code.data(), code.size());
  EXPECT_TRUE(converted[0] & c_FrameX86Flag);
  EXPECT_FALSE(plain[0] & c_FrameX86Flag);
  EXPECT_LT(converted.size(), plain.size());
  std::vector<uint8_t> out(code.size());
  ASSERT_EQ(Decode(converted, out), int64_t(code.size()));
  EXPECT_EQ(out, code);
  // The flag decides how the bytes are read back: without it the calls come out converted.
  converted[0] &= uint8_t(~c_FrameX86Flag);
  EXPECT_LT(Decode(converted, out), 0);
}

TEST(Lzma2Frame, DictionaryFollowsTheData) {
  struct Case {
    uint64_t size, dict;
  } cases[] = {{0, 4096}, {4096, 4096}, {4097, 6144}, {16u << 20, 16u << 20}, {(16u << 20) + 1, 24u << 20}};
  for (const auto& c : cases) EXPECT_EQ(DictSizeFor(c.size), c.dict) << c.size;
  auto data = Sample(100000, 3);
  auto frame = CompressFrame(data.data(), data.size());
  EXPECT_EQ(frame[0] & c_FrameDictMask, 10);  // 128 KiB, the smallest that holds 100000 bytes
}

TEST(Lzma2Frame, RecognisesX86Images) {
  std::vector<uint8_t> text = Sample(5000, 1);
  EXPECT_FALSE(LooksLikeX86Code(text.data(), text.size()));
  for (uint16_t machine : {0x014C, 0x8664}) {
    std::vector<uint8_t> image = text;
    const uint8_t header[] = {'P', 'E', 0, 0, uint8_t(machine), uint8_t(machine >> 8)};
    std::copy(std::begin(header), std::end(header), image.begin() + 3000);
    EXPECT_TRUE(LooksLikeX86Code(image.data(), image.size())) << machine;
    EXPECT_FALSE(LooksLikeX86Code(image.data(), 3005)) << "header cut at the end";
  }
}
