// For whom a run installs: the package's offer against the command line and the copies installed, the
// places that follow from it, and the run that must start again with administrator rights (a stand-in
// for the system's consent prompt, which Wine does not have: everything runs as an administrator there).
#include <gtest/gtest.h>

#include <optional>

#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "engine/registry.h"
#include "installer/engine_services.h"
#include "installer/installer.h"
#include "installer/scope_choice.h"
#include "platform/elevation.h"
#include "platform/registry.h"
#include "test_folder.h"

using namespace ferry;

namespace {

// One product ID used both in the package variables and in the uninstall key, so an entry written
// by a test is found as the installed copy.
const std::wstring c_Id = L"{7D3A9E51-2C84-4B6F-A190-5E2D8C7B4F13}";
// The per-user uninstall entry for c_Id; while it exists, a package offering both scopes picks the
// user scope, so each test that writes it removes it again.
const std::wstring c_UserEntry = L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + c_Id;

class CaptureSink : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int) override {}
  void Write(std::wstring_view t) override { text += t; }
  std::wstring text;
};

// By default the process counts as elevated, so no relaunch happens; handed records the arguments
// passed to RunElevated, and an empty answer makes the relaunch count as refused.
class StandInElevation : public platform::IElevation {
 public:
  bool elevated = true;
  std::optional<uint32_t> answer = 0;  // nothing: the user refused the prompt
  std::optional<std::vector<std::wstring>> handed;
  bool IsElevated() override { return elevated; }
  std::optional<uint32_t> RunElevated(const std::wstring&, const std::vector<std::wstring>& arguments) override {
    handed = arguments;
    return answer;
  }
  std::vector<std::wstring> ReceiveArguments(const std::wstring&) override { return {}; }
};

// A controller whose package holds only its identity and its scopes.
class ScopeInstaller : public TInstaller {
 public:
  // scopes and defaultScope become InstallScopes and DefaultScope; an empty one is not set at all,
  // and the cases show that a package with neither installs for the machine.
  std::wstring scopes, defaultScope, temp;
  // Stays empty when the run ends before DispatchMode, as on a refused choice or after the
  // relaunch with rights.
  std::optional<TScopeKind> chosen;
  std::map<std::wstring, std::wstring> seen;  // the variables the flows would see

 protected:
  std::wstring TempFolder() override { return temp; }
  platform::TSignatureCheck CheckOwnSignature() override { return {}; }
  bool SignatureRequired() override { return false; }
  void OpenPackage() override {}
  void AcceptExternalData() override {}
  void InitData() override {
    for (auto [name, value] : {std::pair{L"ProductID", c_Id}, {L"Product", std::wstring(L"Gadget")},
                               {L"InstallPath", std::wstring(L"C:\\Program Files\\Gadget")},
                               {L"InstallScopes", scopes}, {L"DefaultScope", defaultScope}})
      if (!value.empty()) FVariables->SetValue(name, Variant(value));
    FVariables->LoadFromCommandLine();  // over the project's values, as the loading does
    // ResolveScope picks the scope from the values above and may end the run with a message or a
    // relaunch; only then does ApplyScope derive the folders and keys from the chosen scope.
    ResolveScope();
    ApplyScope(true);
  }
  bool PreChecks() override { return true; }
  // Stores the kind and each variable fully expanded, so the tests compare final paths, not
  // templates.
  void DispatchMode() override {
    chosen = FScope.Kind();
    for (const wchar_t* name : {L"SetupPath", L"InstallLog", L"CurrentRegPath", L"InstallPath", L"STARTMENU",
                                L"CurrentUser", L"AllUsers"})
      seen[name] = FVariables->Expand(FVariables->GetText(name));
  }
  // The folders used for a user run: SetupPath is built under the first and the default
  // InstallPath under the second (see WhereEachScopeWrites).
  platform::TUserFolders UserFolders() override {
    return {L"C:\\Users\\u\\AppData\\Local", L"C:\\Users\\u\\AppData\\Local\\Programs",
            L"C:\\Users\\u\\Start Menu", L"C:\\Users\\u\\Desktop"};
  }
  std::vector<std::wstring> GetBlockApp(bool) override { return {}; }
};

struct Outcome {
  int code;
  std::wstring console;
  std::optional<TScopeKind> chosen;
  std::map<std::wstring, std::wstring> seen;
};

