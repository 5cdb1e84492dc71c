// Sealed packages: round trips at the block boundary, a wrong password told apart from damage in every
// part of the package, headers that claim what no builder writes, and the RC4 form of earlier builders.
#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>
#include <string>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "package/package_key.h"
#include "package/package_reader.h"
#include "package_fixture.h"

using namespace ferry;
using namespace ferry::test;

namespace {

// Read sorts every attempt into one of these. A PasswordError becomes WrongPassword. An Error
// whose message is exactly c_MsgFailedToUnpack becomes Damaged, and any other Error becomes Other.
enum class Result { Opened, Damaged, WrongPassword, Other };

const char* Name(Result r) {
  switch (r) {
    case Result::Opened: return "opened";
    case Result::Damaged: return "damaged";
    case Result::WrongPassword: return "wrong password";
    default: return "other error";
  }
}

// script is filled only when the package opened, and message only when an Error was caught; result
// starts as Other.
struct Outcome {
  Result result = Result::Other;
  std::string script;
  std::wstring message;
};

// Reads the whole package as the setup does: block A, the protection, the key, block B, the script.
Outcome Read(const std::string& bytes, const std::wstring& password) {
  ItlStreamPtr f = StreamOf(bytes);
  Outcome o;
  try {
    // Leaves the stream on the 64-bit value just before block A, which is skipped on the next
    // line.
    FindPackage(*f);
    f->ReadInt64();
    ItlStreamPtr a = TtlStream::Create();
    // Block A is unpacked with no key, whether or not the package is sealed.
    UnPackBlock(*f, *a, nullptr);
    TPackageProtection protection = ReadProtection(*f);
    // TPackageKey::Open runs only for a protected package, so a plain one reads its blocks with a
    // null key. A PasswordError raised here ends in the WrongPassword branch below.
    auto key = protection.Protected() ? TPackageKey::Open(protection, password) : nullptr;
    f->ReadInt64();
    ItlStreamPtr b = TtlStream::Create();
    UnPackBlock(*f, *b, key.get());
    // The script's unpacked length. Blocks are unpacked until the script stream reaches it, so a
    // total of 0 reads no block at all.
    int64_t total = f->ReadInt64();
    ItlStreamPtr script = TtlStream::Create();
    while (script->Get_Size() < total) UnPackBlock(*f, *script, key.get());
    o.result = Result::Opened;
    o.script = ContentOf(script);
  } catch (const PasswordError&) {
    o.result = Result::WrongPassword;
  } catch (const Error& e) {
    // Only the exact unpack-failure message counts as damage; every other Error message is
    // reported as Other.
    o.result = e.Message() == c_MsgFailedToUnpack ? Result::Damaged : Result::Other;
    o.message = e.Message();
  }
  return o;
}

// The layout is copied out only when a pointer is given; the test then uses its offsets to find
// blocks and header fields.
std::string Bytes(const TTestPackage& p, TPackageLayout* layout = nullptr) {
  ItlStreamPtr s = TtlStream::Create();
  TPackageLayout l = WriteTestPackage(p, s);
  if (layout) *layout = l;
  return ContentOf(s);
}

// 2500 script bytes in blocks of 1000 make three script blocks (1000, 1000, 500), so
// ScriptBlocks[1] exists for the tests that need a middle block.
TTestPackage Sealed(const std::wstring& password = L"Open sesame") {
  TTestPackage p;
  p.Options.Password = password;
  p.Options.BlockSize = 1000;
  p.Script = ScriptBytes(2500);
  return p;
}

// Header offsets from the flag byte (the layout in package_format.h).
constexpr int64_t c_Algorithm = 1, c_Ops = 2, c_Mem = 6, c_SaltSize = 10, c_Salt = 11, c_NonceSize = 27,
                  c_Nonce = 28, c_Check = 52, c_Checksum = 68;

// Writes v little-endian at offset at, lowest byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::string& s, int64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[size_t(at + i)] = char(v >> (8 * i));
}

