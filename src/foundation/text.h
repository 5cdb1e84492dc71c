#pragma once
// Small text operations shared by the whole system. Their edge behaviour matters: scenarios, feature
// expressions and the command line are parsed with them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ferry {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// Ordinal lower/upper-casing (ASCII, Latin-1, Greek and Cyrillic letters), independent of the locale.
std::wstring LowerCase(std::wstring_view text);
std::wstring UpperCase(std::wstring_view text);
// ASCII-only case-insensitive equality.
bool SameText(std::wstring_view a, std::wstring_view b);

// Drops blanks and control characters (code units up to U+0020) from both ends.
std::wstring Trim(std::wstring_view text);

// True when `text` equals one of `candidates`, ignoring the case of ASCII letters.
bool Same(std::wstring_view text, std::initializer_list<std::wstring_view> candidates);

// Pieces between occurrences of `separator`. A one-character separator at the very end adds no empty
// piece; an empty text gives one empty piece; an empty separator gives the text itself.
std::vector<std::wstring> Split(std::wstring_view text, std::wstring_view separator);
// Splits at the first occurrence: left as it stands, right trimmed. Without one: left = text, false.
bool Split(std::wstring_view text, std::wstring_view separator, std::wstring& left, std::wstring& right);

// Drops leading characters found in `chars`, but never the last character of the text.
std::wstring TrimLeft(std::wstring_view text, std::wstring_view chars);
// Drops all trailing characters found in `chars`.
std::wstring TrimRight(std::wstring_view text, std::wstring_view chars);

bool HasSuffix(std::wstring_view text, std::wstring_view suffix);

// Decimal, optionally signed; `$`, `0x` or `0X` for hexadecimal. Anything else raises ConversionError.
int32_t ToInteger(std::wstring_view text);
int64_t ToInt64(std::wstring_view text);
// Like ToInt64 but answers false instead of failing.
bool TryToInt64(std::wstring_view text, int64_t& value);
// `True`/`False` in any case, or a number (true when not 0); any other text is false.
bool ToBoolean(std::wstring_view text);

// Human-readable size: "1.5 KB", "1023 b". The decimal separator is a point.
std::wstring IntToByteStr(int64_t value);

// Display name of a class: "TFile" -> "File", "TInstallPage" -> "Install", "TtlThread" -> "Thread".
std::wstring ClassDisplayName(std::wstring_view className);

// Replaces every occurrence of `from` by `to`.
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);

}  // namespace ferry
