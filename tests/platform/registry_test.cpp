/*
 * Tests registry access by path strings that begin with a root name written out in full, such as
 * HKEY_CURRENT_USER. It covers reading with defaults, writing, typed reads, removal of values and
 * whole key trees, numbered records, the 32-bit and 64-bit views, and the counters for shared
 * files. Most tests work in a key named with a fresh GUID that the fixture removes before and
 * after each test. The shared-file tests use the machine's real counter key and remove their own
 * values when they finish.
 */
#include <gtest/gtest.h>

#include "support/message_of.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/errors.h"
#include "foundation/variables.h"
#include "platform/paths.h"
#include "platform/registry.h"

using namespace ferry;
using namespace ferry::platform;

namespace {

// Calls the system function directly, so that value types and byte sizes the registry functions
// never write can be stored.
LONG RawSetValueForTest(const UniqueRegKey& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExW(static_cast<HKEY>(key.get()), name, 0, type, static_cast<const BYTE*>(data), size);
}

using ferry::test::MessageOf;

// A key of the test's own, removed before and after.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveRegistry(Key, L""); }
  void TearDown() override { RemoveRegistry(Key, L""); }
  // The GUID keeps parallel or earlier runs from sharing the key.
  const std::wstring Key = L"HKEY_CURRENT_USER\\Software\\FerryTests" + NewGuidText();
};

}  // namespace

TEST_F(RegistryTest, PathsNameRootsExactly) {
  EXPECT_TRUE(OpenKey(L"HKEY_LOCAL_MACHINE", false).has_value());
  EXPECT_TRUE(OpenKey(L"HKEY_CURRENT_USER\\Software\\", false).has_value());
  // Root names only match exactly: neither a change of case nor a short form such as HKLM is
  // accepted.
  EXPECT_EQ(MessageOf([] { OpenKey(L"hkey_local_machine", false); }), L"Unknown root.");
  EXPECT_EQ(MessageOf([] { OpenKey(L"HKLM\\Software", false); }), L"Unknown root.");
  EXPECT_EQ(MessageOf([] { OpenKey(L"", false); }), L"Path cannot be empty.");
  EXPECT_EQ(MessageOf([] { ReadRegistry(L"", L"x", 0); }), L"Path cannot be empty.");

  // A key name longer than the registry allows cannot be created.
  const std::wstring tooLong = L"Software\\" + std::wstring(300, L'k');
  EXPECT_EQ(MessageOf([&] { WriteRegistry(L"HKEY_CURRENT_USER\\" + tooLong, L"v", 1); }),
            L"Failed to open registry key " + tooLong);

  // Trailing backslashes are dropped from the subkey, and the root becomes the value the registry
  // gives HKEY_USERS.
  auto loc = ParseRegistryPath(L"HKEY_USERS\\a\\b\\\\");
  EXPECT_EQ(loc.Root, 0x80000003u);
  EXPECT_EQ(loc.SubKey, L"a\\b");
  EXPECT_EQ(ParseRegistryPath(L"HKEY_DYN_DATA").SubKey, L"");
}

TEST_F(RegistryTest, ValuesRoundTripAndMissingKeysStayMissing) {
  // A missing key gives back the default for both number and text reads, and reading never creates
  // the key.
  EXPECT_EQ(ReadRegistry(Key, L"n", 7), 7);
  EXPECT_EQ(ReadRegistry(Key, L"s", L"def"), L"def");
  EXPECT_FALSE(RegistryExists(Key, L""));
  // A missing value reports the type "String".
  EXPECT_EQ(GetRegistryValueType(Key, L"n"), L"String");
  EXPECT_TRUE(EnumRegistryKeys(Key, true).empty());
  EXPECT_FALSE(RegistryExists(Key, L"")) << "reading must not create the key";

  // A trailing backslash in the path is accepted when writing.
  WriteRegistry(Key + L"\\", L"n", -5);
  WriteRegistry(Key, L"s", L"text \x00E4");
  WriteRegistry(Key, L"b", true);
  WriteRegistry(Key, L"", L"default value");
  EXPECT_EQ(ReadRegistry(Key, L"n", 0), -5);
  EXPECT_EQ(ReadRegistry(Key, L"s", L""), L"text \x00E4");
  // A bool is stored as the integer 1.
  EXPECT_EQ(ReadRegistry(Key, L"b", 0), 1);
  EXPECT_EQ(ReadRegistry(Key, L"", L""), L"default value");
  EXPECT_TRUE(RegistryExists(Key, L"n"));
  EXPECT_FALSE(RegistryExists(Key, L"other"));
  EXPECT_EQ(GetRegistryValueType(Key, L"n"), L"Integer");
  EXPECT_EQ(GetRegistryValueType(Key, L"s"), L"String");
  EXPECT_EQ(GetRegistryValueType(Key, L"missing"), L"String");

  // A value of the wrong kind is an error, not a silent default.
  EXPECT_NE(MessageOf([&] { ReadRegistry(Key, L"n", L""); }).find(L"\"n\""), std::wstring::npos);
  EXPECT_NE(MessageOf([&] { ReadRegistry(Key, L"s", 0); }).find(L"\"s\""), std::wstring::npos);
}

