// Which installed product the package sees, and how it relates to it.
#include <gtest/gtest.h>

#include "engine/registry.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "installer/installer.h"
#include "operations/product_services.h"
#include "platform/registry.h"

namespace ferry {
namespace {

// The package's own ID, one it lists as legacy, and one it lists as incompatible.
const std::wstring Own = L"{6A1B2C3D-0000-4000-8000-0000000000A1}";
const std::wstring Old = L"{6A1B2C3D-0000-4000-8000-0000000000A2}";
const std::wstring Bad = L"{6A1B2C3D-0000-4000-8000-0000000000A3}";

// Sets only variables and the current product (ID Own, version 2.1.7), against which the
// registered versions are compared. The using declarations make the protected members callable
// from the tests.
class ProductsInstaller : public TInstaller {
 public:
  explicit ProductsInstaller(const std::vector<std::pair<std::wstring, std::wstring>>& vars) {
    FRoot = TOperationInfo::Create(nullptr, nullptr);
    FVariables = FRoot;
    for (auto& [name, value] : vars) FVariables->SetValue(name, Variant(value));
    FCurrent.ID = GuidFromText(Own);
    FCurrent.FileDesc.SetVersion(L"2.1.7");
  }
  using TInstaller::InstalledInfo;
  using TInstaller::RegPath;
};

class Products : public ::testing::Test {
 protected:
  // Restarts the engine and clears the uninstall keys of all three IDs in both registry views, so
  // a test never sees another test's registrations.
  void SetUp() override {
    ReleaseOperations();
    StartEngine();
    Clean();
  }
  void TearDown() override {
    Clean();
    ReleaseOperations();
  }
  static void Clean() {
    for (auto& id : {Own, Old, Bad})
      for (auto view : {platform::TRegView::rv32, platform::TRegView::rv64})
        platform::RemoveRegistry(UninstallKey(id), L"", view);
  }
  // Writes to the 64-bit view only. The InstallLocation has trailing backslashes, which read back
  // trimmed as C:\Demo.
  static void Register(const std::wstring& id, const std::wstring& version, const std::wstring& display) {
    const std::wstring key = UninstallKey(id);
    platform::WriteRegistry(key, L"DisplayName", display, platform::TRegView::rv64);
    platform::WriteRegistry(key, L"DisplayVersion", version, platform::TRegView::rv64);
    platform::WriteRegistry(key, L"InstallLocation", L"C:\\Demo\\\\", platform::TRegView::rv64);
  }
};

TEST_F(Products, CompatibilityOfWhatIsInstalled) {
  struct Case {
    const wchar_t* What;
    std::vector<std::pair<std::wstring, std::wstring>> Installed;  // ID, version
    std::wstring IncompatibleVersions;
    TCompatible Expected;
    std::wstring ExpectedID;  // empty: nothing found
  } cases[] = {
      {L"nothing installed", {}, L"", TCompatible::cmSame, L""},
      {L"the same product, older", {{Own, L"2.0.3"}}, L"", TCompatible::cmSame, Own},
      {L"the same product, newer", {{Own, L"2.1.9"}}, L"", TCompatible::cmFuture, Own},
      {L"a legacy product", {{Old, L"1.0.0"}}, L"", TCompatible::cmLegacy, Old},
      {L"an incompatible product before a legacy one", {{Old, L"1.0.0"}, {Bad, L"3.0.0"}}, L"",
       TCompatible::cmIncompatible, Bad},
      {L"an incompatible version of this product", {{Own, L"2.0.5"}}, L"1.9.0;2.0.5", TCompatible::cmIncompatible,
       Own},
      {L"another version than the incompatible ones", {{Own, L"2.0.6"}}, L"2.0.5", TCompatible::cmSame, Own},
  };
  for (const auto& c : cases) {
    // The fixture cleans only around each test, so each case clears the keys itself.
    Clean();
    for (auto& [id, version] : c.Installed) Register(id, version, L"Demo 2.1");
    ProductsInstaller installer({{L"ProductID", Own},
                                 {L"Legacy", L" ;" + Old},
                                 {L"Incompatible", Bad},
                                 {L"IncompatibleVersions", c.IncompatibleVersions}});
    // Own at 2.0.3 is below 2.1.7 and gives cmSame, while 2.1.9 gives cmFuture. With Old and Bad
    // both registered, Bad is reported. IncompatibleVersions must match exactly: 2.0.5 is refused
    // and 2.0.6 is not.
    TSetupInfo info = installer.InstalledInfo();
    EXPECT_EQ(info.Compatible, c.Expected) << ToUtf8(c.What);
    // An ID that is not set counts as nothing found and is compared as empty text.
    EXPECT_EQ(info.HasID() ? GuidToText(info.ID) : L"", c.ExpectedID) << ToUtf8(c.What);
  }
}

TEST_F(Products, RegistrationValues) {
  Register(Own, L"2.0.3", L"Demo Tool 5.2");
  ProductsInstaller installer({{L"ProductID", Own}});
  // The ID is found despite surrounding spaces. Is64 holds because the values were written to the
  // 64-bit view.
  TSetupInfo info = installer.GetInstalledInfo(L"  " + Own + L" ");
  EXPECT_EQ(info.FileDesc.Product, L"Demo Tool");  // the display name without its version
  EXPECT_EQ(info.FileDesc.FullVersion(), L"2.0.3");
  EXPECT_EQ(info.Path, L"C:\\Demo");
  EXPECT_TRUE(info.Is64);
  // The installer's own registry path is the one derived from its ProductID.
  EXPECT_EQ(installer.RegPath(), installer.DoRegPath(Own));
  EXPECT_FALSE(installer.GetInstalledInfo(Bad).HasID());
  // Both an unregistered ID and a blank one give a record without an ID.
  EXPECT_FALSE(installer.GetInstalledInfo(L" ").HasID());
}

}  // namespace
}  // namespace ferry
