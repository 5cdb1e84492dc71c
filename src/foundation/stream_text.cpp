// Text access to streams: search, lines and whole-content strings.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/stream.h"
#include "foundation/stream_buffer.h"

namespace ferry {

// Scans from the current position in windows of at least c_SearchWindow bytes, or the pattern's
// size if larger, and answers the absolute byte offset of the first match or -1. The position is
// restored on a match, on no match and when a read throws.
int64_t TtlStream::Search(const uint8_t* pattern, int64_t units, int unit) {
  if (units <= 0) return -1;
  int64_t patternBytes = units * unit;
  int64_t start = GetPos();
  int64_t size = Get_Size();
  int64_t window = std::max(c_SearchWindow, patternBytes);
  std::vector<uint8_t> block(static_cast<size_t>(window));
  int64_t result = -1;
  try {
    int64_t cur = start;
    // The loop stops once fewer bytes remain than the pattern needs, so a pattern longer than the
    // rest of the stream gives -1 without reading.
    while (size - cur >= patternBytes) {
      int64_t w = std::min(size - cur, window);
      FStream->SetPosition(cur);
      w = FStream->Read(block.data(), w);
      int64_t windowUnits = w / unit;
      // A short read that leaves less than one whole pattern ends the scan as if nothing were
      // found.
      if (windowUnits < units) break;
      if (unit == 1) {
        std::string_view hay(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(w));
        size_t at = hay.find(std::string_view(reinterpret_cast<const char*>(pattern), static_cast<size_t>(units)));
        if (at != std::string_view::npos) {
          result = cur + static_cast<int64_t>(at);
          break;
        }
      } else {
        // Wider units match only at multiples of unit from the start position, so a two-byte
        // pattern never matches at an odd offset across two characters.
        for (int64_t i = 0; i + units <= windowUnits; ++i) {
          if (std::memcmp(block.data() + i * unit, pattern, static_cast<size_t>(patternBytes)) == 0) {
            result = cur + i * unit;
            break;
          }
        }
        if (result >= 0) break;
      }
      if (cur + w >= size) break;
      // Step back so that an occurrence straddling two windows is seen whole in the next one.
      cur += (windowUnits - (units - 1)) * unit;
    }
  } catch (...) {
    FStream->SetPosition(start);
    throw;
  }
  FStream->SetPosition(start);
  return result;
}

int64_t TtlStream::Pos(std::string_view text) {
  return Search(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()), 1);
}

std::wstring TtlStream::ReadLine(std::wstring_view divider) {
  std::string pattern = WideToUtf16Bytes(divider);
  // Matching in 2-byte units keeps the divider aligned with the characters. An empty divider gives
  // 0 units, so Search answers -1 and the whole rest of the stream is returned.
  int64_t found = Search(reinterpret_cast<const uint8_t*>(pattern.data()), static_cast<int64_t>(pattern.size() / 2), 2);
  std::string bytes;
  if (found >= 0) {
    bytes = ReadStrBuf(found - GetPos());
    SetPos(found + static_cast<int64_t>(pattern.size()));
  } else {
    bytes = ReadStrBuf(RemainSize());
  }
  return Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

ItlStreamPtr TtlStream::LoadFromStr(std::wstring_view text) {
  Set_Size(0);
  WriteWideStrBuf(text);
  return First();
}

ItlStreamPtr TtlStream::LoadFromAnsiStr(std::string_view text) {
  Set_Size(0);
  WriteStrBuf(text);
  return First();
}

std::string TtlStream::WriteToAnsiStr(int32_t count) {
  int64_t n;
  if (count < 0) {
    SetPos(0);
    n = Get_Size();
  } else {
    // A count beyond the end is cut to what remains: asking for 10 with 4 left reads 4.
    n = std::min<int64_t>(count, RemainSize());
  }
  return ReadStrBuf(n);
}

std::wstring TtlStream::WriteToStr(int32_t count) {
  std::string bytes = WriteToAnsiStr(count);
  return Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace ferry
