// Removing an older or incompatible product through its own setup program, and closing the
// applications that hold a file.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/operation_info.h"
#include "engine/registry.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "installer/installer.h"
#include "operations/product_services.h"
#include "platform/restart_manager.h"
#include "support/message_of.h"
#include "test_folder.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;

// The installed product's ID; the setup programs the test creates sit in folders named after it.
const std::wstring Old = L"{6A1B2C3D-0000-4000-8000-0000000000B7}";
// Expected only when the program run is Setup_PL.exe; every other program found gets
// OlderSetupArgs.
const std::wstring OwnSetupArgs = L"-SilentUnInstall -SkipCheckSingleInstance";
const std::wstring OlderSetupArgs = L"/s \"/SMS\" /z\"-remove\"";

// Every other setup program it would start, every removal and the panel are only recorded.
class RemovingInstaller : public TInstaller {
 public:
  // Points SystemRoot and PROGRAMFILES into the test folder, so the search sees only files the
  // test makes. It also describes the installed product as the legacy Old Tool, major version 3.
  explicit RemovingInstaller(const test::TestFolder& folder) {
    FRoot = TOperationInfo::Create(nullptr, nullptr);
    FVariables = FRoot;
    FVariables->SetValue(L"SystemRoot", Variant(folder / L"Windows"));
    FVariables->SetValue(L"PROGRAMFILES", Variant(folder / L"Program Files"));
    installed.ID = GuidFromText(Old);
    installed.FileDesc.Product = L"Old Tool";
    installed.FileDesc.Major = 3;
    installed.Compatible = TCompatible::cmLegacy;
  }
  // Keeps every log line in order, so a test can compare the exact sequence.
  void Log(const std::wstring& text) override {
    std::lock_guard guard(lock);
    lines.push_back(text);
  }
  TSetupInfo installed;
  uint32_t exitCode = 0;
  std::vector<std::wstring> runs, removed, lines;
  int panels = 0;
  std::mutex lock;

 protected:
  TSetupInfo InstalledInfo() override { return installed; }
  // Records the command it would start and returns exitCode at once; a test may set exitCode to a
  // failing value.
  uint32_t ExecSetupAndWait(const std::wstring& file, const std::wstring& arguments) override {
    runs.push_back(file + L" " + arguments);
    return exitCode;
  }
  void RemoveSetupAfterExit(const std::wstring& file) override { removed.push_back(file); }
  void OpenProgramsPanel() override { ++panels; }
};

void Touch(const std::wstring& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(fs::path(path)) << "setup";
}

TEST(UnInstallIncompatibles, RunsTheFirstSetupProgramFound) {
  const std::wstring own = L"Windows\\Installer\\" + Old + L"\\";
  const std::wstring older = L"Program Files\\InstallShield Installation Information\\" + Old + L"\\";
  // The cases expect Setup_PL.exe over the Setup.exe files, the Windows\Installer Setup\Setup.exe
  // over the InstallShield Setup.exe, that Setup.exe over its Setup\Setup.exe, and nothing for a
  // folder of another ID.
  struct Case {
    std::vector<std::wstring> files;
    std::wstring run;  // empty: none
    std::wstring arguments;
  } cases[] = {
      {{own + L"Setup_PL.exe", own + L"Setup.exe", older + L"Setup.exe"}, own + L"Setup_PL.exe", OwnSetupArgs},
      {{own + L"Setup\\Setup.exe", older + L"Setup.exe"}, own + L"Setup\\Setup.exe", OlderSetupArgs},
      {{older + L"Setup\\Setup.exe", older + L"Setup.exe"}, older + L"Setup.exe", OlderSetupArgs},
      {{older + L"Setup\\Setup.exe"}, older + L"Setup\\Setup.exe", OlderSetupArgs},
      {{L"Windows\\Installer\\{6A1B2C3D-0000-4000-8000-0000000000B8}\\Setup_PL.exe"}, L"", L""},
  };
  for (const auto& c : cases) {
    test::TestFolder folder;
    // A fresh folder per case, so files of one case never reach the next.
    for (const auto& file : c.files) Touch(folder / file);
    RemovingInstaller installer(folder);
    installer.UnInstallIncompatibles();
    const std::string what = ToUtf8(c.run.empty() ? L"(none)" : c.run);
    if (c.run.empty()) {
      EXPECT_TRUE(installer.runs.empty()) << what;
      // With no program found nothing runs, and the programs panel is opened exactly once.
      EXPECT_EQ(installer.panels, 1) << what;
      continue;
    }
    // The program runs by its full path, and that same file is queued for removal after it exits.
    EXPECT_EQ(installer.runs, std::vector<std::wstring>{(folder / c.run) + L" " + c.arguments}) << what;
    EXPECT_EQ(installer.removed, std::vector<std::wstring>{folder / c.run}) << what;
    EXPECT_EQ(installer.panels, 0) << what;
    // The first line joins the product name and its major version, giving Old Tool 3.
    EXPECT_EQ(installer.lines, (std::vector<std::wstring>{L"Uninstalling Old Tool 3", L"Path: " + (folder / c.run),
                                                          L"Exit code: 0"}))
        << what;
  }
}

