/*
 * Holds the two 8-bit conversions behind ToAnsi and FromAnsi as atomic function pointers, starting
 * with Latin-1 and replaced through SetCodePage; each call loads the current pointer, so a swap
 * from another thread takes effect on the next conversion.
 */
#include "foundation/code_page.h"

#include <atomic>

namespace ferry {

namespace {

std::string Latin1FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  // A character above 0xff, such as U+20AC, becomes '?'.
  for (wchar_t c : text) out.push_back(static_cast<uint32_t>(c) <= 0xff ? static_cast<char>(c) : '?');
  return out;
}

std::wstring WideFromLatin1(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

std::atomic<TtlToAnsi> g_toAnsi{&Latin1FromWide};
std::atomic<TtlFromAnsi> g_fromAnsi{&WideFromLatin1};

}  // namespace

std::string ToAnsi(std::wstring_view text) { return g_toAnsi.load()(text); }
std::wstring FromAnsi(std::string_view text) { return g_fromAnsi.load()(text); }

void SetCodePage(TtlToAnsi toAnsi, TtlFromAnsi fromAnsi) {
  g_toAnsi = toAnsi ? toAnsi : &Latin1FromWide;
  g_fromAnsi = fromAnsi ? fromAnsi : &WideFromLatin1;
}

}  // namespace ferry
