// File associations shared by products of one family, in the registry of the test prefix.
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/file_types.h"
#include "platform/registry.h"
#include "platform/registry_values.h"

namespace ferry::platform {
namespace {

// Keys are written as full names starting with the root key.
const std::wstring HKCR = L"HKEY_CLASSES_ROOT\\";
const std::wstring Ext = L"ferrytype";
const std::wstring Exe = L"C:\\Program Files\\Editor\\editor.exe";

class FileTypes : public ::testing::Test {
 protected:
  // Cleaning both before and after each test keeps leftovers of a failed run from deciding
  // ownership of the extension.
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    RemoveRegistry(HKCR + L"." + Ext, L"");
    for (const auto& progId : {L"Other.Program", L"Alpha.FileExtension.ferrytype.1", L"Beta.FileExtension.ferrytype.2"})
      RemoveRegistry(HKCR + progId, L"");
    // The per-user key holds the UserChoice value that Choice reads.
    RemoveRegistry(UserExtensionKey(Ext, L""), L"");
  }
  // An association owned by a program whose open command names the given folder.
  static void Owner(const std::wstring& progId, const std::wstring& command) {
    WriteRegistry(HKCR + L"." + Ext, L"", progId);
    WriteRegistry(HKCR + progId + L"\\Shell\\Open\\Command", L"", command);
  }
  static std::wstring Current() { return ReadRegistry(HKCR + L"." + Ext, L"", L"<none>"); }
  static std::wstring Choice() { return ReadRegistry(UserExtensionKey(Ext, L"UserChoice"), L"ProgId", L"<none>"); }
};

TEST(FileTypeNames, ProgIdsAndExtensions) {
  // The ProgId is the product, FileExtension, the extension and the version, joined by dots.
  EXPECT_EQ(GenerateProgId(L"txt2", L"Editor", L"5"), L"Editor.FileExtension.txt2.5");
  struct Case {
    std::wstring Given, Result;  // empty result: refused
  } cases[] = {
      {L"abc", L"abc"}, {L".abc", L"abc"}, {L"a-b_c1", L"a-b_c1"}, {L"", L""}, {L".", L""}, {L"a.b", L""},
      {L"a b", L""}, {L"a\\b", L""}, {L"a/b", L""}, {L"a*", L""}, {L"a?", L""}, {L"a|b", L""}, {L"a\"", L""},
      {L"a:b", L""}, {L"a<", L""}, {std::wstring(L"a\tb"), L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Given));
    if (c.Result.empty()) {
      try {
        CheckFileExtension(c.Given);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        // Only the start of the message is compared; the reason after the colon differs per case.
        EXPECT_EQ(e.Message().rfind(L"The file extension \"" + c.Given + L"\" cannot be registered: ", 0), 0u)
            << ToUtf8(e.Message());
      }
    } else {
      // A leading dot is dropped, so ".abc" gives "abc"; a dot anywhere else is refused.
      EXPECT_EQ(CheckFileExtension(c.Given), c.Result);
    }
  }
}

TEST_F(FileTypes, RegistrationWritesProgIdCommandIconAndTakesAFreeExtension) {
  // An extension nobody owns is taken, and RegFileType reports true. An icon given as a bare
  // number becomes an index into the program.
  EXPECT_TRUE(RegFileType(Ext, Exe, L"Editor document", L"3", L"Alpha", L"1", {}));
  const std::wstring progId = L"Alpha.FileExtension.ferrytype.1";
  EXPECT_EQ(Current(), progId);
  EXPECT_TRUE(RegistryExists(HKCR + L"." + Ext + L"\\OpenWithProgids", progId));
  EXPECT_EQ(ReadRegistry(HKCR + progId, L"", L""), L"Editor document");
  EXPECT_EQ(ReadRegistry(HKCR + progId + L"\\Shell\\Open\\Command", L"", L""), L"\"" + Exe + L"\" \"%1\"");
  EXPECT_EQ(ReadRegistry(HKCR + progId + L"\\DefaultIcon", L"", L""), L"\"" + Exe + L"\",3");
  // The per-user choice is set to the same ProgId.
  EXPECT_EQ(Choice(), progId);

  // An icon given with its own path is written as given.
  RegFileType(Ext, Exe, L"Editor document", L"C:\\icons\\doc.ico,2", L"Alpha", L"1", {});
  EXPECT_EQ(ReadRegistry(HKCR + progId + L"\\DefaultIcon", L"", L""), L"C:\\icons\\doc.ico,2");
}