// Operations are released and the engine started first, so the registry behind the
// installed-programs list is ready; the console sink and elevation are swapped for the run and
// restored after it, and operations are released again so the next call starts fresh. elevatedCopy
// marks the controller as the copy already started with rights.
Outcome RunScoped(const std::wstring& scopes, const std::wstring& defaultScope, std::vector<std::wstring> args,
            const std::shared_ptr<StandInElevation>& elevation = std::make_shared<StandInElevation>(),
            bool elevatedCopy = false) {
  ReleaseOperations();
  StartEngine();  // the registry behind the installed-programs list
  auto sink = std::make_shared<CaptureSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);
  platform::SetElevation(elevation);
  args.insert(args.begin(), L"C:\\setup.exe");
  SetProcessArguments(args);
  test::TestFolder temp;
  ScopeInstaller installer;
  installer.temp = temp.Path();
  installer.scopes = scopes;
  installer.defaultScope = defaultScope;
  installer.SetElevatedCopy(elevatedCopy);
  int code = installer.RunSequence();
  platform::SetElevation(nullptr);
  SetConsoleSink(old);
  ReleaseOperations();
  return {code, sink->text, installer.chosen, installer.seen};
}

}  // namespace

// A chosen scope means exit code 0, no scope means c_ExitCodeFatalError plus the message; for
// example Both with default User and -allusers gives machine, because a switch beats the default.
TEST(Scope, ChoiceFromThePackageAndTheCommandLine) {
  platform::RemoveRegistry(c_UserEntry, L"");  // no copy left by an earlier run
  using K = TScopeKind;
  struct Case {
    std::wstring scopes, defaultScope;
    std::vector<std::wstring> args;
    std::optional<K> chosen;  // nothing: the run ends with 1 and the message
    std::wstring message;
  } cases[] = {
      {L"", L"", {L"/SilentInstall"}, K::skMachine, L""},
      {L"", L"", {L"/SilentInstall", L"/AllUsers"}, K::skMachine, L""},
      {L"User", L"Machine", {L"/SilentInstall"}, K::skUser, L""},
      {L"Both", L"User", {L"/SilentInstall"}, K::skUser, L""},
      {L"Both", L"Machine", {L"/SilentInstall"}, K::skMachine, L""},
      {L"Both", L"User", {L"/SilentInstall", L"-allusers"}, K::skMachine, L""},
      {L"Both", L"Machine", {L"/SilentInstall", L"/CurrentUser"}, K::skUser, L""},
      {L"Both", L"Machine", {L"/SilentInstall", L"/AllUsers", L"/CurrentUser"}, std::nullopt,
       L"/AllUsers and /CurrentUser exclude each other: give one of them.\r\n"},
      {L"", L"", {L"/SilentInstall", L"/CurrentUser"}, std::nullopt,
       L"This package installs for all users only, which needs administrator rights: /CurrentUser cannot be used.\r\n"},
      {L"User", L"User", {L"/SilentInstall", L"/AllUsers"}, std::nullopt,
       L"This package installs for the current user only: /AllUsers cannot be used.\r\n"},
  };
  for (const Case& c : cases) {
    Outcome o = RunScoped(c.scopes, c.defaultScope, c.args);
    // Labels each case by its scopes, its default and its last argument.
    std::wstring what = c.scopes + L"/" + c.defaultScope + L" " + c.args.back();
    EXPECT_EQ(o.code, c.chosen ? 0 : c_ExitCodeFatalError) << ToUtf8(what);
    EXPECT_EQ(o.chosen, c.chosen) << ToUtf8(what);
    EXPECT_EQ(o.console, c.message) << ToUtf8(what);
  }
}

// With both scopes and no switch, a product installed for one of them is repaired or removed there.
TEST(Scope, AnInstalledCopyDecides) {
  // With InstallLocation set, the run takes the user scope over the Machine default, and
  // InstallPath comes from the entry, not from the package.
  platform::WriteRegistry(c_UserEntry, L"DisplayName", L"Gadget 1.0");
  platform::WriteRegistry(c_UserEntry, L"InstallLocation", L"C:\\Users\\u\\Elsewhere\\Gadget");
  Outcome o = RunScoped(L"Both", L"Machine", {L"/SilentInstall"});
  EXPECT_EQ(o.chosen, TScopeKind::skUser);
  EXPECT_EQ(o.seen[L"InstallPath"], L"C:\\Users\\u\\Elsewhere\\Gadget");
  // The switch still wins.
  EXPECT_EQ(RunScoped(L"Both", L"Machine", {L"/SilentInstall", L"/AllUsers"}).chosen, TScopeKind::skMachine);
  platform::RemoveRegistry(c_UserEntry, L"");
}

