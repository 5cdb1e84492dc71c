// The service operation's decisions against a stand-in service manager that records the calls: which
// undo record each action leaves, when it refuses, and how its time-out reaches the service layer.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "operations/system_services.h"
#include "operations_test_support.h"

namespace ferry::test {
namespace {

namespace svc = platform;

class TRecordingServices : public IimServiceServices {
 public:
  struct TEntry {
    TServiceConfig Config;
    uint32_t State = svc::c_ServiceStopped;
    // Set by a test to make Reconfigure and UnInstall refuse this service.
    bool MarkedForDeletion = false;
  };
  std::mutex Lock;
  std::map<std::wstring, TEntry> Services;
  std::vector<std::wstring> Calls;
  // How long an installation or a change takes, as on a slow machine.
  int InstallMs = 0;

  void Call(const std::wstring& text) {
    std::lock_guard guard(Lock);
    Calls.push_back(text);
  }
  uint32_t State(const std::wstring& name) override {
    std::lock_guard guard(Lock);
    auto it = Services.find(name);
    return it == Services.end() ? svc::c_ServiceMissing : it->second.State;
  }
  std::optional<TServiceConfig> Query(const std::wstring& name) override {
    std::lock_guard guard(Lock);
    auto it = Services.find(name);
    if (it == Services.end()) return std::nullopt;
    return it->second.Config;
  }
  // Records the name, display name, start time-out in milliseconds and whether the service starts,
  // then stores a fresh entry that is running or stopped to match. Storing a fresh entry also
  // clears MarkedForDeletion. It returns no messages.
  std::vector<std::wstring> Install(const TServiceConfig& config, bool start, uint32_t startTimeOutMs) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(InstallMs));
    Call(L"Install " + config.Name + L" as " + config.DisplayName + L" " + std::to_wstring(startTimeOutMs) +
         (start ? L" started" : L" stopped"));
    std::lock_guard guard(Lock);
    Services[config.Name] = {config, start ? svc::c_ServiceRunning : svc::c_ServiceStopped};
    return {};
  }
  // Returns nullopt without recording a call when the service is absent or marked for deletion;
  // this is how the refusal tests make a replacement fail.
  std::optional<std::vector<std::wstring>> Reconfigure(const TServiceConfig& config, bool start,
                                                       uint32_t startTimeOutMs) override {
    {
      std::lock_guard guard(Lock);
      auto it = Services.find(config.Name);
      if (it == Services.end() || it->second.MarkedForDeletion) return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(InstallMs));
    Call(L"Reconfigure " + config.Name + L" as " + config.DisplayName + L" " + std::to_wstring(startTimeOutMs) +
         (start ? L" started" : L" stopped"));
    std::lock_guard guard(Lock);
    Services[config.Name] = {config, start ? svc::c_ServiceRunning : svc::c_ServiceStopped};
    return std::vector<std::wstring>{};
  }
  // The call is recorded even when it is refused. Removing an unknown name erases nothing and
  // still reports success, so uninstalling a missing service is not an error.
  bool UnInstall(const std::wstring&, const std::wstring& name, const std::wstring&) override {
    Call(L"UnInstall " + name);
    std::lock_guard guard(Lock);
    auto it = Services.find(name);
    if (it != Services.end() && it->second.MarkedForDeletion) return false;
    Services.erase(name);
    return true;
  }
  // Start and Stop create the entry through operator[] when the name is unknown, and they always
  // report success.
  bool Start(const std::wstring& name, uint32_t timeOutMs) override {
    Call(L"Start " + name + L" " + std::to_wstring(timeOutMs));
    std::lock_guard guard(Lock);
    Services[name].State = svc::c_ServiceRunning;
    return true;
  }
  bool Stop(const std::wstring& name, uint32_t timeOutMs) override {
    Call(L"Stop " + name + L" " + std::to_wstring(timeOutMs));
    std::lock_guard guard(Lock);
    Services[name].State = svc::c_ServiceStopped;
    return true;
  }
  // Does not wait: it logs the expected state and the time-out, then returns the current state at
  // once.
  uint32_t WaitFor(const std::wstring& name, uint32_t access, uint32_t timeOutMs, uint32_t expected) override {
    Call(L"WaitFor " + name + L" " + std::to_wstring(expected) + L" " + std::to_wstring(timeOutMs));
    return State(name);
  }
};

class ServiceLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRealKinds();
    SetServiceServices(services);
    root = NewRoot();
  }
  void TearDown() override {
    SetServiceServices(nullptr);
    ReleaseOperations();
  }
  // Each run gets a fresh undo log and controller, so UndoTexts sees only the records of this run.
  // The result is the list of error texts, empty on success.
  std::vector<std::wstring> Run(const std::wstring& text) {
    undo = TtlStream::Create();
    controller = std::make_unique<TFakeController>();
    return Play(root, Compile(text, root), undo, true, controller.get());
  }
  // Replays the undo log of the last Run, with no log of its own.
  std::vector<std::wstring> Undo() { return Play(root, undo, nullptr, false); }
  // The old display name contains text that looks like a reference and a percent sign. The undo
  // checks expect it back character for character.
  void Add(const std::wstring& name, uint32_t state) {
    TServiceConfig config;
    config.Name = name;
    config.CommandLine = L"\"C:\\Program Files\\Old\\old.exe\" -run";
    config.DisplayName = L"Old display $(name) 100%";
    config.Description = L"old";
    config.StartType = svc::TServiceStartType::sstManual;
    services->Services[name] = {config, state};
  }

  std::shared_ptr<TRecordingServices> services = std::make_shared<TRecordingServices>();
  std::shared_ptr<TOperationInfo> root;
  ItlStreamPtr undo;
  std::unique_ptr<TFakeController> controller;
};

TEST_F(ServiceLogic, InstallWithoutCaptionUsesTheNameAndCountsTheTimeOutInSeconds) {
  ASSERT_TRUE(Run(L"Service: {Name: \"Svc\" Target: \"C:\\svc.exe\"}").empty());
  EXPECT_EQ(services->Calls, (std::vector<std::wstring>{L"UnInstall Svc", L"Install Svc as Svc 180000 started"}));
  auto undoTexts = UndoTexts(*controller);
  ASSERT_EQ(undoTexts.size(), 1u);
  // The one undo record removes the service and carries the Caption it was installed under.
  EXPECT_NE(undoTexts[0].find(L"Action : \"UnInstall\""), std::wstring::npos) << undoTexts[0];
  EXPECT_NE(undoTexts[0].find(L"Caption : \"Svc\""), std::wstring::npos) << undoTexts[0];

  services->Calls.clear();
  EXPECT_TRUE(Undo().empty());
  EXPECT_EQ(services->Calls, (std::vector<std::wstring>{L"UnInstall Svc"}));
  // Undoing the installation removes the service entirely.
  EXPECT_TRUE(services->Services.empty());
}

TEST_F(ServiceLogic, ReplacingOrRemovingAServiceRecordsItsConfigurationAndTheUndoRegistersItAgain) {
  const struct {
    const wchar_t* scenario;
    const wchar_t* done;  // how the service came about, and how the old one comes back
  } cases[] = {
      // A service that is there is changed in place, never deleted and created again.
      {L"Service: {Name: \"Svc\" Target: \"C:\\new.exe\" Caption: \"New\"}", L"Reconfigure"},
      {L"Service: {Action: \"UnInstall\" Name: \"Svc\"}", L"Install"},
  };
  for (const auto& c : cases) {
    const std::wstring scenario = c.scenario;
    Add(L"Svc", svc::c_ServiceStopped);
    // The old configuration is copied before the run, because a reconfiguration overwrites the
    // entry and a removal erases it.
    const TServiceConfig old = services->Services[L"Svc"].Config;
    services->Calls.clear();
    ASSERT_TRUE(Run(scenario).empty()) << scenario;
    if (std::wstring(c.done) == L"Reconfigure") {
      EXPECT_EQ(services->Calls, std::vector<std::wstring>{L"Reconfigure Svc as New 180000 started"});
    }
    services->Calls.clear();
    EXPECT_TRUE(Undo().empty());
    // The old service comes back as it was, and not started, because it did not run before.
    ASSERT_EQ(services->Calls.back(), c.done + (L" Svc as " + old.DisplayName) + L" 180000 stopped") << scenario;
    const TServiceConfig& back = services->Services[L"Svc"].Config;
    EXPECT_EQ(back.CommandLine, old.CommandLine);
    EXPECT_EQ(back.Description, old.Description);
    EXPECT_EQ(back.StartType, old.StartType);
    // Clearing the map gives the next case a fresh service from Add.
    services->Services.clear();
  }
}

