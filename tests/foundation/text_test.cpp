/*
 * Checks the text helpers: splitting, case-insensitive matching, trimming, boolean and integer
 * parsing, byte-size formatting, class display names, UTF-8 and lower-case conversion, message
 * formatting and the assertion macro's message.
 */
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/text.h"

using namespace ferry;
using Pieces = std::vector<std::wstring>;

TEST(Text, SplitEdges) {
  struct Case {
    const wchar_t* text;
    const wchar_t* sep;
    Pieces expected;
  } cases[] = {
      {L"a;b;", L";", {L"a", L"b"}},
      {L"a;;b", L";", {L"a", L"", L"b"}},
      {L";", L";", {L""}},
      {L"", L";", {L""}},
      {L"a, ", L", ", {L"a", L""}},
      {L"abc", L"", {L"abc"}},
      {L"a<>b<>c", L"<>", {L"a", L"b", L"c"}},
  };
  // Cases cover trailing, doubled and lone separators, empty text, an empty separator and a
  // two-character one.
  for (const auto& c : cases) EXPECT_EQ(Split(c.text, c.sep), c.expected) << c.text;

  std::wstring left, right;
  // The two-output Split keeps the trailing space on the left piece but trims both sides of the
  // right piece.
  EXPECT_TRUE(Split(L"Key = value ", L"=", left, right));
  EXPECT_EQ(left, L"Key ");
  EXPECT_EQ(right, L"value");
  // With no separator, the result is false, the whole text goes to left, and right is emptied.
  EXPECT_FALSE(Split(L"Key", L"=", left, right));
  EXPECT_EQ(left, L"Key");
  EXPECT_EQ(right, L"");
}

TEST(Text, SameSuffixTrim) {
  // Same matches case-insensitively against any listed alternative, and an empty text matches only
  // a listed empty string; HasSuffix also ignores case.
  EXPECT_TRUE(Same(L"TRUE", {L"False", L"True"}));
  EXPECT_FALSE(Same(L"", {L"True"}));
  EXPECT_TRUE(Same(L"", {L"True", L""}));
  EXPECT_TRUE(HasSuffix(L"Setup.EXE", L".exe"));
  EXPECT_FALSE(HasSuffix(L"ab", L"abc"));
  EXPECT_TRUE(HasSuffix(L"ab", L""));
  EXPECT_EQ(TrimLeft(L"--x", L"-"), L"x");
  EXPECT_EQ(TrimLeft(L"--", L"-"), L"-");
  EXPECT_EQ(TrimRight(L"..", L"."), L"");
  EXPECT_EQ(Trim(L" \t x y \r\n"), L"x y");
}

TEST(Text, Conversions) {
  // "true" and any nonzero integer give true; other words, empty text and "0" give false.
  EXPECT_TRUE(ToBoolean(L"true"));
  EXPECT_TRUE(ToBoolean(L"1"));
  EXPECT_TRUE(ToBoolean(L"-3"));
  EXPECT_FALSE(ToBoolean(L"yes"));
  EXPECT_FALSE(ToBoolean(L""));
  EXPECT_FALSE(ToBoolean(L"0"));

  EXPECT_EQ(ToInteger(L"-42"), -42);
  // "$" and "0x" both mark hex, so "$1F" is 31.
  EXPECT_EQ(ToInteger(L"$1F"), 31);
  EXPECT_EQ(ToInteger(L"0x10"), 16);
  // Hex "0xFFFFFFFF" wraps to -1 as 32 bits, yet a decimal too large for 32 bits raises
  // ConversionError.
  EXPECT_EQ(ToInteger(L"0xFFFFFFFF"), -1);
  for (const wchar_t* bad : {L"", L"12a", L"-", L"0x", L"99999999999", L"1.5"})
    EXPECT_THROW(ToInteger(bad), ConversionError) << bad;
  // INT64_MIN parses, and one past INT64_MAX raises.
  EXPECT_EQ(ToInt64(L"-9223372036854775808"), INT64_MIN);
  EXPECT_THROW(ToInt64(L"9223372036854775808"), ConversionError);
}

TEST(Text, ByteSizes) {
  struct Case {
    int64_t value;
    const wchar_t* text;
  } cases[] = {{0, L"0 b"},          {1023, L"1023 b"},        {1024, L"1.0 KB"},           {1536, L"1.5 KB"},
               {1048576, L"1.0 MB"}, {-1, L"-1 b"},            {1073741824LL * 3, L"3.0 GB"}, {1099511627776LL, L"1.0 TB"}};
  // Below 1024 a value prints whole with " b", including negatives; from 1024 up it uses one
  // decimal in the largest unit reached, so 1536 gives "1.5 KB".
  for (const auto& c : cases) EXPECT_EQ(IntToByteStr(c.value), c.text) << c.value;
}

// The cases show a leading T or Ttl, a trailing Page or Control and underscores removed, while
// "Tfirewall" is left as is.
TEST(Text, ClassDisplayNames) {
  EXPECT_EQ(ClassDisplayName(L"TFile"), L"File");
  EXPECT_EQ(ClassDisplayName(L"TtlThread"), L"Thread");
  EXPECT_EQ(ClassDisplayName(L"TInstallPage"), L"Install");
  EXPECT_EQ(ClassDisplayName(L"TFeatureControl"), L"Feature");
  EXPECT_EQ(ClassDisplayName(L"Tfirewall"), L"Tfirewall");
  EXPECT_EQ(ClassDisplayName(L"TEnv_Var"), L"EnvVar");
}

TEST(Text, Utf8RoundTrip) {
  std::wstring text = L"Gr\u00FC\u00DFe \u4E16\u754C \u20AC";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(L"\u00E4"), "\xC3\xA4");
  EXPECT_EQ(FromUtf8("a\xFF" "b"), L"a\uFFFDb");  // invalid bytes never pass through silently
  EXPECT_EQ(LowerCase(L"\u00C4BC \u0416"), L"\u00E4bc \u0436");
}

TEST(Errors, FormatAndAssertion) {
  // Placeholders are filled in order from the list, and %% yields a single %.
  EXPECT_EQ(Format(L"\"%s\" not defined (%d%%).", {L"x", 5}), L"\"x\" not defined (5%).");
  // A placeholder with no argument left stays as written.
  EXPECT_EQ(Format(L"%s and %s", {L"one"}), L"one and %s");
  try {
    // The assertion's message must name the source file and contain "line".
    FERRY_ASSERT(1 == 2);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_NE(e.Message().find(L"text_test.cpp"), std::wstring::npos);
    EXPECT_NE(e.Message().find(L"line"), std::wstring::npos);
  }
}