// Writes the checksum a builder would have written for the header as it now stands, so that only the
// reader's own limits can refuse it.
void Rechecksum(std::string& s, int64_t flag) {
  // The checksum covers the c_Checksum (68) bytes starting at the flag byte, the flag included,
  // and is stored right behind them.
  auto* header = reinterpret_cast<unsigned char*>(s.data() + flag);
  crypto_generichash(header + c_Checksum, c_SealChecksumSize, header, size_t(c_Checksum), nullptr, 0);
}

}  // namespace

// The sizes sit on both sides of each 1000-byte boundary. The expected block count is (size + 999)
// / 1000: 0 gives 0, 1000 gives 1, 1001 gives 2, and 2001 gives 3.
TEST(SealedPackage, RoundTripAroundTheBlockBoundary) {
  for (size_t size : {size_t(0), size_t(1), size_t(999), size_t(1000), size_t(1001), size_t(1999), size_t(2000),
                      size_t(2001)}) {
    for (const wchar_t* password : {L"Open sesame", L"P\u00e4ssw\u00f6rd \u2713 $(x)"}) {
      TTestPackage p = Sealed(password);
      p.Script = ScriptBytes(size);
      TPackageLayout l;
      std::string bytes = Bytes(p, &l);
      EXPECT_EQ(l.ScriptBlocks.size(), (size + 999) / 1000) << size;
      Outcome o = Read(bytes, password);
      EXPECT_EQ(o.result, Result::Opened) << size << ": " << Name(o.result);
      EXPECT_EQ(o.script, p.Script) << size;
      // Every sealed block carries its nonce and tag beside the frame.
      if (!l.ScriptBlocks.empty()) {
        ItlStreamPtr f = StreamOf(bytes);
        // Each block starts with its unpacked size; the 8 skipped bytes lead to its stored size.
        f->SetPos(l.ScriptBlocks[0] + 8);
        EXPECT_GE(f->ReadInt64(), int64_t(c_SealBlockOverhead) + 2) << size;
      }
    }
  }
}

// Each guess differs from the real password only slightly: letter case, a trailing space, a
// missing letter, empty, or one accented letter. Each must fail at the key check as a wrong
// password, never as damage.
TEST(SealedPackage, AWrongPasswordIsNeverTakenForDamage) {
  const std::string bytes = Bytes(Sealed(L"Open sesame"));
  for (const wchar_t* guess : {L"open sesame", L"Open sesame ", L"Open sesam", L"", L"\u00d6pen sesame"})
    EXPECT_EQ(Read(bytes, guess).result, Result::WrongPassword) << ToUtf8(guess);
  EXPECT_EQ(Read(bytes, L"Open sesame").result, Result::Opened);
}

TEST(SealedPackage, OneFlippedBitInEachPartIsDamage) {
  TPackageLayout l;
  const std::string good = Bytes(Sealed(), &l);
  ItlStreamPtr f = StreamOf(good);
  auto storedSize = [&](int64_t block) {
    f->SetPos(block + 8);
    return f->ReadInt64();
  };
  // pB and p1 are the stored sizes of block B and the second script block. Stored data starts 16
  // bytes into a block and ends with the tag, so block + 16 + p - 1 is its last byte. Within it,
  // the 24-byte nonce comes first, and the 16-byte tag starts at block + 16 + p - 16.
  const int64_t bB = l.BlockB, pB = storedSize(bB), s1 = l.ScriptBlocks[1], p1 = storedSize(s1);
  struct Part {
    const char* what;
    int64_t at;
  } parts[] = {
      {"protection flag", l.Flag},
      {"algorithm", l.Flag + c_Algorithm},
      {"passes", l.Flag + c_Ops},
      {"memory", l.Flag + c_Mem + 1},
      {"salt size", l.Flag + c_SaltSize},
      {"salt, first byte", l.Flag + c_Salt},
      {"salt, last byte", l.Flag + c_Salt + 15},
      {"nonce size", l.Flag + c_NonceSize},
      {"key-check nonce", l.Flag + c_Nonce + 3},
      {"key check", l.Flag + c_Check + 7},
      {"header checksum", l.Flag + c_Checksum + 15},
      {"block B's unpacked size", bB},
      {"block B's stored size", bB + 8},
      {"block B's nonce", bB + 16},
      {"block B's cipher text", bB + 16 + 24 + 3},
      {"block B's tag", bB + 16 + pB - 1},
      {"a script block's unpacked size", s1 + 1},
      {"a script block's nonce", s1 + 16 + 23},
      {"a script block's cipher text", s1 + 16 + p1 - 17},
      {"a script block's tag", s1 + 16 + p1 - 16},
  };
  // 20 parts times 8 bits gives 160 reads. Each must be Damaged, including flips in the header
  // that a key check alone would report as a wrong password.
  for (const Part& part : parts)
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = good;
      damaged[size_t(part.at)] = char(damaged[size_t(part.at)] ^ (1 << bit));
      Outcome o = Read(damaged, L"Open sesame");
      EXPECT_EQ(o.result, Result::Damaged) << part.what << ", bit " << bit << ": " << Name(o.result) << " "
                                           << ToUtf8(o.message);
    }
}

