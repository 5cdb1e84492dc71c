/*
 * Tests two parts of package support: the hash list kept as text and the SHA-256 of a stream, and
 * the option block that the builder finds by its marker inside a program image. The image test
 * builds a small image around one marker block and switches RequireSignature on and off, checking
 * that exactly one byte changes. It then checks three broken images: one with no block, one with
 * two blocks, and one cut short inside the block.
 */
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/stream.h"
#include "package/external_data.h"
#include "package/image_options.h"

using namespace ferry;

TEST(ExternalData, HashListReadsWhatTheBuilderWrites) {
  const std::wstring a(64, L'a'), b = L"0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";
  // Empty text, or text holding only a separator and spaces, gives an empty list rather than an
  // error.
  EXPECT_EQ(ParseHashList(L""), std::vector<std::wstring>{});
  EXPECT_EQ(ParseHashList(L" ; "), std::vector<std::wstring>{});
  // Entries are split on ';' with the spaces trimmed, a trailing ';' is allowed, and lowercase
  // digits come back uppercase.
  EXPECT_EQ(ParseHashList(a + L"; " + b + L";"),
            (std::vector<std::wstring>{std::wstring(64, L'A'), L"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}));
  EXPECT_EQ(ParseHashList(JoinHashList({a, b})).size(), 2u);
  // Each bad text must throw: 63 or 65 characters, a non-hex 'g' as the last character, or a comma
  // used as the separator.
  for (const std::wstring& bad : {std::wstring(63, L'a'), std::wstring(65, L'a'), std::wstring(63, L'a') + L"g",
                                  a + L"," + b})
    EXPECT_THROW(ParseHashList(bad), Error) << bad.size();
}

TEST(ExternalData, StreamHashCoversEveryByte) {
  ItlStreamPtr s = TtlStream::Create();
  s->WriteStrBuf("abc");
  s->SetPos(2);
  // This is the SHA-256 of "abc", so all three bytes are hashed even though the stream was left at
  // position 2.
  EXPECT_EQ(Sha256OfStream(*s), L"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // The hash leaves the stream at position 0, not at the position it had before.
  EXPECT_EQ(s->GetPos(), 0);
}

// The builder finds the option block by its marker in the program image and switches options there.
TEST(ImageOptions, WrittenIntoTheImageAndReadBack) {
  // The block is the marker followed by c_ImageOptionCount zero bytes, so every option starts off.
  std::string block = std::string(FERRY_IMAGE_OPTIONS_MARKER) + std::string(c_ImageOptionCount, '\0');
  std::string image = "MZ" + std::string(100, 'x') + block + std::string(50, 'y');
  EXPECT_FALSE(ReadImageOptions(image).RequireSignature);
  std::string before = image;
  WriteImageOptions(image, TImageOptions{true});
  EXPECT_TRUE(ReadImageOptions(image).RequireSignature);
  EXPECT_EQ(image.size(), before.size());
  size_t differing = 0;
  for (size_t i = 0; i < image.size(); ++i) differing += image[i] != before[i];
  EXPECT_EQ(differing, 1u);
  WriteImageOptions(image, TImageOptions{false});
  // Writing false again restores every original byte.
  EXPECT_EQ(image, before);

  // No block: nothing to switch off, and a requirement cannot be written.
  std::string old = "MZ" + std::string(100, 'x');
  WriteImageOptions(old, TImageOptions{false});
  EXPECT_EQ(old, "MZ" + std::string(100, 'x'));
  // With no marker, writing false changes nothing, but writing true throws.
  EXPECT_THROW(WriteImageOptions(old, TImageOptions{true}), Error);
  // Twice, or cut short: no image this builder can trust.
  std::string twice = image + block;
  EXPECT_THROW(WriteImageOptions(twice, TImageOptions{true}), Error);
  // The image ends c_ImageOptionsMarkerLength + 2 bytes into the block, and writing into it
  // throws, as with two blocks.
  std::string cut = "MZ" + block.substr(0, c_ImageOptionsMarkerLength + 2);
  EXPECT_THROW(WriteImageOptions(cut, TImageOptions{true}), Error);
}
