// What the locking-applications page decides from the list of applications that hold the run's files.
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "installer/blocking_apps.h"

namespace ferry {
namespace {

// A fixed process entry whose id, name and critical flag come from the constructor; path and icon
// are empty.
class TApp : public platform::ItlProcessInfo {
 public:
  TApp(uint32_t id, std::wstring name, bool critical) : FId(id), FName(std::move(name)), FCritical(critical) {}
  uint32_t GetId() const override { return FId; }
  std::wstring GetName() const override { return FName; }
  std::wstring GetPath() const override { return L""; }
  void* GetIcon() const override { return nullptr; }
  bool GetIsCritical() const override { return FCritical; }

 private:
  uint32_t FId;
  std::wstring FName;
  bool FCritical;
};

// The holders as a list that the test changes; every call the page makes is written down.
class THost : public IBlockingAppsHost {
 public:
  std::vector<platform::ProcessInfoPtr> holders;
  bool closeFails = false;
  std::vector<std::wstring> calls;
  // Each call returns the current list, so a test changes the holders between Refresh calls to
  // simulate applications exiting.
  std::vector<platform::ProcessInfoPtr> QueryBlockingApps() override {
    calls.push_back(L"query");
    return holders;
  }
  void CloseBlockingApps() override {
    calls.push_back(L"close");
    // The holders survive a failed close, as they would if the application refused to exit.
    if (closeFails) throw Error(L"Cannot close the application.");
    holders.clear();
  }
  void Log(const std::wstring& text) override { calls.push_back(L"log: " + text); }
  void LogError(const std::wstring& text) override { calls.push_back(L"error: " + text); }
  void ResumePlayer() override { calls.push_back(L"resume"); }
  void ContinueAfterReboot() override { calls.push_back(L"reboot"); }
};

platform::ProcessInfoPtr App(uint32_t id, const wchar_t* name, bool critical = false) {
  return std::make_shared<TApp>(id, name, critical);
}

// Refresh queries the host, keeps watching while the list is non-empty, and once it is empty logs,
// resumes the run and stops watching.
TEST(BlockingApps, TheListIsWatchedUntilItIsEmpty) {
  THost host;
  host.holders = {App(12, L"editor.exe")};
  TBlockingApps apps(host);
  apps.Refresh();
  ASSERT_EQ(apps.Apps().size(), 1u);
  EXPECT_EQ(apps.Apps()[0]->GetName(), L"editor.exe");
  EXPECT_TRUE(apps.Watching());
  EXPECT_FALSE(apps.Done());
  host.holders.clear();
  apps.Refresh();
  EXPECT_TRUE(apps.Done());
  EXPECT_FALSE(apps.Watching());
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"query", L"query", L"log: All blocking applications were closed.",
                                                   L"resume"}));
  // Once done, the page looks no more.
  apps.Refresh();
  // The third Refresh makes no call, so the count stays at the four calls from before.
  EXPECT_EQ(host.calls.size(), 4u);
}

TEST(BlockingApps, CloseAll) {
  const std::wstring started = L"log: The user has started the process of closing blocking applications.";
  struct Case {
    const char* what;
    std::vector<platform::ProcessInfoPtr> holders;
    bool closeFails;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"holders are closed and the run goes on",
       {App(7, L"viewer.exe"), App(4, L"csrss.exe", true)},
       false,
       {started, L"query", L"close", L"resume"}},
      {"closed meanwhile: nothing to close",
       {},
       false,
       {started, L"query", L"log: All blocking applications were closed.", L"resume"}},
      {"only critical applications: each named, and the run goes on after a reboot",
       {App(4, L"csrss.exe", true), App(8, L"lsass.exe", true)},
       false,
       {started, L"query",
        L"error: The following processes are considered critical and cannot be closed:\r\ncsrss.exe (PID = 4)\r\n"
        L"lsass.exe (PID = 8)\r\n",
        L"reboot"}},
      {"closing fails: the run goes on after a reboot",
       {App(7, L"viewer.exe")},
       true,
       {started, L"query", L"close", L"error: Cannot close the application.", L"reboot"}},
  };
  for (const Case& c : cases) {
    THost host;
    host.holders = c.holders;
    host.closeFails = c.closeFails;
    TBlockingApps apps(host);
    apps.CloseAll();
    // Every case starts from a fresh host and page, and every ending leaves the page done and no
    // longer watching.
    EXPECT_EQ(host.calls, c.calls) << c.what;
    EXPECT_TRUE(apps.Done()) << c.what;
    EXPECT_FALSE(apps.Watching()) << c.what;
  }
}

}  // namespace
}  // namespace ferry