// User paths come from UserFolders plus the product ID; the machine SetupPath lies in an Installer
// folder outside any Users path, and its key is under HKEY_LOCAL_MACHINE.
TEST(Scope, WhereEachScopeWrites) {
  Outcome user = RunScoped(L"User", L"", {L"/SilentInstall"});
  EXPECT_EQ(user.seen[L"SetupPath"], L"C:\\Users\\u\\AppData\\Local\\" + c_Id);
  EXPECT_EQ(user.seen[L"InstallLog"], L"C:\\Users\\u\\AppData\\Local\\" + c_Id + L"\\UnInstall.log");
  EXPECT_EQ(user.seen[L"CurrentRegPath"], c_UserEntry);
  EXPECT_EQ(user.seen[L"InstallPath"], L"C:\\Users\\u\\AppData\\Local\\Programs\\Gadget");
  EXPECT_EQ(user.seen[L"STARTMENU"], L"C:\\Users\\u\\Start Menu");
  EXPECT_EQ(user.seen[L"CurrentUser"], L"True");
  EXPECT_EQ(user.seen[L"AllUsers"], L"False");
  // The folder given on the command line is kept.
  EXPECT_EQ(RunScoped(L"User", L"", {L"/SilentInstall", L"-InstallPath=D:\\Mine"}).seen[L"InstallPath"], L"D:\\Mine");

  Outcome machine = RunScoped(L"", L"", {L"/SilentInstall"});
  EXPECT_NE(machine.seen[L"SetupPath"].find(L"\\Installer\\" + c_Id), std::wstring::npos);
  EXPECT_EQ(machine.seen[L"SetupPath"].find(L"Users"), std::wstring::npos);
  EXPECT_EQ(machine.seen[L"CurrentRegPath"],
            L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + c_Id);
  EXPECT_EQ(machine.seen[L"InstallPath"], L"C:\\Program Files\\Gadget");
  EXPECT_EQ(machine.seen[L"AllUsers"], L"True");
}

// A process without rights that picks the machine scope starts a copy with rights and ends with
// that copy's code (7 here); when machine was only the default of a Both package, -AllUsers is
// added so the copy makes the same choice.
TEST(Scope, AnInstallationForAllUsersStartsAgainWithRights) {
  auto elevation = std::make_shared<StandInElevation>();
  elevation->elevated = false;
  elevation->answer = 7;
  Outcome o = RunScoped(L"Both", L"Machine", {L"/SilentInstall", L"-Port=81"}, elevation);
  EXPECT_EQ(o.code, 7);  // the copy's
  EXPECT_EQ(o.chosen, std::nullopt);  // this run went no further
  EXPECT_EQ(elevation->handed, (std::vector<std::wstring>{L"/SilentInstall", L"-Port=81", L"-AllUsers"}));

  // A package for all users only hands over its command line as it is.
  elevation->handed.reset();
  EXPECT_EQ(RunScoped(L"", L"", {L"/SilentInstall"}, elevation).code, 7);
  EXPECT_EQ(elevation->handed, (std::vector<std::wstring>{L"/SilentInstall"}));

  // For the current user nothing is asked.
  elevation->handed.reset();
  o = RunScoped(L"Both", L"Machine", {L"/SilentInstall", L"/CurrentUser"}, elevation);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.chosen, TScopeKind::skUser);
  EXPECT_FALSE(elevation->handed);

  // The prompt refused.
  elevation->answer.reset();
  o = RunScoped(L"", L"", {L"/SilentInstall"}, elevation);
  EXPECT_EQ(o.code, c_ExitCodeUserCancelled);
  EXPECT_EQ(o.console, L"Installing for all users needs administrator rights, and they were not given: the "
                       L"installation was cancelled.\r\n");

  // The copy itself never asks again.
  elevation->handed.reset();
  // The copy started with rights but still without them fails with c_ExitCodeFatalError instead of
  // starting yet another copy.
  o = RunScoped(L"", L"", {L"/SilentInstall"}, elevation, true);
  EXPECT_EQ(o.code, c_ExitCodeFatalError);
  EXPECT_FALSE(elevation->handed);
  EXPECT_NE(o.console.find(L"runs without them"), std::wstring::npos);
}

// Arguments packed for the channel come back unchanged, including spaces, quotes, a non-ASCII
// letter and an empty argument; an empty input gives no arguments, and a malformed one throws
// Error.
TEST(Scope, ArgumentsThroughTheChannel) {
  std::vector<std::wstring> args = {L"/SilentInstall", L"-SetupPassword=p \u00e4ss \"x\"", L"", L"-InstallPath=C:\\A B"};
  EXPECT_EQ(platform::UnpackArguments(platform::PackArguments(args)), args);
  EXPECT_TRUE(platform::UnpackArguments("").empty());
  EXPECT_THROW(platform::UnpackArguments(std::string("a\0b", 3)), Error);  // odd length
  EXPECT_THROW(platform::UnpackArguments(std::string("a\0", 2)), Error);   // not ended
}
