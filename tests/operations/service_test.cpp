// The service operation through the real service manager, with a small service program of the tests:
// install, state changes, the undo log that brings the machine back, a service that fails to start,
// and input that must be refused before anything is changed.
#include "file_test_support.h"
#include "operations_test_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"

namespace ferry::test {
namespace {

namespace svc = platform;
using platform::TServiceStartType;

// The one service name every test installs, changes and removes; SetUp and TearDown both remove
// it, so a service left behind by an earlier run cannot turn an install into a replacement.
const std::wstring c_Name = L"FerryTestSvc";
// The key under which the service manager keeps each service; the first test compares an export of
// it before the install with one after the undo.
const std::wstring c_Services = L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";

// Asks the system's own tool rather than the platform layer whether the service exists; the exit
// code is 0 only when sc.exe finds it, so a nonzero result backs up a missing state.
uint32_t ScQuery() { return platform::Exec(L"sc.exe", L"query " + c_Name, false, true, false); }

// Cuts the running module's path at its last slash or backslash to get its folder, then goes one
// folder up and into platform\proc to find the helper service program.
std::wstring TestService() {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/")) + L"\\..\\platform\\proc\\test_service.exe";
}

// Each test gets a fresh root, a copy of the helper service in a folder whose name has a blank,
// and one undo log per Run; Undo plays those logs back so the machine ends as it began.
class ServiceOp : public ::testing::Test {
 protected:
  // The operation kinds must be registered before Compile can read any operation text, and the
  // service is removed before the root is made so no leftover service is seen as the one being
  // replaced.
  void SetUp() override {
    RegisterRealKinds();
    Remove();
    root = NewRoot();
    // A folder and program name with blanks: the registered command line must quote them.
    program = folder / L"test service.exe";
    // The copy, not the helper in the build folder, is what gets registered, so the registered
    // command line points into the test folder with its blanks.
    fs::copy_file(fs::path(TestService()), fs::path(program));
  }
  // Removes the service even when an assertion ended the test before its Undo ran, then releases
  // the operations.
  void TearDown() override {
    Remove();
    ReleaseOperations();
  }
  // Removes the service by c_Name whether or not it exists; the result is not checked, so it can
  // run at the start and end of every test.
  static void Remove() { svc::UnInstallService(L"", c_Name, c_Name, L""); }

  // Plays the operations forward into an undo log of their own; answers the errors.
  std::vector<std::wstring> Run(const std::wstring& text) {
    // A new undo stream per Run lets Undo play several runs back in reverse; the controller is
    // replaced too, so Warnings only ever reports the last run.
    undo.push_back(TtlStream::Create());
    controller = std::make_unique<TFakeController>();
    // Compiles the text under the fixture's root and plays it forward, writing the undo steps into
    // this run's log and the warnings into the fake controller; the errors are returned.
    return Play(root, Compile(text, root), undo.back(), true, controller.get());
  }
  // Plays the undo logs backwards, the last one first.
  void Undo() {
    // The last run's log goes first because later runs depend on what earlier ones left: a Stop
    // has to be undone while the service its install created still exists.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      // Playing backwards writes no undo log of its own; errors.front() is only streamed when the
      // expectation fails, so it never reads an empty vector.
      auto errors = Play(root, *it, nullptr, false);
      EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // Clearing the logs lets a test call Undo more than once without playing any log twice; the
    // bad-input loop depends on this between its cases.
    undo.clear();
  }
  std::vector<std::wstring> Warnings() const { return test::Warnings(*controller); }
  // A config with only the name, command line and caption set, for tests that install a service
  // directly to set up the state a Run then replaces or stops.
  svc::TServiceConfig Config(const std::wstring& commandLine, const std::wstring& caption) {
    svc::TServiceConfig config;
    config.Name = c_Name;
    config.CommandLine = commandLine;
    config.DisplayName = caption;
    return config;
  }

  TTestFolder folder{L"svc dir"};
  std::wstring program;
  std::shared_ptr<TOperationInfo> root;
  // One log per Run, in the order the runs happened.
  std::vector<ItlStreamPtr> undo;
  std::unique_ptr<TFakeController> controller;
};

TEST_F(ServiceOp, InstallStopStartRestartThenTheUndoLogRemovesTheServiceAndItsKey) {
  // The 64-bit view is read because the service keys live there; equality after the undo proves no
  // key or value of the service stays behind.
  const TRegistryExport before = ExportKey(c_Services, platform::TRegView::rv64);
  ASSERT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceMissing);

