/*
 * Derives RC4 keys from passwords on a provider chosen by a replaceable factory and applies them
 * to short texts and package blocks. A text becomes a 4-byte little-endian count of its UTF-16LE
 * bytes followed by those bytes; that is zlib-compressed, encrypted in place and written as
 * upper-case hex. Decryption reverses each step and bounds the inflated size. Dual encryption
 * nests three such texts so the stored key can be compared before the data is opened. The dual and
 * binary operations open the base provider and release it before returning, except
 * DoDualDecrypt_Step1 on success.
 */
#include "package/crypt.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/errors.h"

#ifndef FERRY_INTERNAL_PASSWORD
#error "FERRY_INTERNAL_PASSWORD must be defined by the build (see src/package/CMakeLists.txt)"
#endif

namespace ferry {

// The L"" prefix turns the build's narrow string literal into a wide one by literal concatenation,
// so the macro must expand to a string literal.
const std::wstring c_InternalPassword = L"" FERRY_INTERNAL_PASSWORD;

namespace {

constexpr wchar_t c_HexDigitsArray[] = L"0123456789ABCDEF";

// Maps each byte value to its digit value, upper and lower case alike, and every other value to
// 255; for example 'c' and 'C' both give 12.
constexpr std::array<uint8_t, 256> MakeHexLookup() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 10; ++i) t['0' + i] = uint8_t(i);
  for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = uint8_t(10 + i);
  return t;
}
constexpr std::array<uint8_t, 256> c_HexLookup = MakeHexLookup();

// A text decrypted from outside data is never trusted to be small.
constexpr size_t c_MaxDecryptedText = 16 * 1024 * 1024;

std::mutex g_FactoryLock;
// Empty until SetCryptProviderFactory stores one, and GetCSP then falls back to
// OpenSystemProvider; every read and write holds g_FactoryLock.
TCryptProviderFactory g_Factory;

// UTF-16LE bytes of a wide text whatever the width of wchar_t.
std::vector<uint8_t> Utf16LeBytes(const std::wstring& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  auto put = [&](uint32_t unit) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  };
  for (wchar_t ch : text) {
    uint32_t c = static_cast<uint32_t>(ch);
    // Code points above the 16-bit range (possible only where wchar_t is 32 bits) become a
    // surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

std::wstring FromUtf16LeBytes(const uint8_t* p, size_t size) {
  std::wstring out;
  out.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t u = p[i] | uint32_t(p[i + 1]) << 8;
    if constexpr (sizeof(wchar_t) == 4) {
      // Only where wchar_t is 32 bits is a high surrogate followed by a low one joined into one
      // code point; unpaired surrogates are kept as they are, and a 16-bit wchar_t keeps every
      // unit.
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < size) {
        uint32_t l = p[i + 2] | uint32_t(p[i + 3]) << 8;
        if (l >= 0xDC00 && l < 0xE000) {
          out.push_back(wchar_t(0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00)));
          i += 2;
          continue;
        }
      }
    }
    out.push_back(wchar_t(u));
  }
  return out;
}

bool Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  out.resize(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), Z_BEST_COMPRESSION) != Z_OK)
    return false;
  out.resize(size);
  return true;
}

