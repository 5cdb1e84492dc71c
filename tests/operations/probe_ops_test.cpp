// The environment probes and the statistics operation: Visual Studio and SQL Server found through
// stand-ins of the systems' own objects and through the real registry, and a statistics library built
// by the tests that writes down how it is called.
#include "file_test_support.h"
#include "operations/mssql.h"
#include "operations/probe_services.h"
#include "operations/product_services.h"
#include "operations/vs.h"
#include "operations_test_support.h"
#include "platform/system.h"

namespace ferry::test {
namespace {

using platform::TRegView;

// Everything of the module path up to its last slash or backslash, then a backslash and the name:
// a module C:\out\tests.exe and stats_lib.dll give C:\out\stats_lib.dll.
std::wstring Built(const std::wstring& name) {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/")) + L"\\" + name;
}

// Answers one fixed computer name and keeps every logged line; the lock is needed because the
// counters log from tasks of their own.
class TLog : public IimProductServices {
 public:
  // Answered for every kind of computer name; empty unless a test sets it.
  std::wstring Host;
  std::vector<std::wstring> Lines;
  std::mutex Lock;
  std::wstring ComputerName(TComputerName) override { return Host; }
  void Log(const std::wstring& text) override {
    std::lock_guard guard(Lock);
    Lines.push_back(text);
  }
};

// The platform's probes, with the system objects that do not exist here standing in.
class TProbes : public IimProbeServices {
 public:
  std::vector<std::wstring> Servers;
  bool ListFails = false;
  std::vector<TVsInstance> Instances;
  // Taken when the object is built, which the tests do before SetProbeServices installs it, so
  // this is the previously registered probe services.
  std::shared_ptr<IimProbeServices> Real = ProbeServices();
  // Always claims the management objects exist, so whether servers are listed turns on the
  // sqldmo.dll file the test writes.
  bool SqlDmoAvailable() override { return true; }
  std::vector<std::wstring> ListSqlServers() override {
    // Throws as an unreachable network would; the SQL probe then sets MSSQL to False.
    if (ListFails) throw Error(L"The network did not answer.");
    return Servers;
  }
  std::vector<TVsInstance> VsInstances() override { return Instances; }
  // The real loader, so the statistics tests run the library built alongside the tests.
  std::shared_ptr<IimStatisticsLibrary> LoadStatistics(const std::wstring& path) override {
    return Real->LoadStatistics(path);
  }
};

// Real kinds with a logging TLog; the root carries version 3, 1, 7, release 12, which the
// library's init line reads back as 3.1.7.12.
class ProbeOps : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRealKinds();
    log = std::make_shared<TLog>();
    SetProductServices(log);
    root = NewRoot();
    for (auto [name, value] : {std::pair{L"Major", L"3"}, {L"Minor", L"1"}, {L"Build", L"7"}, {L"Release", L"12"},
                               {L"x64", L"False"}})
      root->SetValue(name, Variant(value));
    root->SetValue(L"SetupPath", Variant(folder.Path()));
  }
  void TearDown() override {
    SetProductServices(nullptr);
    RegisterRealKinds();
    ReleaseOperations();
  }
  // A new controller per run, kept so tests can inspect it, and a fresh undo stream; answers the
  // errors reported.
  std::vector<std::wstring> Run(const std::wstring& text) {
    controller = std::make_unique<TFakeController>();
    controller->Silent = true;
    return Play(root, Compile(text, root), TtlStream::Create(), true, controller.get());
  }
  // Each test gets its own copy under its own name, so marker files such as .fail and .hang and
  // the .calls log sit beside that copy alone.
  std::wstring Library(const std::wstring& name) {
    std::wstring path = folder / name;
    fs::copy_file(Long(Built(L"stats_lib.dll")), Long(path), fs::copy_options::overwrite_existing);
    return path;
  }
  // One line per recorded call; a trailing newline leaves an empty last piece, which is dropped.
  std::vector<std::wstring> Calls(const std::wstring& library) {
    std::vector<std::wstring> lines = Split(FromUtf8(ReadFile(library + L".calls")), L"\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  // Substring match over every logged line.
  bool Logged(const std::wstring& text) {
    for (const auto& line : log->Lines)
      if (line.find(text) != std::wstring::npos) return true;
    return false;
  }

  TTestFolder folder{L"probes"};
  std::shared_ptr<TLog> log;
  std::shared_ptr<TOperationInfo> root;
  std::unique_ptr<TFakeController> controller;
};

TEST_F(ProbeOps, StatisticsCallTheLibraryOncePerRunAndACounterPerOperation) {
  std::wstring lib = Library(L"stats.dll");
  root->SetValue(L"Lib", Variant(lib));
  ASSERT_EQ(Run(L"Statistics : {Target : \"$(Lib)\" ID : \"{P}\"}"
                L"Statistics : {Target : \"$(Lib)\" ID : \"{P}\" Action : \"afterinstall\"}"),
            std::vector<std::wstring>{});
  std::vector<std::wstring> calls = Calls(lib);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], L"init https://localhost/support/product_info.aspx {P} 3.1.7.12 1 1");
  std::sort(calls.begin() + 1, calls.end());  // the two counters run on tasks of their own
  EXPECT_EQ(calls[1], L"counter {074A823B-2109-4F35-967C-3ECC6A3A49C5} Installation");
  EXPECT_EQ(calls[2], L"counter {8EFA46ED-D80C-44D7-B42D-624C3CFE5AA3} New Installation Started");
}