// Each case rewrites a header field and then recomputes the checksum, so the checksum cannot be
// the reason for refusal. ReadProtection alone must throw the unpack failure, and so must a full
// Read.
TEST(SealedPackage, HeadersClaimingWhatNoBuilderWritesAreRefusedBeforeTheKeyIsDerived) {
  TPackageLayout l;
  const std::string good = Bytes(Sealed(), &l);
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"memory in the terabytes", [&](std::string& s) { Put32(s, l.Flag + c_Mem, 0xFFFFFFFFu); }},
      {"memory above the limit", [&](std::string& s) { Put32(s, l.Flag + c_Mem, c_SealMaxMemLimitKiB + 1); }},
      {"no memory", [&](std::string& s) { Put32(s, l.Flag + c_Mem, 0); }},
      {"zero passes", [&](std::string& s) { Put32(s, l.Flag + c_Ops, 0); }},
      {"passes without end", [&](std::string& s) { Put32(s, l.Flag + c_Ops, 0xFFFFFFFFu); }},
      {"an unknown algorithm", [&](std::string& s) { s[size_t(l.Flag + c_Algorithm)] = 2; }},
      {"a salt of 15 bytes", [&](std::string& s) { s[size_t(l.Flag + c_SaltSize)] = 15; }},
      {"a salt of 17 bytes", [&](std::string& s) { s[size_t(l.Flag + c_SaltSize)] = 17; }},
      {"a nonce of 12 bytes", [&](std::string& s) { s[size_t(l.Flag + c_NonceSize)] = 12; }},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    c.change(damaged);
    Rechecksum(damaged, l.Flag);
    ItlStreamPtr f = StreamOf(damaged);
    f->SetPos(l.Flag);
    try {
      ReadProtection(*f);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), c_MsgFailedToUnpack) << c.what;
    }
    EXPECT_EQ(Read(damaged, L"Open sesame").result, Result::Damaged) << c.what;
  }
  // A header within the limits but with another checksum is refused the same way.
  std::string other = good;
  // Two passes lies within the limits, but the stored checksum no longer matches, so this is
  // damage.
  Put32(other, l.Flag + c_Ops, 2);
  EXPECT_EQ(Read(other, L"Open sesame").result, Result::Damaged);
  // The same change with its checksum is a header of another cost: the key no longer fits it.
  Rechecksum(other, l.Flag);
  // Now the header is consistent, but a key derived at the new cost fails the key check: a wrong
  // password, not damage.
  EXPECT_EQ(Read(other, L"Open sesame").result, Result::WrongPassword);
}

// The cases cut the file or rewrite block B's stored size. A stored size of 39 is one byte short
// of a 24-byte nonce plus a 16-byte tag, and pB - 16 drops the tag.
TEST(SealedPackage, CutPackagesAreDamage) {
  TPackageLayout l;
  const std::string good = Bytes(Sealed(), &l);
  ItlStreamPtr f = StreamOf(good);
  f->SetPos(l.BlockB + 8);
  const int64_t pB = f->ReadInt64();
  // Writes v little-endian over 8 bytes; a negative v is written in two's complement.
  auto patch64 = [](std::string& s, int64_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[size_t(at + i)] = char(uint64_t(v) >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"cut behind the flag", [&](std::string& s) { s.resize(size_t(l.Flag + 1)); }},
      {"cut inside the header", [&](std::string& s) { s.resize(size_t(l.Flag + 40)); }},
      {"cut inside block B's tag", [&](std::string& s) { s.resize(size_t(l.BlockB + 16 + pB - 5)); }},
      {"block B stored shorter than a nonce and a tag", [&](std::string& s) { patch64(s, l.BlockB + 8, 39); }},
      {"block B's tag cut off (stored size without it)", [&](std::string& s) { patch64(s, l.BlockB + 8, pB - 16); }},
      {"block B empty", [&](std::string& s) { patch64(s, l.BlockB + 8, 0); }},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    c.change(damaged);
    Outcome o = Read(damaged, L"Open sesame");
    EXPECT_EQ(o.result, Result::Damaged) << c.what << ": " << Name(o.result) << " " << ToUtf8(o.message);
  }
}

