// The conditions checked before anything is installed, and the card of the first that fails.
#include <gtest/gtest.h>

#include <map>

#include "foundation/process_args.h"
#include "installer/installer.h"
#include "installer/preconditions.h"

namespace ferry {
namespace {

// Test double for the installer: the installed product and the other products on the machine are
// plain fields that each case fills in, so the checks read no real registry.
class PreconditionsInstaller : public TInstaller {
 public:
  PreconditionsInstaller() {
    // A bare root operation serves as the variable store, so Variables() in the tests writes here.
    // The current product is Ferry, major version 3, which is how the patch case's card reads
    // "Ferry 3".
    FRoot = TOperationInfo::Create(nullptr, nullptr);
    FVariables = FRoot;
    FCurrent.FileDesc.Product = L"Ferry";
    FCurrent.FileDesc.Major = 3;
  }
  TSetupInfo installed;
  std::map<std::wstring, TSetupInfo> registered;
  TSetupInfo InstalledInfo() override { return installed; }
  // Looks up the exact ID. An unknown ID yields a default TSetupInfo, and the checks report that
  // software as not found.
  TSetupInfo GetInstalledInfo(const std::wstring& id) override {
    auto it = registered.find(id);
    return it == registered.end() ? TSetupInfo{} : it->second;
  }
};

// Builds the record of an installed product. ID[0] is set to 1 so the record's ID differs from a
// default one.
TSetupInfo Product(const std::wstring& name, const std::wstring& version, TCompatible compatible) {
  TSetupInfo info;
  info.ID[0] = 1;
  info.FileDesc.Product = name;
  info.FileDesc.SetVersion(version);
  info.Compatible = compatible;
  return info;
}

TEST(Preconditions, TheFirstFailingConditionFillsTheCard) {
  // The only product registered in every case, as Tools 4.2.1. Required entries name it as
  // ID|name|version.
  const std::wstring tools = L"{00000000-0000-4000-8000-00000000000A}";
  struct Case {
    const char* what;
    std::vector<std::wstring> switches;
    std::vector<std::pair<std::wstring, std::wstring>> vars;
    TSetupInfo installed;
    std::wstring caption;  // empty: every condition holds
    std::wstring description = L"";
  } cases[] = {
      {"nothing installed, nothing required", {}, {}, {}, L""},
      {"required software present in the version asked for", {}, {{L"Required", tools + L"|Tools|4.2"}}, {}, L""},
      {"required software missing", {}, {{L"Required", L"{00000000-0000-4000-8000-00000000000B}|Runtime"}}, {},
       L"Runtime is not found", L"Close this wizard, set up Runtime, and then run this installer again"},
      {"required software in another version", {}, {{L"Required", tools + L"|Tools|5"}}, {}, L"Tools 5 is not found"},
      {"a newer version installed", {}, {}, Product(L"Ferry", L"4.0.0", TCompatible::cmFuture),
       L"The newer version of Ferry 4 is installed", L"Failed to install the older version of the product."},
      {"a newer version, skipped on the command line", {L"/SkipFutureVersion"}, {},
       Product(L"Ferry", L"4.0.0", TCompatible::cmFuture), L""},
      {"an incompatible product installed", {}, {}, Product(L"Oldie", L"1.0.0", TCompatible::cmIncompatible),
       L"Incompatible Oldie 1 is installed", L"Uninstall this product to proceed"},
      {"a legacy product is replaced, not refused", {}, {}, Product(L"Oldie", L"1.0.0", TCompatible::cmLegacy),
       L""},
      {"a patch without the product", {}, {{L"PatchMode", L"True"}}, {},
       L"The compatible version of Ferry 3 is not installed",
       L"Failed to install the patch without having the compatible version of the product."},
  };
  for (const Case& c : cases) {
    // Process arguments start with the program name, and the case's switches follow it;
    // /SkipFutureVersion lets a newer installed version pass.
    std::vector<std::wstring> args{L"setup.exe"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    SetProcessArguments(args);
    // A fresh installer for each case keeps one case's variables and registered products out of
    // the next.
    PreconditionsInstaller installer;
    installer.registered[tools] = Product(L"Tools", L"4.2.1", TCompatible::cmSame);
    for (auto& [name, value] : c.vars) installer.Variables().SetValue(name, Variant(value));
    installer.installed = c.installed;
    TPreconditions checks(installer);
    TPreconditionCard card;
    // Check returns true exactly when no card caption was set. A Required version of "4.2" passes
    // against 4.2.1, while "5" fails.
    EXPECT_EQ(checks.Check(card), c.caption.empty()) << c.what;
    EXPECT_EQ(card.Caption, c.caption) << c.what;
    if (!c.description.empty()) {
      EXPECT_EQ(card.Description, c.description) << c.what;
    }
    // The card is expected to stay disabled whether or not a condition failed.
    EXPECT_FALSE(card.Enabled) << c.what;
  }
  // Resets the arguments so later tests don't see the last case's switches.
  SetProcessArguments({L"setup.exe"});
}

TEST(Preconditions, MissingRequiredSoftwareEndsTheRunAsFinished) {
  PreconditionsInstaller installer;
  // An entry with nothing before the bar throws Error instead of reporting missing software.
  installer.Variables().SetValue(L"Required", Variant(std::wstring(L"|Nameless")));
  TPreconditions checks(installer);
  std::wstring name;
  EXPECT_THROW(checks.CheckRequiredSoftware(name), Error);
  installer.Variables().SetValue(L"Required", Variant(std::wstring(L"{00000000-0000-4000-8000-00000000000C}|X")));
  // A well-formed but unregistered ID returns false, puts the name after the bar into the out
  // parameter, and sets Finished to True.
  EXPECT_FALSE(checks.CheckRequiredSoftware(name));
  EXPECT_EQ(name, L"X");
  EXPECT_EQ(installer.Variables().GetText(L"Finished"), L"True");
}

}  // namespace
}  // namespace ferry