// An empty .fail file beside the copy makes the library's init fail: its code is logged, no
// counter follows, and the run itself reports no error.
TEST_F(ProbeOps, AFailingLibraryIsLoggedAndTheInstallationGoesOn) {
  std::wstring lib = Library(L"failing.dll");
  WriteFile(lib + L".fail", "");
  root->SetValue(L"Lib", Variant(lib));
  ASSERT_EQ(Run(L"Statistics : {Target : \"$(Lib)\" ID : \"{P}\" Action : \"UnInstall\"}"), std::vector<std::wstring>{});
  EXPECT_TRUE(Logged(L"Failed to initialize the statistics. Error code: -5"));
  EXPECT_EQ(Calls(lib).size(), 1u);  // no counter after a failed start
}

// A missing file and a library without the expected entry each end with exactly one error, the
// first mentioning not found, the second InitStatistic.
TEST_F(ProbeOps, ALibraryThatIsMissingOrLacksTheEntriesFailsItsTask) {
  struct Case {
    std::wstring target, error;
  } cases[] = {
      {folder / L"none.dll", L"not found"},
      {Built(L"com_server.dll"), L"InitStatistic"},
  };
  for (const auto& c : cases) {
    root->SetValue(L"Lib", Variant(c.target));
    auto errors = Run(L"Statistics : {Target : \"$(Lib)\" ID : \"{P}\"}");
    ASSERT_EQ(errors.size(), 1u) << ToUtf8(c.target);
    EXPECT_NE(errors[0].find(c.error), std::wstring::npos) << ToUtf8(errors[0]);
  }
}

// A library that never answers costs the run its time-out, not the installation.
TEST_F(ProbeOps, AHangingLibraryIsLeftBehind) {
  // A .hang file beside the copy keeps it from answering; the run still ends without error and the
  // log notes the 30-second limit.
  std::wstring lib = Library(L"hanging.dll");
  WriteFile(lib + L".hang", "");
  root->SetValue(L"Lib", Variant(lib));
  ASSERT_EQ(Run(L"Statistics : {Target : \"$(Lib)\" ID : \"{P}\"}"), std::vector<std::wstring>{});
  EXPECT_TRUE(Logged(L"did not answer in 30 seconds."));
}

// The list starts with (local), then the servers in the order found; a name equal to the host in
// another letter case keeps its place, so A, host, B gives (local);A;host;B, and no servers give
// empty text rather than (local) alone.
TEST_F(ProbeOps, SqlServersWithThisComputerFirst) {
  auto probes = std::make_shared<TProbes>();
  SetProbeServices(probes);
  log->Host = L"HOST";
  TMSSQL mssql;
  auto vars = NewRoot();
  vars->SetValue(L"SetupPath", Variant(folder.Path()));
  mssql.CollectData(*vars);  // no management objects shipped: nothing asked, nothing wrong
  EXPECT_EQ(vars->GetText(L"SQLServers"), L"");
  EXPECT_EQ(vars->GetText(L"MSSQL"), L"True");

  // From here on an empty sqldmo.dll under SetupPath\MSSQL is present, so servers are asked for.
  WriteFile(folder / L"MSSQL\\sqldmo.dll", "");
  struct Case {
    std::vector<std::wstring> servers;
    std::wstring list;
  } cases[] = {{{L"A", L"host", L"B"}, L"(local);A;host;B"}, {{L"HOST"}, L"(local);HOST"}, {{}, L""}};
  for (const auto& c : cases) {
    probes->Servers = c.servers;
    mssql.CollectData(*vars);
    EXPECT_EQ(vars->GetText(L"SQLServers"), c.list);
    EXPECT_EQ(vars->GetText(L"MSSQL"), L"True");
  }
  // A failing list turns MSSQL to False.
  probes->ListFails = true;
  mssql.CollectData(*vars);
  EXPECT_EQ(vars->GetText(L"MSSQL"), L"False");
  SetProbeServices(nullptr);
}

