/*
 * Turns hot-key text into the 16-bit value a shell link stores. Every part before the last "+"
 * must be a modifier name and sets one bit in the high byte. The last part is the key and becomes
 * the low byte.
 */
#include "platform/shell_link.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::platform {

uint16_t ParseHotKey(const std::wstring& AText) {
  std::wstring text = Trim(AText);
  if (text.empty()) return 0;
  // The lambda is typed to return uint16_t only so that `return fail();` compiles in each branch;
  // it always throws, and the message quotes the untrimmed input.
  auto fail = [&]() -> uint16_t {
    throw Error(Format(L"The hot key \"%s\" is not valid: use modifiers Ctrl, Alt and Shift joined by + with a "
                       L"letter, a digit or F1 to F24.",
                       {AText}));
  };
  std::vector<std::wstring> parts = Split(text, L"+");
  uint16_t modifiers = 0;
  // The loop stops one short of the end, so text without "+" has no modifiers. Repeating a name
  // only sets the same bit again: "Ctrl+Ctrl+A" equals "Ctrl+A".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::wstring part = Trim(parts[i]);
    if (SameText(part, L"Ctrl") || SameText(part, L"Control")) modifiers |= 0x02;
    else if (SameText(part, L"Alt")) modifiers |= 0x04;
    else if (SameText(part, L"Shift")) modifiers |= 0x01;
    else return fail();
  }
  std::wstring key = UpperCase(Trim(parts.back()));
  uint16_t vk = 0;
  // Upper-casing comes first, so "a" and "A" both give the character code of 'A'.
  if (key.size() == 1 && ((key[0] >= L'A' && key[0] <= L'Z') || (key[0] >= L'0' && key[0] <= L'9'))) {
    vk = key[0];
  } else if (key.size() >= 2 && key[0] == L'F') {
    int64_t n = 0;
    if (!TryToInt64(key.substr(1), n) || n < 1 || n > 24) return fail();
    // Worked example: "F5" gives n = 5 and vk = 0x70 + 4 = 0x74.
    vk = static_cast<uint16_t>(0x70 + n - 1);
  } else {
    return fail();
  }
  // Worked example: "Ctrl+Alt+F5" gives modifiers 0x06 and vk 0x74, so the result is 0x0674.
  return static_cast<uint16_t>((modifiers << 8) | vk);
}

}  // namespace ferry::platform