// Inflates a whole zlib stream; false for anything that is not one, or grows beyond `limit`.
bool Inflate(const uint8_t* in, size_t size, size_t limit, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(size);
  out.clear();
  uint8_t chunk[16384];
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Errors leave the loop at once, and a stream that runs out of input ends the loop with Z_OK;
    // in both cases the result is false.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    // Checked after every chunk, so at most one chunk past `limit` is held before the output is
    // refused.
    if (out.size() > limit) rc = Z_DATA_ERROR;
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

uint32_t ReadLe32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void SetCryptProviderFactory(TCryptProviderFactory factory) {
  std::lock_guard guard(g_FactoryLock);
  g_Factory = std::move(factory);
}

// The factory is copied under the lock and called outside it, so a slow or reentrant factory does
// not hold up SetCryptProviderFactory.
TCryptResult GetCSP(uint32_t providerType, const std::wstring& providerName, TCryptProvider& out) {
  TCryptProviderFactory factory;
  {
    std::lock_guard guard(g_FactoryLock);
    factory = g_Factory;
  }
  return factory ? factory(providerType, providerName, out) : OpenSystemProvider(providerType, providerName, out);
}

TCryptResult GetBaseCSP(TCryptProvider& out) { return GetCSP(c_ProvRsaFull, c_BaseProviderName, out); }

TCryptResult ReleaseCSP(TCryptProvider& prov) {
  // Drops only this reference: the provider lives on while another TCryptProvider shares it, and
  // the call always reports success.
  prov.reset();
  return c_CryptOk;
}

TCryptResult GetCryptKeyByPassword(ItlCryptProvider& prov, const std::wstring& password,
                                   std::unique_ptr<ItlCryptKey>& key) {
  key.reset();
  if (password.empty()) return c_CryptInvalidArg;
  // The key comes from the password's UTF-16LE bytes with no terminator, so the bytes are the same
  // whatever the width of wchar_t.
  std::vector<uint8_t> bytes = Utf16LeBytes(password);
  TCryptResult code = prov.DeriveKey(bytes.data(), bytes.size(), key);
  // The password's bytes do not outlive the derivation.
  std::fill(bytes.begin(), bytes.end(), uint8_t(0));
  return code;
}

std::wstring BufToHexString(const uint8_t* buf, int64_t count) {
  FERRY_ASSERT(count >= 0 && (buf || count == 0));
  std::wstring out(size_t(count) * 2, L'0');
  for (int64_t i = 0; i < count; ++i) {
    out[size_t(i) * 2] = c_HexDigitsArray[buf[i] >> 4];
    out[size_t(i) * 2 + 1] = c_HexDigitsArray[buf[i] & 15];
  }
  return out;
}

size_t HexStringToBuffer(std::wstring_view text, uint8_t* buf, size_t count) {
  size_t written = 0;
  // Each pass consumes two characters. A missing second character reads as zero, whose lookup is
  // 255, so a lone last character yields 0xFF.
  for (size_t i = 0; written < count; i += 2) {
    wchar_t first = i < text.size() ? text[i] : L'\0';
    if (first == L'\0') break;
    wchar_t second = i + 1 < text.size() ? text[i + 1] : L'\0';
    // Only the low 8 bits of each character index the table, so characters above U+00FF are read
    // as their low byte.
    uint8_t hi = c_HexLookup[static_cast<uint32_t>(first) & 0xFF];
    uint8_t lo = c_HexLookup[static_cast<uint32_t>(second) & 0xFF];
    buf[written++] = uint8_t((hi * 16) & 0xFF) | lo;
  }
  return written;
}

TCryptResult DoSingleEncrypt(ItlCryptProvider& prov, const std::wstring& text, const std::wstring& password,
                             std::wstring& result) {
  result.clear();
  if (text.empty()) return c_CryptInvalidArg;
  std::unique_ptr<ItlCryptKey> key;
  TCryptResult code = GetCryptKeyByPassword(prov, password, key);
  if (code != c_CryptOk) return code;
  std::vector<uint8_t> utf16 = Utf16LeBytes(text);
  // The first 4 bytes hold the UTF-16LE byte count, little endian: "ab" becomes 04 00 00 00 61 00
  // 62 00 before compression.
  std::vector<uint8_t> plain(4);
  uint32_t byteLen = static_cast<uint32_t>(utf16.size());
  for (int i = 0; i < 4; ++i) plain[i] = uint8_t(byteLen >> (8 * i));
  plain.insert(plain.end(), utf16.begin(), utf16.end());
  std::vector<uint8_t> packed;
  if (!Deflate(plain, packed)) return c_CryptFail;
  std::fill(plain.begin(), plain.end(), uint8_t(0));
  uint32_t len = static_cast<uint32_t>(packed.size());
  code = key->Crypt(true, packed.data(), len, len);
  if (code != c_CryptOk) return code;
  result = BufToHexString(packed.data(), len);
  return c_CryptOk;
}

TCryptResult DoSingleDecrypt(ItlCryptProvider& prov, const std::wstring& text, const std::wstring& password,
                             std::wstring& result) {
  result.clear();
  // An odd number of hex characters cannot form whole bytes, so it is rejected before a key is
  // made.
  if (text.empty() || text.size() % 2 != 0) return c_CryptInvalidArg;
  std::unique_ptr<ItlCryptKey> key;
  TCryptResult code = GetCryptKeyByPassword(prov, password, key);
  if (code != c_CryptOk) return code;
  std::vector<uint8_t> data(text.size() / 2);
  uint32_t len = static_cast<uint32_t>(HexStringToBuffer(text, data.data(), data.size()));
  code = key->Crypt(false, data.data(), len, len);
  if (code != c_CryptOk) return code;
  // Text read back from a file may be damaged or stored under another key: that is malformed input,
  // not an internal fault.
  std::vector<uint8_t> plain;
  if (len == 0 || !Inflate(data.data(), len, c_MaxDecryptedText, plain) || plain.size() < 4)
    return c_CryptInvalidArg;
  uint32_t byteLen = ReadLe32(plain.data());
  // The count must be even, non-zero and within what was inflated; bytes past it are ignored. The
  // subtraction cannot underflow because plain.size() >= 4 was checked.
  if (byteLen == 0 || byteLen % 2 != 0 || byteLen > plain.size() - 4) return c_CryptInvalidArg;
  result = FromUtf16LeBytes(plain.data() + 4, byteLen);
  std::fill(plain.begin(), plain.end(), uint8_t(0));
  return c_CryptOk;
}

TCryptResult DoDualEncrypt(const std::wstring& text, const std::wstring& key, std::wstring& result) {
  result.clear();
  TCryptProvider prov;
  TCryptResult code = GetBaseCSP(prov);
  if (code != c_CryptOk) return code;
  std::wstring d, k;
  code = DoSingleEncrypt(*prov, text, key, d);
  if (code == c_CryptOk) code = DoSingleEncrypt(*prov, key, c_InternalPassword, k);
  if (code == c_CryptOk) {
    // Prefixes the inner key text with its character count as 8 hex digits of a little-endian
    // 32-bit value: 40 characters give "28000000".
    uint32_t m = static_cast<uint32_t>(k.size());
    uint8_t n[4] = {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)};
    code = DoSingleEncrypt(*prov, BufToHexString(n, 4) + k + d, c_InternalPassword, result);
  }
  ReleaseCSP(prov);
  return code;
}