TEST_F(RegistryTest, RawValuesOfOtherKindsAndUnterminatedStrings) {
  auto key = OpenKey(Key, true);
  ASSERT_TRUE(key && *key);
  // Written through the registry object directly: kinds the functions above never write.
  ASSERT_EQ(RawSetValueForTest(*key, L"exp", 2 /*REG_EXPAND_SZ*/, L"%TEMP%\\x", 18), 0);
  ASSERT_EQ(RawSetValueForTest(*key, L"bin", 3 /*REG_BINARY*/, "\1\2\3\4", 4), 0);
  ASSERT_EQ(RawSetValueForTest(*key, L"noterm", 1 /*REG_SZ*/, L"abcdef", 6), 0);  // "abc", no zero
  ASSERT_EQ(RawSetValueForTest(*key, L"odd", 1 /*REG_SZ*/, L"abcdef", 5), 0);     // half a character
  // The direct handle is closed before the reads below, which open the key again by path.
  key->reset();
  EXPECT_EQ(GetRegistryValueType(Key, L"exp"), L"String");
  EXPECT_EQ(GetRegistryValueType(Key, L"bin"), L"String");
  // An expandable string is read as text with its variables left unexpanded.
  EXPECT_EQ(ReadRegistry(Key, L"exp", L""), L"%TEMP%\\x");
  EXPECT_EQ(ReadRegistry(Key, L"noterm", L""), L"abc");
  // 5 bytes hold two whole characters and half of a third, and the half is dropped.
  EXPECT_EQ(ReadRegistry(Key, L"odd", L""), L"ab");
  // Binary data cannot be read as a number, so some error message must come back.
  EXPECT_NE(MessageOf([&] { ReadRegistry(Key, L"bin", 0); }), L"(no error)");
}

TEST_F(RegistryTest, RemovingKeysAndValues) {
  WriteRegistry(Key + L"\\sub\\deeper", L"v", 1);
  WriteRegistry(Key, L"v", 2);
  // With false the subkeys are listed as full paths, one level deep. With true the value names are
  // listed instead.
  auto subkeys = EnumRegistryKeys(Key, false);
  ASSERT_EQ(subkeys.size(), 1u);
  EXPECT_EQ(subkeys[0], Key + L"\\sub");
  EXPECT_EQ(EnumRegistryKeys(Key, true), std::vector<std::wstring>{L"v"});

  RemoveRegistry(Key, L"v");
  RemoveRegistry(Key, L"v");  // a missing value is no error
  EXPECT_FALSE(RegistryExists(Key, L"v"));
  // Removing with an empty value name deletes the key together with every subkey below it.
  RemoveRegistry(Key, L"");
  EXPECT_FALSE(RegistryExists(Key + L"\\sub\\deeper", L""));
  EXPECT_FALSE(RegistryExists(Key, L""));
  RemoveRegistry(Key, L"");  // a missing key is no error

  // Removing a value of a missing key leaves the key behind, empty.
  RemoveRegistry(Key, L"v");
  EXPECT_TRUE(RegistryExists(Key, L""));
  EXPECT_TRUE(EnumRegistryKeys(Key, true).empty());

  // A path that names only a root never deletes the whole hive.
  EXPECT_NE(MessageOf([] { RemoveRegistry(L"HKEY_CURRENT_USER\\", L""); }), L"(no error)");
  EXPECT_NE(MessageOf([] { RemoveRegistry(L"HKEY_CURRENT_USER", L""); }), L"(no error)");
  EXPECT_TRUE(RegistryExists(L"HKEY_CURRENT_USER\\Software", L""));
}