TEST_F(ProbeOps, VisualStudioFromItsSetupConfigurationAndTheRegistry) {
  auto probes = std::make_shared<TProbes>();
  SetProbeServices(probes);
  // Makes the edition's Common7\IDE folder; withIde adds a devenv.exe holding two bytes.
  auto edition = [&](const std::wstring& name, bool withIde) {
    std::wstring path = folder / name;
    fs::create_directories(Long(path + L"\\Common7\\IDE"));
    if (withIde) WriteFile(path + L"\\Common7\\IDE\\devenv.exe", "MZ");
    return path;
  };
  std::wstring vs2019 = edition(L"VS2019", true), vs2010 = edition(L"VS2010", true), bare = edition(L"Bare", false);
  std::wstring vs2015 = edition(L"VS2015", true);
  probes->Instances = {{L"16.11.5", vs2019}, {L"10.0.1", vs2010}, {L"15.9", bare}, {L"17.2", L""}};
  const std::wstring key = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\";
  platform::WriteRegistry(key + L"14.0\\Setup\\VS", L"EnvironmentDirectory", vs2015 + L"\\Common7\\IDE\\");
  platform::WriteRegistry(key + L"14.0\\Setup\\VS", L"ProductDir", vs2015 + L"\\");
  platform::WriteRegistry(key + L"12.0\\Setup\\VS", L"EnvironmentDirectory", 12);  // the wrong kind
  TVS vs;
  auto vars = NewRoot();
  vars->SetValue(L"x64", Variant(L"False"));
  vs.CollectData(*vars);
  // Removed right after the probe has read them, so the real registry is left as it was before the
  // test.
  platform::RemoveRegistry(key + L"14.0", L"");
  platform::RemoveRegistry(key + L"12.0", L"");
  EXPECT_EQ(vars->GetText(L"VSs"), L"VS_2019;VS_2010;TFS_2010;VS_2020;VS_2015");
  EXPECT_EQ(vars->GetText(L"VS_IDs"), L"16;10;10;17;14");
  EXPECT_EQ(vars->GetText(L"VS_Paths"), vs2019 + L";" + vs2010 + L";" + vs2010 + L";" + vs2015);
  EXPECT_EQ(vars->GetText(L"VS_2019_Path"), vs2019);
  EXPECT_EQ(vars->GetText(L"VS_2017"), L"True");  // found, but without its program it is not listed
  EXPECT_FALSE(vars->Exists(L"VS_2017_Path"));
  // The 12.0 value of the wrong kind is logged as unreadable and that edition is left out instead
  // of failing the probe.
  EXPECT_TRUE(Logged(L"12.0\\Setup\\VS\" cannot be read"));
  SetProbeServices(nullptr);
}

// With the real probes and nothing installed every list is empty, while MSSQL stays True as it
// does with no sqldmo.dll beside the setup.
TEST_F(ProbeOps, NothingInstalledHere) {
  // The real probes: no setup configuration, no management objects, no editions in the registry.
  TVS vs;
  TMSSQL mssql;
  auto vars = NewRoot();
  vars->SetValue(L"x64", Variant(L"True"));
  vars->SetValue(L"SetupPath", Variant(folder.Path()));
  vs.CollectData(*vars);
  mssql.CollectData(*vars);
  for (const wchar_t* name : {L"VSs", L"VS_IDs", L"VS_Paths", L"SQLServers"}) EXPECT_EQ(vars->GetText(name), L"") << name;
  EXPECT_EQ(vars->GetText(L"MSSQL"), L"True");
}

}  // namespace
}  // namespace ferry::test
