// Services through the real service manager with the tests' service program, and the command-line and
// name rules applied before a service is registered.
#include <gtest/gtest.h>
#include <windows.h>
#undef StartService  // the service layer's own function, not the system's macro

#include <set>

#include "foundation/errors.h"
#include "platform/services.h"
#include "proc_test_support.h"
#include "support/message_of.h"

namespace ferry::platform {
namespace {

using ferry::test::Helper;
using ferry::test::MessageOf;

// A fixed name lets each test find and remove a service left behind by an earlier, interrupted
// run.
const std::wstring c_Name = L"FerryPlatformTestSvc";

// Builds a configuration for the test service name, with only the command line changing between
// tests.
TServiceConfig Config(const std::wstring& commandLine) {
  TServiceConfig config;
  config.Name = c_Name;
  config.CommandLine = commandLine;
  config.DisplayName = L"Ferry platform test service";
  return config;
}

// Removing the service before and after each test keeps the tests independent even when one of
// them fails partway.
class Services : public ::testing::Test {
 protected:
  void SetUp() override { UnInstallService(L"", c_Name, c_Name, L""); }
  void TearDown() override { UnInstallService(L"", c_Name, c_Name, L""); }
};

TEST(ServiceCommand, AProgramWithBlanksIsAlwaysQuotedAndNeverAShorterPathThatHappensToExist) {
  // C:\Program exists as a file, so splitting the unquoted command line at its first blank would
  // wrongly pick it as the program.
  const std::set<std::wstring> files = {L"C:\\Program", L"C:\\Program Files\\App\\svc.exe", L"C:\\tools\\svc.exe"};
  // Stands in for the file system: only the three paths in the set exist.
  auto exists = [&](const std::wstring& path) { return files.count(path) > 0; };
  const struct {
    const wchar_t* commandLine;
    const wchar_t* program;
    const wchar_t* arguments;
  } cases[] = {
      {L"C:\\Program Files\\App\\svc.exe", L"C:\\Program Files\\App\\svc.exe", L""},
      {L"C:\\Program Files\\App\\svc.exe -run now", L"C:\\Program Files\\App\\svc.exe", L"-run now"},
      {L"\"C:\\Program Files\\App\\svc.exe\" -run", L"C:\\Program Files\\App\\svc.exe", L"-run"},
      {L"  \"C:\\Program Files\\App\\svc.exe\"", L"C:\\Program Files\\App\\svc.exe", L""},
      {L"C:\\tools\\svc.exe /x", L"C:\\tools\\svc.exe", L"/x"},
      // Nothing of it exists: the arguments start at the first " -".
      {L"C:\\Missing Folder\\svc.exe -a -b", L"C:\\Missing Folder\\svc.exe", L"-a -b"},
      {L"\"C:\\unterminated\\svc.exe", L"C:\\unterminated\\svc.exe", L""},
  };
  for (const auto& c : cases) {
    TServiceCommand command = SplitServiceCommand(c.commandLine, exists);
    EXPECT_EQ(command.Program, c.program) << c.commandLine;
    EXPECT_EQ(command.Arguments, c.arguments) << c.commandLine;
    // A program whose path contains a blank must start the image path enclosed in quotes, which
    // takes 2 more characters than the program itself.
    if (command.Program.find(L' ') != std::wstring::npos) {
      EXPECT_EQ(command.ImagePath().substr(0, command.Program.size() + 2), L"\"" + command.Program + L"\"");
    }
  }
}

// A program without blanks keeps the form it was given in: a service registered again as it was reads back
// the same command line.
TEST(ServiceCommand, AProgramWithoutBlanksIsRegisteredAsGiven) {
  // Only C:\tools\svc.exe exists. Each command line, quoted or not, with or without arguments,
  // must come back unchanged.
  auto exists = [](const std::wstring& path) { return path == L"C:\\tools\\svc.exe"; };
  for (const wchar_t* commandLine : {L"C:\\tools\\svc.exe /x", L"\"C:\\tools\\svc.exe\" /x", L"C:\\tools\\svc.exe"})
    EXPECT_EQ(SplitServiceCommand(commandLine, exists).ImagePath(), commandLine);
}

TEST(ServiceNames, NamesTheServiceManagerWouldTakeBadlyAreRefused) {
  // 257 characters is one more than the 256 the names may have.
  const std::wstring longName(257, L'a');
  const struct {
    std::wstring name, display;
    std::vector<std::wstring> dependencies;
    const wchar_t* error;  // none: accepted
  } cases[] = {
      {L"Good_Name-1.0", L"A display name with blanks", {L"RpcSs", L"+NetworkProvider"}, nullptr},
      {L"", L"x", {}, L"The service name is empty."},
      {L"two words", L"x", {}, L"must not contain blanks"},
      {L"quote\"d", L"x", {}, L"must not contain blanks, quotes"},
      {L"back\\slash", L"x", {}, L"slashes"},
      {L"tab\there", L"x", {}, L"control characters"},
      {longName, L"x", {}, L"is longer than 256 characters"},
      {L"Svc", L"say \"hi\"", {}, L"The service display name \"say \"hi\"\" must not"},
      {L"Svc", L" padded", {}, L"begin or end with blanks"},
      {L"Svc", L"   ", {}, L"must not be blank"},
      {L"Svc", L"x", {L"bad dependency"}, L"The service dependency \"bad dependency\""},
      {L"Svc", L"x", {L"svc"}, L"The service \"Svc\" cannot depend on itself."},
  };
  for (const auto& c : cases) {
    // A null error marks a row whose names must be accepted.
    if (!c.error) {
      EXPECT_NO_THROW(CheckServiceNames(c.name, c.display, c.dependencies)) << c.name;
      continue;
    }
    std::wstring message = MessageOf([&] { CheckServiceNames(c.name, c.display, c.dependencies); });
    // Only a characteristic part of each message is compared, so the rest of the wording can
    // change.
    EXPECT_NE(message.find(c.error), std::wstring::npos) << message;
  }
}

TEST_F(Services, AMissingServiceIsStateZeroAndRemovingItChangesNothing) {
  // A service that does not exist reports the missing state instead of raising an error, cannot be
  // started, and has no configuration to read.
  EXPECT_EQ(GetServiceState(c_Name), c_ServiceMissing);
  EXPECT_FALSE(IsServiceRunning(c_Name));
  EXPECT_FALSE(StartService(c_Name, 1000));
  // Removing a service that does not exist counts as success.
  EXPECT_TRUE(UnInstallService(L"C:\\nowhere\\svc.exe", c_Name, L"x", L"%s: %s"));
  EXPECT_FALSE(ReadServiceConfig(c_Name).has_value());
}

TEST_F(Services, StartAndStopReachTheirStatesAndAskNothingOfAServiceAlreadyThere) {
  // The quoted helper path is registered as the service program, and true with 30000 starts it and
  // waits up to 30 s for it to run.
  InstallService(Config(L"\"" + Helper(L"test_service") + L"\""), L"", true, 30000);
  EXPECT_EQ(GetServiceState(c_Name), c_ServiceRunning);
  EXPECT_TRUE(StartService(c_Name, 30000)) << "already running: no start request, no error";
  // Without a time-out the stop is sent and the state is looked at once.
  uint32_t state = CallServiceFunction(c_Name, c_ServiceQueryStatus | c_ServiceStop, 0, [](void* service) {
    SERVICE_STATUS status{};
    ControlService(static_cast<SC_HANDLE>(service), SERVICE_CONTROL_STOP, &status);
  }, c_ServiceStopped);
  // With no time-out, the service may still be stopping or may already have stopped.
  EXPECT_TRUE(state == c_ServiceStopPending || state == c_ServiceStopped) << state;
  EXPECT_TRUE(StopService(c_Name, 30000));
  EXPECT_TRUE(StopService(c_Name, 0)) << "already stopped";
  // The service manager numbers the stopped state 1 and the running state 4, so a query that
  // expects running on a stopped service fails after 300 ms.
  EXPECT_EQ(MessageOf([] { CallServiceFunction(c_Name, c_ServiceQueryStatus, 300, {}, c_ServiceRunning); }),
            L"The state of the " + c_Name + L" service is 1 and differs from expected state 4");
  EXPECT_TRUE(UnInstallService(L"", c_Name, L"", L""));
  EXPECT_EQ(GetServiceState(c_Name), c_ServiceMissing);
}

TEST_F(Services, TheErrorFormatWrapsAMissingProgram) {
  const std::wstring missing = L"C:\\no such folder\\svc.exe";
  // The format's first %s receives the display name and its second %s the error text. No service
  // is created.
  EXPECT_EQ(MessageOf([&] { InstallService(Config(missing + L" -x"), L"Service %s failed: %s", true, 1000); }),
            L"Service Ferry platform test service failed: Can not find the binary file for the service \"" + missing +
                L"\".");
  EXPECT_EQ(GetServiceState(c_Name), c_ServiceMissing);
}

TEST_F(Services, AServiceMarkedForDeletionIsReportedAsNotRemovedYet) {
  // The service is installed without being started and without waiting.
  InstallService(Config(L"\"" + Helper(L"test_service") + L"\""), L"", false, 0);
  // An open handle keeps a deleted service in the list, marked for deletion.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, c_Name.c_str(), SERVICE_ALL_ACCESS);
  ASSERT_TRUE(service);
  ASSERT_TRUE(DeleteService(service));
  // The removal reports false because the service still exists, marked for deletion, while this
  // test's handle keeps it open.
  EXPECT_FALSE(UnInstallService(L"", c_Name, L"", L""));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
}  // namespace ferry::platform
