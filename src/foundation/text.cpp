/*
 * Provides the shared text helpers: UTF-8 conversion, locale-independent casing, ASCII
 * case-insensitive comparison, trimming, splitting, replacing, integer and boolean parsing,
 * byte-size formatting and class display names. SameText does the comparing for Same, HasSuffix,
 * ToBoolean and, through HasSuffix, ClassDisplayName. TryToInt64 does all integer parsing: ToInt64
 * and ToInteger turn its false into ConversionError, and ToBoolean turns it into false. Everything
 * works on wchar_t code units and keeps no state; LocalTimeNow only reads the clock.
 */
#include "foundation/text.h"

#include "foundation/utf16.h"

#include <cstdio>

#include "foundation/errors.h"
#include "foundation/local_time.h"

namespace ferry {

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600, written F0 9F 98 80. A lone surrogate falls through to the three-byte
      // branch.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
        uint32_t d = static_cast<uint32_t>(text[i + 1]);
        if (d >= 0xDC00 && d < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
          ++i;
        }
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  // cont checks the bound too, so a sequence cut off by the end of the text fails its branch
  // instead of reading past it.
  auto cont = [&](size_t k) { return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c;
    size_t n;
    if (b < 0x80) {
      c = b, n = 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3F), n = 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F), n = 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3F);
      n = 4;
    } else {
      c = 0xFFFD, n = 1;  // invalid byte: replacement character
    }
    AppendCodePoint(out, c);
    // An invalid lead advances a single byte, so a trailing "\xE2\x82" becomes two U+FFFD, the
    // stray continuation byte giving its own.
    i += n;
  }
  return out;
}

// Latin-1 C0–DE except D7, Greek 391–3AB except 3A2, and Cyrillic 410–42F move up 32 (0xC9 to
// 0xE9). Cyrillic 400–40F move up 80 to 450–45F, and anything else stays.
static wchar_t LowerChar(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// ß (0xDF) lies below this range and ÿ (0xFF) above it, so both come back unchanged.
static wchar_t UpperChar(wchar_t c) {
  if (c >= L'a' && c <= L'z') return c - 32;
  if (c < 0xE0) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
    return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

std::wstring LowerCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

std::wstring UpperCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

static wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + 32 : c; }

// Letters outside ASCII must match exactly, so É and é differ.
bool SameText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::wstring Trim(std::wstring_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] <= L' ') ++b;
  while (e > b && text[e - 1] <= L' ') --e;
  return std::wstring(text.substr(b, e - b));
}

bool Same(std::wstring_view text, std::initializer_list<std::wstring_view> candidates) {
  for (auto c : candidates)
    if (SameText(text, c)) return true;
  return false;
}

std::vector<std::wstring> Split(std::wstring_view text, std::wstring_view separator) {
  std::vector<std::wstring> pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t from = 0;
  for (;;) {
    size_t p = text.find(separator, from);
    if (p == std::wstring_view::npos) {
      pieces.emplace_back(text.substr(from));
      break;
    }
    pieces.emplace_back(text.substr(from, p - from));
    from = p + separator.size();
    // Only a separator starting on the last code unit stops here: "a,b," with "," gives "a" and
    // "b", but "a,b,," still ends with an empty piece.
    if (p + 1 == text.size()) break;  // separator starts at the last position
  }
  return pieces;
}

bool Split(std::wstring_view text, std::wstring_view separator, std::wstring& left, std::wstring& right) {
  size_t p = separator.empty() ? std::wstring_view::npos : text.find(separator);
  if (p == std::wstring_view::npos) {
    left = std::wstring(text);
    right.clear();
    return false;
  }
  left = std::wstring(text.substr(0, p));
  // Only the right part is trimmed: "key = value" split at "=" gives "key " and "value".
  right = Trim(text.substr(p + separator.size()));
  return true;
}

std::wstring TrimLeft(std::wstring_view text, std::wstring_view chars) {
  size_t b = 0;
  while (b + 1 < text.size() && chars.find(text[b]) != std::wstring_view::npos) ++b;
  return std::wstring(text.substr(b));
}

std::wstring TrimRight(std::wstring_view text, std::wstring_view chars) {
  size_t e = text.size();
  while (e > 0 && chars.find(text[e - 1]) != std::wstring_view::npos) --e;
  return std::wstring(text.substr(0, e));
}

