/*
 * Checks the SHA-256 hasher against known digests by feeding each input through repeated Update
 * calls of one piece size, then Final, and comparing the uppercase hex text.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/sha256.h"
#include "foundation/text.h"

using namespace ferry;

namespace {

// Feeds consecutive pieces of at most piece bytes, cutting the last to what remains, so 10 bytes
// with piece 4 go in as 4, 4 and 2; an empty input makes no Update call at all.
std::string HexOf(const std::string& bytes, size_t piece) {
  TSha256 hash;
  for (size_t at = 0; at < bytes.size(); at += piece) hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  return ToUtf8(DigestToHex(hash.Final()));
}

}  // namespace

// The standard's vectors, fed whole and in pieces that straddle the 64-byte blocks and the padding.
TEST(Sha256, KnownDigestsInAnyPieces) {
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  // Piece sizes 55, 63, 64 and 65 sit around the block size, and 1 << 20 is at least as large as
  // every input, so each text also goes in as a single call.
  for (const Case& c : cases)
    for (size_t piece : {size_t(1), size_t(55), size_t(63), size_t(64), size_t(65), size_t(1) << 20})
      EXPECT_EQ(HexOf(c.text, piece), c.digest) << c.text.size() << " bytes in pieces of " << piece;
}
