/*
 * Tests TtlRestartManager, which asks the restart manager which applications hold a file, reports
 * them without the critical ones, and closes them on request. Most tests replace the system
 * interface with a fake that keeps a table of holders per file, can fail chosen calls, and logs
 * each session start, shutdown, restart and end. Sessions are numbered from 1 in the order they
 * start, which lets the tests pick out a session by its number. The last two tests use the real
 * system, and the first of them skips where the restart manager lists nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/errors.h"
#include "platform/process.h"
#include "platform/restart_manager.h"
#include "proc_test_support.h"

using namespace ferry;
using namespace ferry::platform;

namespace {

// Plays the restart manager: the applications holding each file, and a log of the calls.
class FakeRestartManager : public IRestartManagerApi {
 public:
  // Maps a file path to the applications the fake reports as holding it. GetList returns this
  // list, and a closing Shutdown empties it.
  std::map<std::wstring, std::vector<Application>> holders;
  bool available = true;
  // A nonzero value makes the matching call fail with that code instead of doing its work.
  uint32_t registerResult = 0, listResult = 0, shutdownResult = 0;
  // When false, Shutdown succeeds but the holders stay in place, so the manager finds the file
  // still held.
  bool shutdownCloses = true;
  // Sessions started and not yet ended. Every test that checks it expects it to end up empty.
  std::vector<uint32_t> open;
  // The log of start, shutdown, restart and end calls in the order they were made. Registration
  // and listing are not logged.
  std::vector<std::wstring> calls;

  bool Available() const override { return available; }
  uint32_t StartSession(uint32_t& session, const std::wstring& key) override {
    // A GUID written as text takes 36 characters, and the two braces bring it to 38.
    EXPECT_EQ(key.size(), 38u) << "a GUID in braces";
    session = next_++;
    open.push_back(session);
    calls.push_back(L"start " + std::to_wstring(session));
    return 0;
  }
  uint32_t RegisterFile(uint32_t session, const std::wstring& file) override {
    files_[session] = file;
    return registerResult;
  }
  uint32_t GetList(uint32_t session, size_t capacity, std::vector<Application>& apps) override {
    // The manager is expected to ask for up to 1024 applications in every list request.
    EXPECT_EQ(capacity, 1024u);
    if (listResult) return listResult;
    apps = holders[files_[session]];
    return 0;
  }
  uint32_t Shutdown(uint32_t session, uint32_t flags) override {
    calls.push_back(L"shutdown " + std::to_wstring(session) + L" " + std::to_wstring(flags));
    if (shutdownResult) return shutdownResult;
    if (shutdownCloses) holders[files_[session]].clear();
    return 0;
  }
  uint32_t Restart(uint32_t session) override {
    calls.push_back(L"restart " + std::to_wstring(session));
    return 0;
  }
  uint32_t EndSession(uint32_t session) override {
    calls.push_back(L"end " + std::to_wstring(session));
    std::erase(open, session);
    return 0;
  }

 private:
  // The next session number. Because it starts at 1, the n-th session started gets the number n.
  uint32_t next_ = 1;
  // The file registered in each session, so that GetList and Shutdown can find that file's
  // holders.
  std::map<uint32_t, std::wstring> files_;
};

// Process details without touching real processes: ids of 1000 and above are critical.
ProcessInfoPtr Describe(uint32_t id, const std::wstring& name) {
  struct Info : ItlProcessInfo {
    uint32_t id;
    std::wstring name;
    uint32_t GetId() const override { return id; }
    std::wstring GetName() const override { return name; }
    std::wstring GetPath() const override { return L""; }
    void* GetIcon() const override { return nullptr; }
    bool GetIsCritical() const override { return id >= 1000; }
  };
  // The describer only copies the id and name it is given. Path and icon stay empty.
  auto info = std::make_shared<Info>();
  info->id = id;
  info->name = name;
  return info;
}

std::vector<uint32_t> Ids(const std::vector<ProcessInfoPtr>& apps) {
  std::vector<uint32_t> ids;
  for (const auto& app : apps) ids.push_back(app->GetId());
  return ids;
}

struct RestartManagerTest : ::testing::Test {
  // Each test gets a fresh fake, so session numbers start at 1 again and the call log starts
  // empty.
  std::shared_ptr<FakeRestartManager> api = std::make_shared<FakeRestartManager>();
  std::vector<ProcessInfoPtr> apps;
};

}  // namespace

TEST_F(RestartManagerTest, FileHeldByNobody) {
  // The manager turns each listed application into process details through Describe, which keeps
  // real processes out of the test.
  TtlRestartManager rm(api, Describe);
  rm.SetResource(L"C:\\p\\a.dll");
  rm.GetBlockApp(false, apps);
  EXPECT_TRUE(apps.empty());
  EXPECT_EQ(rm.ResourceName(), L"") << "the resource name is cleared";
  EXPECT_TRUE(rm.Sessions().empty());
  EXPECT_TRUE(api->open.empty()) << "the session is ended";
}

TEST_F(RestartManagerTest, HoldersInOrderWithoutCriticalOnes) {
  // Id 1001 is at least 1000, so Describe marks it critical and it must be left out, while 7 and 5
  // keep their order.
  api->holders[L"C:\\p\\a.dll"] = {{7, L"Editor"}, {1001, L"System"}, {5, L"Viewer"}};
  {
    TtlRestartManager rm(api, Describe);
    rm.SetResource(L"C:\\p\\a.dll");
    // With true the list is only queried: session 1 is ended at once. The second query without
    // true keeps session 2 for a later shutdown.
    rm.GetBlockApp(true, apps);
    EXPECT_EQ(Ids(apps), (std::vector<uint32_t>{7, 5}));
    EXPECT_EQ(apps[0]->GetName(), L"Editor");
    EXPECT_TRUE(rm.Sessions().empty()) << "a query-only session is ended";

    rm.GetBlockApp(false, apps);
    EXPECT_EQ(rm.Sessions().size(), 1u) << "kept for ShutDown";
    EXPECT_EQ(rm.ResourceName(), L"C:\\p\\a.dll");
  }
  // Destroying the manager restarts the applications of its kept session and then ends it, which
  // the last two log entries show as "restart 2" followed by "end 2".
  EXPECT_TRUE(api->open.empty()) << "released: every session ended";
  EXPECT_EQ(api->calls.back(), L"end 2");
  EXPECT_EQ(api->calls[api->calls.size() - 2], L"restart 2");
}

TEST_F(RestartManagerTest, WithoutResourceTheLatestSessionIsAsked) {
  api->holders[L"C:\\a"] = {{7, L"Editor"}};
  api->holders[L"C:\\b"] = {{8, L"Player"}};
  TtlRestartManager rm(api, Describe);
  rm.SetResource(L"C:\\a");
  rm.GetBlockApp(false, apps);
  rm.SetResource(L"C:\\b");
  rm.GetBlockApp(false, apps);
  // An empty resource adds no session: the count stays at 2, and the query goes to session 2, the
  // one for C:\b.
  rm.SetResource(L"");
  rm.GetBlockApp(false, apps);
  EXPECT_EQ(Ids(apps), std::vector<uint32_t>{8});
  EXPECT_EQ(rm.Sessions().size(), 2u);
}

TEST_F(RestartManagerTest, ShutDownClosesTheHolders) {
  api->holders[L"C:\\p\\a.dll"] = {{7, L"Editor"}};
  TtlRestartManager rm(api, Describe);
  rm.ShutDown(L"C:\\p\\a.dll", false);
  // A normal shutdown passes flags 16, and a forced one below passes flags 1.
  EXPECT_NE(std::find(api->calls.begin(), api->calls.end(), L"shutdown 1 16"), api->calls.end());
  rm.SetResource(L"C:\\p\\a.dll");
  rm.GetBlockApp(true, apps);
  EXPECT_TRUE(apps.empty());

  api->holders[L"C:\\p\\b.dll"] = {{9, L"Stubborn"}};
  rm.ShutDown(L"C:\\p\\b.dll", true);
  // The shutdown runs in session 4 because sessions start in order and three were started before
  // it.
  EXPECT_NE(std::find(api->calls.begin(), api->calls.end(), L"shutdown 4 1"), api->calls.end()) << "forced";
}

TEST_F(RestartManagerTest, ShutDownFailures) {
  TtlRestartManager rm(api, Describe);
  api->holders[L"C:\\x"] = {{7, L"Editor"}};
  api->shutdownCloses = false;
  try {
    // Shutdown reports success here, but the holder is still listed afterwards. That counts as a
    // failure with this message.
    rm.ShutDown(L"C:\\x", false);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Cannot close the application.");
  }
  api->shutdownResult = 5;
  EXPECT_THROW(rm.ShutDown(L"C:\\x", true), Error);
  // Nobody holds this one: nothing to close is no failure.
  EXPECT_NO_THROW(rm.ShutDown(L"C:\\free", false));
}

TEST_F(RestartManagerTest, FailedCallsAreNotTakenForAnEmptyList) {
  TtlRestartManager rm(api, Describe);
  api->registerResult = 5;
  rm.SetResource(L"C:\\x");
  rm.GetBlockApp(false, apps);
  EXPECT_TRUE(apps.empty());
  // A failed registration gives an empty list, and that session is not kept.
  EXPECT_TRUE(rm.Sessions().empty()) << "a session that failed to register is not kept";

  api->registerResult = 0;
  api->listResult = 5;
  api->holders[L"C:\\x"] = {{7, L"Editor"}};
  EXPECT_THROW(rm.GetBlockApp(false, apps), Error);
  EXPECT_THROW(rm.ShutDown(L"C:\\x", false), Error);
  // Even after the failures, every session that was started has been ended.
  EXPECT_TRUE(api->open.empty());
}

TEST_F(RestartManagerTest, NoRestartManagerReportsNothing) {
  api->available = false;
  api->holders[L"C:\\x"] = {{7, L"Editor"}};
  TtlRestartManager rm(api, Describe);
  rm.SetResource(L"C:\\x");
  rm.GetBlockApp(false, apps);
  EXPECT_TRUE(apps.empty());
  EXPECT_NO_THROW(rm.ShutDown(L"C:\\x", false));
  // When the restart manager is unavailable, the fake's interface is never called.
  EXPECT_TRUE(api->calls.empty());
}

TEST(RestartManagerSystem, ListsTheProcessHoldingAFile) {
  const std::wstring file = ferry::test::TestFolder() + L"\\held-by-helper.txt";
  {
    std::ofstream out{std::filesystem::path(file)};
    out << "x";
  }
  // The helper keeps the file open for 3000 ms while the test asks for its holders.
  uint32_t id = Exec(ferry::test::Helper(L"proc_helper"), L"hold \"" + file + L"\" 3000", false, false, false);
  auto rm = TtlRestartManager::Create();
  std::vector<ProcessInfoPtr> apps;
  // Up to 20 attempts are made. WaitForProcess with 100 ms acts as the pause between them and
  // returns early if the helper ends.
  for (int i = 0; i < 20 && apps.empty(); ++i) {
    rm->SetResource(file);
    rm->GetBlockApp(true, apps);
    if (apps.empty()) WaitForProcess(id, 100);
  }
  // Waiting here makes sure the helper has let go of the file before the test decides.
  WaitForProcess(id, 10000);
  if (apps.empty()) GTEST_SKIP() << "The restart manager here is a stub that lists no application holding a file "
                                    "(Wine); the logic around it is covered with a stand-in above.";
  EXPECT_EQ(apps[0]->GetId(), id);
  EXPECT_NE(apps[0]->GetPath().find(L"proc_helper.exe"), std::wstring::npos);
}

TEST(RestartManagerSystem, ProcessInfoOfThisProcess) {
  auto info = TtlProcessInfo::Create(CurrentProcessId(), L"Tests");
  EXPECT_EQ(info->GetName(), L"Tests");
  EXPECT_NE(info->GetPath().find(L"test_platform_proc.exe"), std::wstring::npos);
  EXPECT_FALSE(info->GetIsCritical());
  // No running process is expected to have this id, so both path and icon come back empty instead
  // of raising an error.
  auto gone = TtlProcessInfo::Create(0xFFFFFFF0u, L"Gone");
  EXPECT_EQ(gone->GetPath(), L"");
  EXPECT_EQ(gone->GetIcon(), nullptr);
}