TEST_F(FileTypes, TheProductListDecidesWhoTakesAnExtensionThatIsInUse) {
  struct Case {
    const wchar_t* Why;
    std::wstring OwnerCommand;
    std::vector<std::wstring> Products;
    bool TakeOver;
  } cases[] = {
      {L"the owner is listed before this product", L"\"C:\\Apps\\Beta\\beta.exe\" \"%1\"", {L"Beta", L"Alpha"}, false},
      {L"the owner is listed after this product", L"\"C:\\Apps\\Beta\\beta.exe\" \"%1\"", {L"Alpha", L"Beta"}, true},
      {L"the owner is outside the list", L"\"C:\\Apps\\Viewer\\viewer.exe\" \"%1\"", {L"Beta", L"Alpha"}, true},
      {L"this product is not listed", L"\"C:\\Apps\\Viewer\\viewer.exe\" \"%1\"", {L"Beta"}, false},
      {L"no list at all", L"\"C:\\Apps\\Viewer\\viewer.exe\" \"%1\"", {}, false},
      {L"the owner has no open command", L"", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Why));
    // All cases share one test, so each one starts from a clean registry and a fresh foreign
    // owner.
    Clean();
    Owner(L"Other.Program", c.OwnerCommand);
    // NeedOverwrite predicts what RegFileType then does. Per the table, an owner listed before
    // this product, or an empty or this-product-less list, keeps the extension. An owner without
    // an open command loses it even with no list.
    EXPECT_EQ(NeedOverwrite(Ext, L"Alpha", c.Products), c.TakeOver);
    EXPECT_EQ(RegFileType(Ext, Exe, L"doc", L"0", L"Alpha", L"1", c.Products), c.TakeOver);
    EXPECT_EQ(Current(), c.TakeOver ? L"Alpha.FileExtension.ferrytype.1" : L"Other.Program");
    EXPECT_TRUE(RegistryExists(HKCR + L"." + Ext + L"\\OpenWithProgids", L"Alpha.FileExtension.ferrytype.1"))
        << "the open-with list has the product either way";
  }
}

TEST_F(FileTypes, UnregisteringHandsTheExtensionToTheProductLeftAndTheLastOneTakesTheKey) {
  RegFileType(Ext, L"C:\\Apps\\Beta\\beta.exe", L"doc", L"0", L"Beta", L"2", {});
  // Alpha is listed before Beta, so it takes the extension from Beta, which registered first.
  RegFileType(Ext, Exe, L"doc", L"0", L"Alpha", L"1", {L"Alpha", L"Beta"});
  ASSERT_EQ(Choice(), L"Alpha.FileExtension.ferrytype.1");

  // Unregistering Alpha hands both the extension and the user choice back to Beta, the product
  // still registered.
  UnRegFileType(Ext, L"Alpha", L"1");
  EXPECT_FALSE(RegistryExists(HKCR + L"Alpha.FileExtension.ferrytype.1", L""));
  EXPECT_EQ(Current(), L"Beta.FileExtension.ferrytype.2");
  EXPECT_EQ(Choice(), L"Beta.FileExtension.ferrytype.2");
  EXPECT_EQ(EnumRegistryKeys(HKCR + L"." + Ext + L"\\OpenWithProgids", true),
            std::vector<std::wstring>{L"Beta.FileExtension.ferrytype.2"});

  // With the last product gone, the whole extension key and the user choice are removed.
  UnRegFileType(Ext, L"Beta", L"2");
  EXPECT_FALSE(RegistryExists(HKCR + L"." + Ext, L""));
  EXPECT_EQ(Choice(), L"<none>");
}

TEST_F(FileTypes, TheLastProductLeavesWhatOthersKeptInTheExtensionKey) {
  // Another program's ShellNew entry is written before the registration.
  WriteRegistry(HKCR + L"." + Ext + L"\\ShellNew", L"NullFile", L"");
  RegFileType(Ext, Exe, L"doc", L"0", L"Alpha", L"1", {});
  UnRegFileType(Ext, L"Alpha", L"1");
  // Because of that entry, the extension key stays; only this product's values and the open-with
  // list go.
  EXPECT_TRUE(RegistryExists(HKCR + L"." + Ext + L"\\ShellNew", L"NullFile"));
  EXPECT_FALSE(RegistryExists(HKCR + L"." + Ext + L"\\OpenWithProgids", L""));
  EXPECT_EQ(Current(), L"<none>");
}

}  // namespace
}  // namespace ferry::platform