TEST_F(ServiceLogic, AServiceMarkedForDeletionCannotBeReplacedOrRemoved) {
  for (const wchar_t* scenario : {L"Service: {Name: \"Svc\" Target: \"C:\\svc.exe\" Caption: \"The Svc\"}",
                                  L"Service: {Action: \"UnInstall\" Name: \"Svc\" Caption: \"The Svc\"}"}) {
    Add(L"Svc", svc::c_ServiceStopped);
    services->Services[L"Svc"].MarkedForDeletion = true;
    auto errors = Run(scenario);
    ASSERT_EQ(errors.size(), 1u) << scenario;
    EXPECT_NE(errors[0].find(L"Unable to uninstall service \"The Svc\""), std::wstring::npos) << errors[0];
  }
}

TEST_F(ServiceLogic, LaterRecordsOnAServiceWaitForItsInstallationInTheBackground) {
  // Each install takes 300 ms. The second record on the same service must still see it installed:
  // Calls[0] is the preliminary removal and Calls[1] the installation.
  services->InstallMs = 300;
  for (const wchar_t* action : {L"WaitForStart", L"Stop", L"Install"}) {
    services->Services.clear();
    services->Calls.clear();
    std::wstring second = std::wstring(L"Service: {Action: \"") + action + L"\" Name: \"Svc\" Target: \"C:\\svc.exe\"}";
    auto errors = Run(L"Service: {Name: \"Svc\" Target: \"C:\\svc.exe\"}\n" + second);
    EXPECT_TRUE(errors.empty()) << action << ": " << errors.front();
    ASSERT_GE(services->Calls.size(), 3u) << action;
    EXPECT_EQ(services->Calls[1], L"Install Svc as Svc 180000 started") << action;
    // The second record saw the service installed: a second installation changes it, a stop records
    // the start that undoes it.
    if (std::wstring(action) == L"Install") {
      // rfind with position 0 checks only that the third call starts with "Reconfigure Svc".
      EXPECT_EQ(services->Calls[2].rfind(L"Reconfigure Svc", 0), 0u);
    }
    if (std::wstring(action) == L"Stop") {
      // texts[0] is the installation's removal record; texts[1] is the Start that undoes the Stop.
      auto texts = UndoTexts(*controller);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_NE(texts[1].find(L"\"Start\""), std::wstring::npos) << texts[1];
    }
  }
}