bool HasSuffix(std::wstring_view text, std::wstring_view suffix) {
  if (suffix.size() > text.size()) return false;
  // Through SameText the suffix ignores ASCII case, and an empty suffix always matches.
  return SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool TryToInt64(std::wstring_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  while (i < text.size() && text[i] == L' ') ++i;  // leading blanks are accepted, as by the platform
  // The sign precedes any prefix, so "-$10" parses and "$-10" fails. Only spaces are skipped, not
  // tabs, and trailing blanks fail.
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  int base = 10;
  if (i < text.size() && text[i] == L'$') {
    base = 16, ++i;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    base = 16, i += 2;
  }
  // A sign or prefix with no digits after it, as in "-", "$" or "0x", is rejected.
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    wchar_t c = text[i];
    unsigned d;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (base == 16 && c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (base == 16 && c >= L'A' && c <= L'F') d = c - L'A' + 10;
    else return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  if (base == 10) {
    // A negative decimal may reach 2^63, which 0 - v turns into INT64_MIN.
    if (negative ? v > uint64_t(INT64_MAX) + 1 : v > uint64_t(INT64_MAX)) return false;
    value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  } else {
    value = static_cast<int64_t>(v);  // hexadecimal keeps its bit pattern
    // "$FFFFFFFFFFFFFFFF" gives -1, and a leading minus negates the result.
    if (negative) value = -value;
  }
  return true;
}

int64_t ToInt64(std::wstring_view text) {
  int64_t v;
  if (!TryToInt64(text, v)) throw ConversionError(Format(L"'%s' is not a valid integer value", {std::wstring(text)}));
  return v;
}

int32_t ToInteger(std::wstring_view text) {
  int64_t v;
  bool ok = TryToInt64(text, v);
  // Only hexadecimal texts contain these characters and still parse. So "$FFFFFFFF" (4294967295)
  // becomes -1, while decimal "4294967295" is out of range and raises.
  if (ok && v > INT32_MAX && v <= UINT32_MAX && text.find_first_of(L"$xX") != std::wstring_view::npos)
    v = static_cast<int32_t>(static_cast<uint32_t>(v));  // hexadecimal up to 32 bits
  if (!ok || v < INT32_MIN || v > INT32_MAX)
    throw ConversionError(Format(L"'%s' is not a valid integer value", {std::wstring(text)}));
  return static_cast<int32_t>(v);
}

bool ToBoolean(std::wstring_view text) {
  if (SameText(text, L"True")) return true;
  if (SameText(text, L"False")) return false;
  int64_t v;
  // Any other text, the empty one included, gives false instead of an error.
  return TryToInt64(text, v) && v != 0;
}

std::wstring IntToByteStr(int64_t value) {
  static const struct {
    int64_t size;
    const char* name;
  } units[] = {{1099511627776LL, "TB"}, {1073741824LL, "GB"}, {1048576LL, "MB"}, {1024LL, "KB"}};
  char buf[64];
  for (auto& u : units) {
    // Units are tried from the largest down, and the first not above the value wins: 1536 gives
    // "1.5 KB". Rounding can show the next step up, as 1048575 gives "1024.0 KB".
    if (value >= u.size) {
      std::snprintf(buf, sizeof buf, "%.1f %s", double(value) / double(u.size), u.name);
      return FromUtf8(buf);
    }
  }
  std::snprintf(buf, sizeof buf, "%lld b", static_cast<long long>(value));
  return FromUtf8(buf);
}

std::wstring ClassDisplayName(std::wstring_view className) {
  std::wstring t(className);
  // Each suffix is tried in turn, ignoring ASCII case, so "TSetupPageAction" loses both "Action"
  // and "Page".
  for (std::wstring_view suffix : {L"Action", L"Page", L"Control"})
    if (HasSuffix(t, suffix)) t.resize(t.size() - suffix.size());
  std::erase(t, L'_');
  if (t.size() > 1) {
    // Returns from the first character after position 0 that is not a lowercase ASCII letter:
    // "TtlThread" skips "tl" and gives "Thread". A digit also stops the scan, and a name whose
    // rest is all lowercase, such as "Tfile", comes back whole.
    for (size_t i = 1; i < t.size(); ++i)
      if (!(t[i] >= L'a' && t[i] <= L'z')) return t.substr(i);
  }
  return t;
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
  if (from.empty()) return std::wstring(text);
  std::wstring out;
  size_t pos = 0;
  for (;;) {
    // Matches run left to right without overlap and inserted text is not searched again: "aaa"
    // with "aa" to "b" gives "ba".
    size_t p = text.find(from, pos);
    if (p == std::wstring_view::npos) break;
    out.append(text.substr(pos, p - pos)).append(to);
    pos = p + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  // The reentrant variants fill this local struct; their argument order differs between the two
  // platforms.
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace ferry