  // An unquoted program path with blanks, followed by arguments.
  ASSERT_TRUE(Run(L"Service: {Name: " + Q(c_Name) + L" Target: " + Q(program + L" -quiet") +
                  L" Caption: \"Ferry Test Service\" Description: \"Made by the tests\" TimeOut: 60}")
                  .empty());
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceRunning);
  auto config = svc::ReadServiceConfig(c_Name).value();
  // The blanks in "test service.exe" did not split the path: the operation found where the program
  // ends and quoted only that part, leaving -quiet outside the quotes.
  EXPECT_EQ(config.CommandLine, L"\"" + program + L"\" -quiet");
  EXPECT_EQ(platform::ReadRegistry(c_Services + L"\\" + c_Name, L"ImagePath", L""), L"\"" + program + L"\" -quiet");
  EXPECT_EQ(config.DisplayName, L"Ferry Test Service");
  EXPECT_EQ(config.Description, L"Made by the tests");
  // No StartType was given, and an installed service starts automatically.
  EXPECT_EQ(config.StartType, TServiceStartType::sstAuto);
  EXPECT_EQ(ScQuery(), 0u);

  // Each action runs as its own operation with its own undo log, followed by the state it must
  // leave; Restart ends running just like Start.
  const struct {
    const wchar_t* action;
    uint32_t state;
  } steps[] = {{L"Stop", svc::c_ServiceStopped},
               {L"WaitForStop", svc::c_ServiceStopped},
               {L"Start", svc::c_ServiceRunning},
               {L"Restart", svc::c_ServiceRunning},
               {L"WaitForStart", svc::c_ServiceRunning}};
  for (const auto& step : steps) {
    auto errors = Run(L"Service: {Action: \"" + std::wstring(step.action) + L"\" Name: " + Q(c_Name) + L" TimeOut: 60}");
    EXPECT_TRUE(errors.empty()) << step.action << ": " << errors.front();
    EXPECT_EQ(svc::GetServiceState(c_Name), step.state) << step.action;
  }

  // Six logs are undone: the five actions from last to first, then the install, which deletes the
  // service.
  Undo();
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceMissing);
  // The system's own tool agrees: the service does not exist (Windows answers 1060, Wine 1).
  EXPECT_NE(ScQuery(), 0u);
  EXPECT_EQ(ExportKey(c_Services, platform::TRegView::rv64), before);
}

TEST_F(ServiceOp, AServiceThatFailsToStartIsReportedAndTheRollbackRemovesIt) {
  // The helper started with -fail ends without running; the whole command line is quoted by the
  // test this time.
  auto errors = Run(L"Service: {Name: " + Q(c_Name) + L" Target: " + Q(L"\"" + program + L"\" -fail") + L" TimeOut: 60}");
  ASSERT_EQ(errors.size(), 1u);
  // Depending on when the system notices the end, the start request itself fails or the service is
  // found stopped instead of running; either way the service's own reason is reported.
  EXPECT_TRUE(errors[0].find(L"The state of the " + c_Name + L" service is 1 and differs from expected state 4") !=
                  std::wstring::npos ||
              errors[0].find(L"Failed to start service") != std::wstring::npos)
      << errors[0];
  // Whichever message came, it must carry the service's own error code 3, which the helper program
  // reports.
  EXPECT_NE(errors[0].find(L"own error code 3"), std::wstring::npos) << errors[0];
  // The failed start leaves the service registered but stopped; only its install's undo log
  // removes it.
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceStopped);

  Undo();
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceMissing);
  // Both the service and its registry key are gone, checked in the same 64-bit view the service
  // manager writes.
  EXPECT_FALSE(platform::RegistryExists(c_Services + L"\\" + c_Name, L"", platform::TRegView::rv64));
}

TEST_F(ServiceOp, AServiceReplacedByTheSetupIsRegisteredAgainAsItWas) {
  svc::TServiceConfig old = Config(L"\"" + program + L"\" -old", L"Old Ferry Service");
  old.Description = L"the one before";
  old.StartType = TServiceStartType::sstManual;
  // Installs the old service directly, with manual start and another caption and description, so
  // the operation must replace an existing registration.
  svc::InstallService(old, L"", false, 0);
  ASSERT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceStopped);

  ASSERT_TRUE(Run(L"Service: {Name: " + Q(c_Name) + L" Target: " + Q(program) + L" Caption: \"New\" TimeOut: 60}").empty());
  auto now = svc::ReadServiceConfig(c_Name).value();
  EXPECT_EQ(now.DisplayName, L"New");
  // The replacement starts automatically although the old one was manual, so the undo has to bring
  // back the old start type.
  EXPECT_EQ(now.StartType, TServiceStartType::sstAuto);
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceRunning);

  Undo();
  // Each field the replacement changed is compared with the old config: the undo log recorded the
  // registration as it was and restores it instead of deleting the service.
  auto back = svc::ReadServiceConfig(c_Name).value();
  EXPECT_EQ(back.CommandLine, old.CommandLine);
  EXPECT_EQ(back.DisplayName, old.DisplayName);
  EXPECT_EQ(back.Description, old.Description);
  EXPECT_EQ(back.StartType, old.StartType);
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceStopped);
}

