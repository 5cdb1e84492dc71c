/*
 * Tests TtlFileDesc in three areas. It checks how SetVersion parses dotted text into the four-part
 * Version() and the three-part FullVersion(), and how CompareVersion orders values with and
 * without its flag. It also checks how Read and Load fill the fields from the version resources of
 * helper executables found through Helper. Defective resources do not throw; they set Error and
 * leave fields as "n/a" or zero, while a missing file throws.
 */
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "platform/file_version.h"
#include "proc_test_support.h"

using namespace ferry;
using ferry::test::Helper;

namespace {
TtlFileDesc V(const wchar_t* text) {
  TtlFileDesc d;
  d.SetVersion(text);
  return d;
}
}  // namespace

TEST(FileVersion, ParseAndFormat) {
  struct Case {
    const wchar_t* text;
    const wchar_t* version;
    const wchar_t* full;
  } cases[] = {
      {L"5.1", L"5.1.0.0", L"5.1.0"},
      {L"1.2.3.4", L"1.2.3.4", L"1.2.3"},
      {L"1.2.3.4.5", L"1.2.3.4", L"1.2.3"},
      {L"7", L"7.0.0.0", L"7.0.0"},
      {L"10.0.-1.2", L"10.0.-1.2", L"10.0.-1"},
  };
  for (const auto& c : cases) {
    TtlFileDesc d = V(c.text);
    EXPECT_EQ(d.Version(), c.version) << c.text;
    EXPECT_EQ(d.FullVersion(), c.full) << c.text;
  }
  // SetVersion changes only the version parts, so Product and Error keep their values. Title joins
  // Product with the major number alone: "12.3" gives "Ferry 12".
  TtlFileDesc d;
  d.Product = L"Ferry";
  d.Error = L"kept";
  d.SetVersion(L"12.3");
  EXPECT_EQ(d.Title(), L"Ferry 12");
  EXPECT_EQ(d.Error, L"kept");
  // SetVersion throws ConversionError for a non-numeric part, an empty part, trailing text, or an
  // empty string.
  for (const wchar_t* bad : {L"1.x", L"1..2", L"4.8.4084.0 beta", L""}) EXPECT_THROW(V(bad), ConversionError) << bad;
}

TEST(FileVersion, Compare) {
  struct Case {
    const wchar_t *a, *b;
    int sign, signIgnoringBuild;
  } cases[] = {
      {L"5.1.2.9", L"5.1.3.1", -1, 0},  {L"5.1.2.9", L"5.1.2.1", 0, 0},   {L"6.0", L"5.9.9.9", 1, 1},
      {L"5.2", L"5.10", -1, -1},        {L"5.1.10", L"5.1.9", 1, 0},      {L"-2147483648", L"2147483647", -1, -1},
      {L"2147483647", L"-2147483648", 1, 1},
  };
  // Only the sign of CompareVersion's result is checked, so any magnitude passes.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(V(c.a).CompareVersion(V(c.b), false)), c.sign) << c.a << L" vs " << c.b;
    EXPECT_EQ(sign(V(c.a).CompareVersion(V(c.b), true)), c.signIgnoringBuild) << c.a << L" vs " << c.b;
  }
}

TEST(FileVersion, ReadsTheStringTable) {
  TtlFileDesc d = TtlFileDesc::Load(Helper(L"proc_helper"));
  EXPECT_EQ(d.Error, L"");
  EXPECT_EQ(d.Company, L"Ferry Test Company");
  EXPECT_EQ(d.Product, L"Ferry Probe");
  // The non-ASCII character must come through the string table unchanged.
  EXPECT_EQ(d.Copyright, L"(c) Pr\u00fcfung");
  // From the product version text 5.1, not from the fixed block (7.7.7.7) nor the file version (9.9.9.9).
  EXPECT_EQ(d.Version(), L"5.1.0.0");
  EXPECT_EQ(d.FullVersion(), L"5.1.0");
}

TEST(FileVersion, OwnFileAndOtherLanguages) {
  TtlFileDesc d;
  // An empty path makes Read use the running test program's own version resource.
  d.Read(L"");
  EXPECT_EQ(d.Product, L"Ferry Process Tests") << "read through the 041904E3 string table";
  EXPECT_EQ(d.Version(), L"3.2.1.77");
}

TEST(FileVersion, DefectiveResources) {
  TtlFileDesc suffix = TtlFileDesc::Load(Helper(L"version_suffix"));
  EXPECT_EQ(suffix.Version(), L"4.8.4084.0");
  EXPECT_EQ(suffix.Company, L"n/a") << "blanks only";
  EXPECT_EQ(suffix.Copyright, L"n/a") << "missing";
  EXPECT_EQ(suffix.Error, L"");

  TtlFileDesc none = TtlFileDesc::Load(Helper(L"version_none"));
  // A resource without a valid record, or without translation info, does not make Load throw. Load
  // records the problem in Error and leaves "n/a" texts and zero version parts.
  EXPECT_EQ(none.Error, L"Invalid version info record");
  EXPECT_EQ(none.Product, L"n/a");
  EXPECT_EQ(none.Company, L"n/a");
  EXPECT_EQ(none.Version(), L"0.0.0.0");

  TtlFileDesc noTranslation = TtlFileDesc::Load(Helper(L"version_notranslation"));
  EXPECT_EQ(noTranslation.Error, L"Invalid language info");
  EXPECT_EQ(noTranslation.Product, L"n/a");
  EXPECT_EQ(noTranslation.Major, 0);
}

TEST(FileVersion, MissingFile) {
  const std::wstring missing = ferry::test::TestFolder() + L"\\missing.exe";
  TtlFileDesc d;
  d.Product = L"old";
  try {
    d.Read(missing);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"File not found: " + missing);
  }
  // Read clears the fields before checking that the file exists, so no stale Product survives a
  // failed read.
  EXPECT_EQ(d.Product, L"") << "cleared before the check";
}
