#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "package/crypt.h"
#include "package/crypt_portable.h"

using namespace ferry;

namespace {

std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

std::wstring Hex(const std::array<uint8_t, 16>& a) { return BufToHexString(a.data(), 16); }

// Runs a body with GetCSP answering the portable provider, restoring the build's default after.
struct PortableScope {
  PortableScope() { SetCryptProviderFactory(OpenPortableProvider); }
  ~PortableScope() { SetCryptProviderFactory({}); }
};

std::vector<uint8_t> CryptWith(ItlCryptProvider& prov, const std::wstring& password, std::vector<uint8_t> data) {
  std::unique_ptr<ItlCryptKey> key;
  EXPECT_EQ(GetCryptKeyByPassword(prov, password, key), c_CryptOk);
  uint32_t len = static_cast<uint32_t>(data.size());
  EXPECT_EQ(key->Crypt(true, data.data(), len, len), c_CryptOk);
  EXPECT_EQ(len, data.size());
  return data;
}

}  // namespace

TEST(Crypt, Md5KnownDigests) {
  struct Case {
    const char* text;
    const wchar_t* digest;
  } cases[] = {
      {"", L"D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", L"900150983CD24FB0D6963F7D28E17F72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       L"57EDF4A22BE3C955AC49DA2E2107B67A"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", L"8215EF0796A20BCAAAE116D3876C664A"},
  };
  for (const auto& c : cases) {
    auto b = Bytes(c.text);
    EXPECT_EQ(Hex(Md5(b.data(), b.size())), c.digest) << c.text;
  }
}

TEST(Crypt, Rc4KnownStream) {
  // The classic "Key"/"Plaintext" vector.
  auto key = Bytes("Key");
  auto data = Bytes("Plaintext");
  TRc4(key.data(), key.size()).Apply(data.data(), data.size());
  EXPECT_EQ(BufToHexString(data.data(), int64_t(data.size())), L"BBF316E8D940AF0AD3");
}

TEST(Crypt, PortableMatchesSystemProvider) {
  TCryptProvider system, portable;
  ASSERT_EQ(OpenSystemProvider(c_ProvRsaFull, c_BaseProviderName, system), c_CryptOk);
  ASSERT_EQ(OpenPortableProvider(c_ProvRsaFull, c_BaseProviderName, portable), c_CryptOk);
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 8));
  for (const wchar_t* password : {L"p", L"secret", L"Пароль with spaces and ü", L"{40912C48-ED16-46D1}"}) {
    auto a = CryptWith(*system, password, data);
    auto b = CryptWith(*portable, password, data);
    EXPECT_EQ(a, b) << "password " << password;
    EXPECT_NE(a, data);
  }
  // The base provider's key is 40 bits: the first five digest bytes and eleven zero bytes.
  std::vector<uint8_t> pw = {'k', 0, 'e', 0, 'y', 0};
  auto rc4Key = Rc4KeyFromMd5(Md5(pw.data(), pw.size()), 40);
  auto expected = data;
  TRc4(rc4Key.data(), rc4Key.size()).Apply(expected.data(), expected.size());
  EXPECT_EQ(CryptWith(*system, L"key", data), expected);
}

TEST(Crypt, HexText) {
  const uint8_t bytes[] = {0x00, 0xAB};
  EXPECT_EQ(BufToHexString(bytes, 2), L"00AB");
  EXPECT_EQ(BufToHexString(bytes, 0), L"");
  struct Case {
    std::wstring_view text;
    size_t count;
    std::vector<uint8_t> expected;
  } cases[] = {
      {L"00ab", 2, {0x00, 0xAB}},
      {L"00AB", 2, {0x00, 0xAB}},
      {L"00AB", 1, {0x00}},            // stops after the requested count
      {L"0AB", 2, {0x0A, 0xFF}},       // a missing second digit turns the byte into FF
      {L"x1", 1, {0xF1}},              // a non-digit first character acts as F
      {L"1x", 1, {0xFF}},              // a non-digit second character makes FF
      {std::wstring_view(L"12\0" L"34", 5), 2, {0x12}},  // stops at the terminating zero
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.count, 0xEE);
    size_t n = HexStringToBuffer(c.text, out.data(), c.count);
    out.resize(n);
    EXPECT_EQ(out, c.expected) << std::wstring(c.text);
  }
}