TCryptResult DoDualDecrypt_Step1(const std::wstring& text, TCryptProvider& prov, std::wstring& key,
                                 std::wstring& data) {
  key.clear();
  data.clear();
  TCryptResult code = GetBaseCSP(prov);
  if (code != c_CryptOk) return code;
  std::wstring s;
  code = DoSingleDecrypt(*prov, text, c_InternalPassword, s);
  if (code != c_CryptOk) {
    ReleaseCSP(prov);
    return code;
  }
  if (s.size() >= 8) {
    uint8_t n[4] = {};
    // The first 8 characters decode to the key text's length. A zero or negative value, or one
    // longer than what follows, ends in c_CryptInvalidArg.
    HexStringToBuffer(std::wstring_view(s).substr(0, 8), n, 4);
    int32_t m = static_cast<int32_t>(ReadLe32(n));
    if (m > 0 && s.size() >= size_t(m) + 8) {
      code = DoSingleDecrypt(*prov, s.substr(8, size_t(m)), c_InternalPassword, key);
      if (code != c_CryptOk) {
        ReleaseCSP(prov);
        return code;
      }
      // Everything after the key text is the data, still encrypted under the caller's key; the
      // provider stays open so the caller can decrypt it.
      data = s.substr(8 + size_t(m));
      return c_CryptOk;
    }
  }
  ReleaseCSP(prov);
  return c_CryptInvalidArg;
}

TCryptResult DoDualDecrypt(const std::wstring& text, const std::wstring& key, std::wstring& result) {
  result.clear();
  TCryptProvider prov;
  std::wstring storedKey, data;
  TCryptResult code = DoDualDecrypt_Step1(text, prov, storedKey, data);
  if (code != c_CryptOk) return code;
  // The stored key must equal the given one character for character; otherwise the data is not
  // decrypted and the answer is c_CryptFail.
  if (storedKey != key)
    code = c_CryptFail;
  else
    code = DoSingleDecrypt(*prov, data, key, result);
  ReleaseCSP(prov);
  return code;
}

TCryptResult DoSingleDecryptBinaryData(const std::wstring& password, const uint8_t* in, uint32_t inSize,
                                       uint8_t* out, uint32_t& outLen) {
  if (!in || !out || inSize == 0 || outLen == 0 || outLen < inSize) return c_CryptInvalidArg;
  TCryptProvider prov;
  TCryptResult code = GetBaseCSP(prov);
  if (code != c_CryptOk) return code;
  std::unique_ptr<ItlCryptKey> key;
  code = GetCryptKeyByPassword(*prov, password, key);
  if (code == c_CryptOk) {
    // A separate output receives the input followed by zeros; when working in place, only the
    // bytes past the input are zeroed.
    if (in != out) {
      std::memset(out, 0, outLen);
      std::memmove(out, in, inSize);
    } else if (outLen > inSize) {
      std::memset(out + inSize, 0, outLen - inSize);
    }
    // RC4 runs over all outLen bytes. Being a stream cipher, it decrypts the first inSize bytes as
    // it would alone, and the zero tail becomes key stream.
    code = key->Crypt(false, out, outLen, outLen);
    // A failed decryption leaves the whole output zeroed rather than half transformed.
    if (code != c_CryptOk) std::memset(out, 0, outLen);
  }
  ReleaseCSP(prov);
  return code;
}

TCryptResult DoSingleEncryptBinaryData(const std::wstring& password, uint8_t* data, uint32_t size) {
  if (!data || size == 0) return c_CryptInvalidArg;
  TCryptProvider prov;
  TCryptResult code = GetBaseCSP(prov);
  if (code != c_CryptOk) return code;
  std::unique_ptr<ItlCryptKey> key;
  code = GetCryptKeyByPassword(*prov, password, key);
  uint32_t len = size;
  if (code == c_CryptOk) code = key->Crypt(true, data, len, size);
  ReleaseCSP(prov);
  return code;
}

}  // namespace ferry