// The same seed gives identical bytes. Another seed gives another salt, and a cleared seed gives a
// fresh salt and fresh bytes on each build. All of these open with the password.
TEST(SealedPackage, SaltAndNoncesComeFromTheSeedOrTheRandomSource) {
  TTestPackage p = Sealed();
  p.Options.Seed = TestSeed(1);
  TPackageLayout l;
  const std::string seeded = Bytes(p, &l);
  EXPECT_EQ(Bytes(p), seeded);
  p.Options.Seed = TestSeed(2);
  const std::string otherSeed = Bytes(p);
  p.Options.Seed.clear();
  const std::string random1 = Bytes(p), random2 = Bytes(p);
  // The salt is c_SealSaltSize bytes at header offset c_Salt; the nonce lambda below takes the
  // c_SealNonceSize bytes at block + 16.
  auto salt = [&](const std::string& s) { return s.substr(size_t(l.Flag + c_Salt), c_SealSaltSize); };
  EXPECT_NE(salt(seeded), salt(otherSeed));
  EXPECT_NE(salt(random1), salt(random2));
  EXPECT_NE(random1, random2);
  // The nonces differ from block to block.
  auto nonce = [&](const std::string& s, int64_t block) { return s.substr(size_t(block + 16), c_SealNonceSize); };
  EXPECT_NE(nonce(seeded, l.ScriptBlocks[0]), nonce(seeded, l.ScriptBlocks[1]));
  EXPECT_NE(nonce(seeded, l.BlockB), nonce(seeded, l.ScriptBlocks[0]));
  for (const std::string* s : {&seeded, &otherSeed, &random1})
    EXPECT_EQ(Read(*s, L"Open sesame").result, Result::Opened);
}

// A cost of 2 passes and 64 KiB is read back from the header exactly, and Sealed() tells this form
// apart from the RC4 one.
TEST(SealedPackage, TheCostOfAGuessIsStoredInThePackage) {
  TTestPackage p = Sealed();
  p.Options.Cost = {2, 64};
  TPackageLayout l;
  std::string bytes = Bytes(p, &l);
  ItlStreamPtr f = StreamOf(bytes);
  f->SetPos(l.Flag);
  TPackageProtection protection = ReadProtection(*f);
  EXPECT_TRUE(protection.Sealed());
  EXPECT_EQ(protection.Cost().OpsLimit, 2u);
  EXPECT_EQ(protection.Cost().MemLimitKiB, 64u);
  EXPECT_EQ(Read(bytes, L"Open sesame").result, Result::Opened);
}

TEST(SealedPackage, TheRc4FormOfEarlierBuildersStaysReadable) {
  TTestPackage p = Sealed();
  p.Options.LegacyRc4 = true;
  TPackageLayout l;
  std::string bytes = Bytes(p, &l);
  // The flag byte alone marks the RC4 form.
  EXPECT_EQ(bytes[size_t(l.Flag)], char(c_ProtectionRc4));
  Outcome o = Read(bytes, L"Open sesame");
  EXPECT_EQ(o.result, Result::Opened);
  EXPECT_EQ(o.script, p.Script);
  // RC4 decrypts under any password: a wrong one shows only as a block that does not decode.
  EXPECT_EQ(Read(bytes, L"wrong").result, Result::Damaged);
  // A flag no builder writes is damage, not a kind of protection.
  bytes[size_t(l.Flag)] = 3;
  EXPECT_EQ(Read(bytes, L"Open sesame").result, Result::Damaged);
}