TEST(UnInstallIncompatibles, AFailingSetupProgramIsAnErrorAndItsFilesStay) {
  test::TestFolder folder;
  const std::wstring setup = folder / (L"Windows\\Installer\\" + Old + L"\\Setup_PL.exe");
  Touch(setup);
  RemovingInstaller installer(folder);
  // A nonzero exit code becomes an error whose message carries the code; the program is not queued
  // for removal, yet its exit code is still logged.
  installer.exitCode = 1603;
  EXPECT_EQ(test::MessageOf([&] { installer.UnInstallIncompatibles(); }),
            L"Failed to uninstall the program. Error code: 1603");
  EXPECT_TRUE(installer.removed.empty());
  EXPECT_EQ(installer.lines.back(), L"Exit code: 1603");
}

TEST(UnInstallIncompatibles, ASetupProgramInAFolderWithBlanksIsStartedAndWaitedFor) {
  // Opens the protected ExecSetupAndWait so the real start-and-wait can be called.
  class Starting : public TInstaller {
   public:
    using TInstaller::ExecSetupAndWait;
  };
  test::TestFolder folder;
  // The system's command processor stands in for another product's setup program.
  const std::wstring program = folder / L"InstallShield Installation Information\\{G}\\cmd.exe";
  fs::create_directories(fs::path(program).parent_path());
  wchar_t system[MAX_PATH];
  // GetSystemDirectoryW returns the count of characters written, which bounds the string.
  fs::copy_file(fs::path(std::wstring(system, GetSystemDirectoryW(system, MAX_PATH))) / L"cmd.exe", fs::path(program));
  Starting installer;
  // cmd runs exit 7 and ends with that code, so getting 7 back shows the call waited and took the
  // process's exit code; /d skips AutoRun commands.
  EXPECT_EQ(installer.ExecSetupAndWait(program, L"/d /c exit 7"), 7u);
}

TEST(UnInstallIncompatibles, TheInstallOperationReachesTheController) {
  test::TestFolder folder;
  Touch(folder / (L"Windows\\Installer\\" + Old + L"\\Setup_PL.exe"));
  auto installer = std::make_shared<RemovingInstaller>(folder);
  ReleaseOperations();
  StartEngine();
  // Installer is global, so the test resets it at the end to keep later tests from reaching this
  // object.
  Installer = installer;
  auto services = ProductServices();
  EXPECT_TRUE(services->InstalledIsLegacy());
  services->UnInstallIncompatibles();
  EXPECT_EQ(installer->runs.size(), 1u);
  // An incompatible product, unlike a legacy one, is not reported as legacy.
  installer->installed.Compatible = TCompatible::cmIncompatible;
  EXPECT_FALSE(services->InstalledIsLegacy());  // the install operation removes only what it replaces
  Installer.reset();
  ReleaseOperations();
}

// One application holds the file until it is shut down; the flags of that request are kept.
class HoldingApi : public platform::IRestartManagerApi {
 public:
  bool Available() const override { return true; }
  uint32_t StartSession(uint32_t& session, const std::wstring&) override {
    session = 1;
    return 0;
  }
  uint32_t RegisterFile(uint32_t, const std::wstring& file) override {
    registered = file;
    return 0;
  }
  uint32_t GetList(uint32_t, size_t, std::vector<Application>& apps) override {
    apps.clear();
    // Reports the holder only until Shutdown has stored nonzero flags, so a list taken after the
    // shutdown is empty.
    if (!flags) apps.push_back({7, L"holder"});
    return 0;
  }
  // Keeps the flags ShutDown passed, which the test expects to be the force-shutdown flag.
  uint32_t Shutdown(uint32_t, uint32_t f) override {
    flags = f;
    return 0;
  }
  uint32_t Restart(uint32_t) override { return 0; }
  uint32_t EndSession(uint32_t) override { return 0; }
  std::wstring registered;
  uint32_t flags = 0;
};

TEST(ShutDown, ClosesTheApplicationsHoldingTheFileByForce) {
  class Closing : public TInstaller {
   public:
    explicit Closing(std::shared_ptr<HoldingApi> api) {
      // A restart manager over the fake API; its factory builds the process info from the reported
      // ID and name.
      FRestartManager = std::make_shared<platform::TtlRestartManager>(
          api, [](uint32_t id, const std::wstring& name) { return std::make_shared<platform::TtlProcessInfo>(id, name); });
    }
  };
  auto api = std::make_shared<HoldingApi>();
  Closing installer(api);
  installer.ShutDown(L"C:\\Product\\app.exe");
  EXPECT_EQ(api->registered, L"C:\\Product\\app.exe");
  EXPECT_EQ(api->flags, platform::c_RmForceShutdown);
}

}  // namespace
}  // namespace ferry