// Records are values named by consecutive numbers: "second" takes the first free name, 2, between
// 1 and 3.
TEST_F(RegistryTest, OrderedRecords) {
  WriteRegistry(Key, L"1", L"first");
  WriteRegistry(Key, L"3", L"third");
  RegistryAddOrderedRecord(Key, L"second", false);
  EXPECT_EQ(ReadRegistry(Key, L"2", L""), L"second");
  // "SECOND" matches the existing "second" regardless of case, so with false nothing is added.
  RegistryAddOrderedRecord(Key, L"SECOND", false);  // present already, other case
  EXPECT_FALSE(RegistryExists(Key, L"4"));
  RegistryAddOrderedRecord(Key, L"SECOND", true);
  // With true it is added anyway, under 4, the next free number after 1, 2 and 3.
  EXPECT_EQ(ReadRegistry(Key, L"4", L""), L"SECOND");

  WriteRegistry(Key, L"5", L"second");
  // With true only the record named 2 is removed, although 4 ("SECOND") and 5 ("second") also
  // match regardless of case.
  RegistryRemoveRecordWithValue(Key, L"Second", true);
  EXPECT_FALSE(RegistryExists(Key, L"2"));
  EXPECT_TRUE(RegistryExists(Key, L"4"));
  // Adjacent matches are all removed: the names are not shifted under the loop.
  RegistryRemoveRecordWithValue(Key, L"second", false);
  auto names = EnumRegistryKeys(Key, true);
  std::sort(names.begin(), names.end());
  // With false both 4 and 5 went, leaving only the records that never matched.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"1", L"3"}));
}

TEST(Registry, ViewsOfTheMachineSoftwareBranch) {
  ASSERT_TRUE(IsOS64()) << "the tests expect the 64-bit prefix";
  const std::wstring name = L"FerryTests" + NewGuidText();
  const std::wstring key = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name;
  // The write without a view lands in the Wow6432Node branch, as the read of that branch through
  // the 64-bit view on the next line shows.
  WriteRegistry(key, L"v", 32);
  WriteRegistry(key, L"v", 64, TRegView::rv64);
  EXPECT_EQ(ReadRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\" + name, L"v", 0, TRegView::rv64), 32);
  EXPECT_EQ(ReadRegistry(key, L"v", 0, TRegView::rv32), 32);
  EXPECT_EQ(ReadRegistry(key, L"v", 0, TRegView::rv64), 64);
  RemoveRegistry(key, L"", TRegView::rv64);
  EXPECT_FALSE(RegistryExists(key, L"", TRegView::rv64));
  // Removing the 64-bit key leaves the default view's key and its value 32 untouched.
  EXPECT_EQ(ReadRegistry(key, L"v", 0), 32);
  RemoveRegistry(key, L"");
  EXPECT_FALSE(RegistryExists(key, L""));
}

TEST(Registry, SharedComponentCounters) {
  ASSERT_EQ(SharedDllsKey(),
            L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\");
  // A file that is on disk.
  const std::filesystem::path onDisk = std::filesystem::temp_directory_path() / ("ferry-shared-" + std::to_string(GetCurrentProcessId()) + ".dll");
  std::ofstream(onDisk) << "x";
  const std::wstring file = onDisk.wstring();
  // Clears any count left by an earlier run, so the first use below starts at 1.
  RemoveShared(file);
  // The first user gets true and raises the count to 1. A second user gets false and raises it to
  // 2.
  EXPECT_TRUE(UseFile(file));
  EXPECT_FALSE(UseFile(file));
  EXPECT_EQ(ReadRegistry(SharedDllsKey(), file, 0), 2);
  // Releasing returns false while a user remains and true for the last one, which also deletes the
  // value.
  EXPECT_FALSE(FreeFile(file));
  EXPECT_EQ(ReadRegistry(SharedDllsKey(), file, 0), 1);
  EXPECT_TRUE(FreeFile(file));
  EXPECT_FALSE(RegistryExists(SharedDllsKey(), file));
  std::filesystem::remove(onDisk);

  // A file that is not on disk starts afresh and is removed by its first release.
  const std::wstring missing = L"C:\\FerryTests\\missing-" + NewGuidText() + L".dll";
  WriteRegistry(SharedDllsKey(), missing, 5);
  // For a file that is not on disk, the stored count of 5 is ignored and counting starts again at
  // 1.
  EXPECT_TRUE(UseFile(missing));
  EXPECT_EQ(ReadRegistry(SharedDllsKey(), missing, 0), 1);
  WriteRegistry(SharedDllsKey(), missing, 5);
  EXPECT_TRUE(FreeFile(missing));
  EXPECT_FALSE(RegistryExists(SharedDllsKey(), missing));

  // A negative count is taken as no user.
  WriteRegistry(SharedDllsKey(), missing, -3);
  // A stored count of -3 is treated as 0, so this use makes it 1.
  EXPECT_TRUE(UseShared(missing, true));
  EXPECT_EQ(ReadRegistry(SharedDllsKey(), missing, 0), 1);
  RemoveShared(missing);
  EXPECT_FALSE(RegistryExists(SharedDllsKey(), missing));
  // The explicit 32-bit branch is the one a 32-bit process sees by default.
  WriteRegistry(SharedDllsKey(), missing, 9);
  EXPECT_EQ(ReadRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", missing, 0), 9);
  RemoveShared(missing);
}