// Each row gives the state before the run, the calls expected with TimeOut "7" seconds passed as
// 7000 ms, the undo action expected (null when no record is left), and any error expected.
TEST_F(ServiceLogic, StateActionsRecordTheFormerStateAndRefuseAMissingService) {
  const uint32_t missing = svc::c_ServiceMissing, stopped = svc::c_ServiceStopped, running = svc::c_ServiceRunning;
  const struct {
    const wchar_t* action;
    uint32_t before;
    std::vector<std::wstring> calls;
    const wchar_t* undoAction;  // none: nothing recorded
    const wchar_t* error;
  } cases[] = {
      {L"Start", stopped, {L"Start Svc 7000"}, L"Stop", nullptr},
      {L"Start", running, {L"Start Svc 7000"}, nullptr, nullptr},
      {L"Start", missing, {}, nullptr, L"The service \"Svc\" does not exist."},
      {L"Stop", running, {L"Stop Svc 7000"}, L"Start", nullptr},
      {L"Stop", stopped, {}, nullptr, nullptr},
      {L"Stop", missing, {}, nullptr, nullptr},
      {L"Restart", running, {L"Stop Svc 7000", L"Start Svc 7000"}, nullptr, nullptr},
      {L"Restart", stopped, {L"Stop Svc 7000", L"Start Svc 7000"}, L"Stop", nullptr},
      {L"Restart", missing, {}, nullptr, L"The service \"Svc\" does not exist."},
      {L"WaitForStart", running, {L"WaitFor Svc 4 7000"}, nullptr, nullptr},
      {L"WaitForStart", missing, {L"WaitFor Svc 4 7000"}, nullptr, L"The service \"Svc\" does not exist."},
      {L"WaitForStop", missing, {L"WaitFor Svc 1 7000"}, nullptr, nullptr},
      {L"UnInstall", missing, {L"UnInstall Svc"}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    services->Services.clear();
    services->Calls.clear();
    // For the missing case nothing is added, so State reports c_ServiceMissing.
    if (c.before != missing) Add(L"Svc", c.before);
    auto errors = Run(L"Service: {Action: \"" + std::wstring(c.action) + L"\" Name: \"Svc\" TimeOut: \"7\"}");
    std::wstring label = std::wstring(c.action) + L" from state " + std::to_wstring(c.before);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u) << label;
      EXPECT_NE(errors[0].find(c.error), std::wstring::npos) << errors[0];
    } else {
      EXPECT_TRUE(errors.empty()) << label << ": " << errors.front();
    }
    EXPECT_EQ(services->Calls, c.calls) << label;
    auto texts = UndoTexts(*controller);
    // A run that changed nothing, such as starting a running service, leaves no undo record.
    if (!c.undoAction) {
      EXPECT_TRUE(texts.empty()) << label << ": " << texts.front();
      continue;
    }
    ASSERT_EQ(texts.size(), 1u) << label;
    // The undo record names the opposite action and keeps the time-out in seconds as given.
    EXPECT_EQ(texts[0], L"Service : { Action : \"" + std::wstring(c.undoAction) + L"\" Name : \"Svc\" TimeOut : \"7\"}");
    services->Calls.clear();
    EXPECT_TRUE(Undo().empty());
    // Playing the record back restores the state the service had before the run.
    EXPECT_EQ(services->State(L"Svc"), c.before) << label;
  }
}

// These scenarios must fail in Compile itself. If Compile returns, the case is reported as a
// failure; otherwise the thrown Error must name the problem.
TEST_F(ServiceLogic, RecordsThatCannotWorkAreRefusedWhenTheScenarioIsCompiled) {
  const struct {
    const wchar_t* props;
    const wchar_t* error;
  } cases[] = {
      {L"Target: \"C:\\svc.exe\"", L"The service operation has no \"Name\"."},
      {L"Name: \"Svc\"", L"The service \"Svc\" has no \"Target\""},
      {L"Name: \"Svc\" Target: \"C:\\svc.exe\" TimeOut: \"soon\"", L"\"TimeOut\" must be a number of seconds"},
      {L"Name: \"Svc\" Target: \"C:\\svc.exe\" StartType: \"Sometimes\"", L"Invalid enum value \"Sometimes\""},
  };
  for (const auto& c : cases) {
    try {
      Compile(std::wstring(L"Service: {") + c.props + L"}", root);
      ADD_FAILURE() << c.props;
    } catch (const Error& e) {
      EXPECT_NE(e.Message().find(c.error), std::wstring::npos) << e.Message();
    }
  }
}

}  // namespace
}  // namespace ferry::test