TEST(Crypt, SingleTextRoundTrip) {
  TCryptProvider prov;
  ASSERT_EQ(GetBaseCSP(prov), c_CryptOk);
  std::wstring enc, dec;
  for (const wchar_t* text : {L"a", L"The setup password: ÄÖÜ ß 日本", L"x\r\ny"}) {
    ASSERT_EQ(DoSingleEncrypt(*prov, text, L"pw", enc), c_CryptOk);
    EXPECT_EQ(enc.size() % 2, 0u);
    EXPECT_EQ(enc.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    ASSERT_EQ(DoSingleDecrypt(*prov, enc, L"pw", dec), c_CryptOk);
    EXPECT_EQ(dec, text);
  }
  // Bad input answers codes and clears the out text.
  dec = L"stale";
  EXPECT_EQ(DoSingleEncrypt(*prov, L"", L"pw", dec), c_CryptInvalidArg);
  EXPECT_EQ(dec, L"");
  EXPECT_EQ(DoSingleEncrypt(*prov, L"t", L"", dec), c_CryptInvalidArg);
  EXPECT_EQ(DoSingleDecrypt(*prov, L"ABC", L"pw", dec), c_CryptInvalidArg);
  EXPECT_EQ(DoSingleDecrypt(*prov, L"", L"pw", dec), c_CryptInvalidArg);
  // Damaged or foreign texts are malformed input, never an internal fault.
  ASSERT_EQ(DoSingleEncrypt(*prov, L"text", L"pw", enc), c_CryptOk);
  EXPECT_EQ(DoSingleDecrypt(*prov, enc, L"other", dec), c_CryptInvalidArg);
  EXPECT_EQ(dec, L"");
  EXPECT_EQ(DoSingleDecrypt(*prov, L"00112233445566778899", L"pw", dec), c_CryptInvalidArg);
}

TEST(Crypt, DualTextRoundTripAndForeignKey) {
  const std::wstring id = L"{0B5A7F3C-2D11-4E8A-9C35-7A1E2B3C4D5E}";
  std::wstring enc, dec;
  ASSERT_EQ(DoDualEncrypt(L"setup password", id, enc), c_CryptOk);
  EXPECT_EQ(DoDualDecrypt(enc, id, dec), c_CryptOk);
  EXPECT_EQ(dec, L"setup password");
  dec = L"stale";
  EXPECT_EQ(DoDualDecrypt(enc, L"{00000000-0000-0000-0000-000000000000}", dec), c_CryptFail);
  EXPECT_EQ(dec, L"");
  // The inner length field: 8 hexadecimal characters of a little-endian Int32.
  TCryptProvider prov;
  std::wstring key, data;
  ASSERT_EQ(DoDualDecrypt_Step1(enc, prov, key, data), c_CryptOk);
  EXPECT_TRUE(prov);
  EXPECT_EQ(key, id);
  // A text too short for the length field, or with a zero length.
  TCryptProvider base;
  ASSERT_EQ(GetBaseCSP(base), c_CryptOk);
  for (const wchar_t* inner : {L"A000", L"00000000ABCDEF"}) {
    std::wstring wrapped;
    ASSERT_EQ(DoSingleEncrypt(*base, inner, c_InternalPassword, wrapped), c_CryptOk);
    EXPECT_EQ(DoDualDecrypt(wrapped, id, dec), c_CryptInvalidArg) << inner;
  }
  // Texts written with the portable provider read back with the system's, and the other way.
  {
    PortableScope portable;
    ASSERT_EQ(DoDualEncrypt(L"cross", id, enc), c_CryptOk);
  }
  EXPECT_EQ(DoDualDecrypt(enc, id, dec), c_CryptOk);
  EXPECT_EQ(dec, L"cross");
}

TEST(Crypt, BinaryBlocks) {
  std::vector<uint8_t> plain(5000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i);
  auto block = plain;
  ASSERT_EQ(DoSingleEncryptBinaryData(L"secret", block.data(), uint32_t(block.size())), c_CryptOk);
  EXPECT_EQ(block.size(), plain.size());
  EXPECT_NE(block, plain);

  // Into a separate buffer of the same size.
  std::vector<uint8_t> out(block.size());
  uint32_t outLen = uint32_t(out.size());
  ASSERT_EQ(DoSingleDecryptBinaryData(L"secret", block.data(), uint32_t(block.size()), out.data(), outLen),
            c_CryptOk);
  EXPECT_EQ(outLen, plain.size());
  EXPECT_EQ(out, plain);

  // In place.
  auto inPlace = block;
  outLen = uint32_t(inPlace.size());
  ASSERT_EQ(DoSingleDecryptBinaryData(L"secret", inPlace.data(), outLen, inPlace.data(), outLen), c_CryptOk);
  EXPECT_EQ(inPlace, plain);

  // Fixed bytes: packages written anywhere, by any build, must keep opening.
  auto golden = Bytes("Ferry block");
  ASSERT_EQ(DoSingleEncryptBinaryData(L"pw", golden.data(), uint32_t(golden.size())), c_CryptOk);
  EXPECT_EQ(BufToHexString(golden.data(), int64_t(golden.size())), L"CC6A31FB405A7B12CD22D3");

  // A smaller output touches nothing.
  std::vector<uint8_t> small(10, 0x5A);
  outLen = 10;
  EXPECT_EQ(DoSingleDecryptBinaryData(L"secret", block.data(), uint32_t(block.size()), small.data(), outLen),
            c_CryptInvalidArg);
  EXPECT_EQ(small, std::vector<uint8_t>(10, 0x5A));
  outLen = 0;
  EXPECT_EQ(DoSingleDecryptBinaryData(L"secret", block.data(), 0, small.data(), outLen), c_CryptInvalidArg);
  outLen = 10;
  EXPECT_EQ(DoSingleDecryptBinaryData(L"", block.data(), 10, small.data(), outLen), c_CryptInvalidArg);
}

TEST(Crypt, InternalPasswordShape) {
  EXPECT_EQ(c_InternalPassword.size(), 41u);
  size_t punctuation = 0;
  for (wchar_t c : c_InternalPassword) {
    if (c >= L'a' && c <= L'z') continue;
    ++punctuation;
  }
  EXPECT_EQ(punctuation, 4u);
}
