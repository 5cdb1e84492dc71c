/*
 * Computes and parses the SHA-256 hashes that tie an outside package file to its setup. The stream
 * is hashed in 1 MiB reads, and the header's semicolon-separated text is parsed into, or built
 * from, upper-case hash strings.
 */
#include "package/external_data.h"

#include <algorithm>
#include <cwctype>

#include "foundation/errors.h"
#include "foundation/sha256.h"
#include "foundation/text.h"

namespace ferry {

std::wstring Sha256OfStream(ItlStream& stream) {
  TSha256 hash;
  std::vector<uint8_t> buffer(1 << 20);
  // Rewinds first so the hash covers the whole stream whatever its position; a short read raises
  // instead of hashing only part of it.
  stream.SetPos(0);
  for (int64_t left = stream.Get_Size(); left > 0;) {
    int64_t chunk = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    if (!stream.ReadBuf(buffer.data(), chunk)) throw Error(L"The package file could not be read to its end.");
    hash.Update(buffer.data(), static_cast<size_t>(chunk));
    left -= chunk;
  }
  stream.SetPos(0);
  return DigestToHex(hash.Final());
}

std::vector<std::wstring> ParseHashList(const std::wstring& text) {
  std::vector<std::wstring> hashes;
  for (const std::wstring& part : Split(text, L";")) {
    std::wstring hash = Trim(part);
    // Empty entries, as in "a;;b" or after a trailing semicolon, are skipped; the error quotes the
    // entry as written, before trimming.
    if (hash.empty()) continue;
    bool hex = hash.size() == 64;
    for (wchar_t& c : hash) {
      if (!std::iswxdigit(c)) hex = false;
      c = static_cast<wchar_t>(std::towupper(c));
    }
    if (!hex) throw Error(Format(L"\"%s\" in %s is no SHA-256 hash (64 hex digits).", {part, c_ExternalDataHashVariable}));
    hashes.push_back(hash);
  }
  return hashes;
}

std::wstring JoinHashList(const std::vector<std::wstring>& hashes) {
  std::wstring text;
  for (const std::wstring& h : hashes) text += (text.empty() ? L"" : L";") + h;
  return text;
}

}  // namespace ferry