TEST_F(ServiceOp, AServiceStoppedForTheUpgradeRunsAgainAfterTheUndo) {
  // The service is installed and started first, so the Stop below is the upgrade stopping a
  // running service.
  svc::InstallService(Config(L"\"" + program + L"\"", L"Running Ferry Service"), L"", true, 60000);
  ASSERT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceRunning);
  ASSERT_TRUE(Run(L"Service: {Action: \"Stop\" Name: " + Q(c_Name) + L" TimeOut: 60}").empty());
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceStopped);
  // The Stop's undo starts the service again because it was running before the Stop.
  Undo();
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceRunning);
}

TEST_F(ServiceOp, BadNamesPathsAndDependenciesAreRefusedAndLeaveNothingBehind) {
  // The only valid target; each case breaks one other property.
  const std::wstring target = L" Target: " + Q(program);
  const struct {
    std::wstring props;
    std::wstring error;
  } cases[] = {
      {L"Name: \"Ferry Test Svc\"" + target, L"must not contain blanks"},
      {L"Name: " + Q(L"Ferry\"Svc") + target, L"must not contain blanks, quotes"},
      {L"Name: " + Q(c_Name) + L" Caption: " + Q(L"The \"best\" service") + target, L"display name"},
      {L"Name: " + Q(c_Name) + L" Dependencies: \"FerryNoSuchService\"" + target,
       L"depends on the service \"FerryNoSuchService\", which does not exist"},
      {L"Name: " + Q(c_Name) + L" Target: " + Q(folder / L"missing service.exe"),
       L"Can not find the binary file for the service \"" + folder / L"missing service.exe" + L"\"."},
  };
  // Every case must be refused with exactly one error before any change, and its Undo must find
  // nothing to remove.
  for (const auto& c : cases) {
    auto errors = Run(L"Service: {" + c.props + L" TimeOut: 60}");
    ASSERT_EQ(errors.size(), 1u) << c.props;
    EXPECT_NE(errors[0].find(c.error), std::wstring::npos) << errors[0];
    Undo();
    // Both names are checked because the first case asks for a service whose name has blanks.
    EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceMissing) << c.props;
    EXPECT_EQ(svc::GetServiceState(L"Ferry Test Svc"), svc::c_ServiceMissing);
  }
}

// Delayed start and restart on failure are settings some systems refuse while the service itself is
// fine: what was not kept becomes a warning, and the service runs.
TEST_F(ServiceOp, SettingsTheSystemRefusesBecomeWarnings) {
  ASSERT_TRUE(Run(L"Service: {Name: " + Q(c_Name) + L" Target: " + Q(program) +
                  L" StartType: \"DelayedAuto\" RestartOnFailure: \"5\" TimeOut: 60}")
                  .empty());
  EXPECT_EQ(svc::GetServiceState(c_Name), svc::c_ServiceRunning);
  auto config = svc::ReadServiceConfig(c_Name).value();
  auto warnings = Warnings();
  // True when any warning of the last run contains the given text.
  auto warned = [&](const std::wstring& text) {
    for (auto& w : warnings)
      if (w.find(text) != std::wstring::npos) return true;
    return false;
  };
  // Tying each warning to what was read back lets the test pass where the system keeps the setting
  // and where it refuses it, as long as a refusal is never silent.
  EXPECT_EQ(warned(L"starts automatically, but without the delay"), config.StartType != TServiceStartType::sstDelayedAuto);
  EXPECT_EQ(warned(L"will not be restarted when it fails"), config.RestartOnFailure != 5);
  // The environment must refuse at least one setting, or the warning path would go untested.
  EXPECT_FALSE(warnings.empty()) << "this test environment is expected to refuse at least one of the settings";
}

}  // namespace
}  // namespace ferry::test
