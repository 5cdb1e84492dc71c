/*
 * Tests how the setup fills its variable store from the machine and how it expands and checks
 * paths. This covers edition flags from the version and product type, environment block parsing,
 * 32- and 64-bit folder variables, %token% expansion and canonical paths, long-path prefixes and
 * drive checks, free space, and computer names. A last test checks that worker threads follow the
 * switch that turns off WOW64 file-system redirection. Several tests require a 32-bit test program
 * in a 64-bit prefix, where System32 means SysWOW64 unless the redirection is off. MessageOf gives
 * the text of a thrown error, or "(no error)".
 */
#include <gtest/gtest.h>

#include "support/message_of.h"
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "foundation/variables.h"
#include "platform/paths.h"
#include "platform/system.h"

using namespace ferry;
using namespace ferry::platform;

namespace {

using ferry::test::MessageOf;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  // When the buffer is too small, the call returns the size it needs, so n < 1024 also turns
  // too-long values into an empty string, like unset ones.
  return n && n < 1024 ? std::wstring(buf, n) : L"";
}

// Every case checks all flags, so a flag set by mistake fails too.
const wchar_t* const c_EditionFlags[] = {L"WIN2019", L"WIN10",     L"WIN2016", L"WIN8",     L"WIN2012",
                                         L"WIN7",    L"WIN2008R2", L"WIN2008", L"WINVISTA", L"WIN2003",
                                         L"WINXP",   L"WIN7Family"};

}  // namespace

TEST(PathsVariables, EditionFlagsFollowVersionAndProductType) {
  struct Case {
    OsFacts facts;
    std::vector<std::wstring> set;  // the edition flags that are true
  };
  // Each OsFacts is the query's success, product type, major and minor version. Product type 1 is
  // a workstation, 2 a domain controller and 3 a server, per the checks below. So {true, 3, 10, 1}
  // expects WIN2019.
  const Case cases[] = {
      {{true, 1, 10, 0}, {L"WIN10"}},
      {{true, 3, 10, 0}, {L"WIN2016"}},
      {{true, 3, 10, 1}, {L"WIN2019"}},
      {{true, 2, 10, 0}, {L"WIN2016"}},  // a domain controller is a server
      {{true, 1, 6, 3}, {L"WIN8"}},
      {{true, 3, 6, 2}, {L"WIN2012"}},
      {{true, 1, 6, 1}, {L"WIN7", L"WIN7Family"}},
      {{true, 3, 6, 1}, {L"WIN2008R2", L"WIN7Family"}},
      {{true, 3, 6, 0}, {L"WIN2008", L"WIN7Family"}},
      {{true, 1, 6, 0}, {L"WINVISTA"}},
      {{true, 3, 5, 2}, {L"WIN2003"}},
      {{false, 3, 5, 1}, {L"WINXP"}},  // a failed query is never a server
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.facts.Major << "." << c.facts.Minor << " type " << c.facts.ProductType);
    TtlVariables store;
    // The last argument sets X64, checked below.
    SetOsVariables(store, c.facts, true);
    for (const wchar_t* flag : c_EditionFlags) {
      bool expected = std::find(c.set.begin(), c.set.end(), flag) != c.set.end();
      EXPECT_EQ(store.GetValue(flag).ToBool(), expected) << ToUtf8(flag);
    }
    EXPECT_EQ(store.GetText(L"OsVerMajor"), std::to_wstring(c.facts.Major));
    EXPECT_EQ(store.GetText(L"OsVerMinor"), std::to_wstring(c.facts.Minor));
    EXPECT_EQ(store.GetValue(L"WorkStation").ToBool(), c.facts.ProductType == 1);
    EXPECT_EQ(store.GetValue(L"Server").ToBool(), c.facts.ProductType == 3);
    EXPECT_EQ(store.GetValue(L"DomainController").ToBool(), c.facts.ProductType == 2);
    EXPECT_TRUE(store.GetValue(L"X64").ToBool());
  }
}

TEST(PathsVariables, EnvironmentBlockKeepsKnownNamesAndWholeValues) {
  TtlVariables store;
  store.SetValue(L"Existing", Variant(L"old"));
  // Entries end at each null. B=x=y splits at the first '=' only. The entry with an empty name and
  // NOEQUALS are skipped. EXISTING leaves the stored Existing as it was. Empty= keeps an empty
  // value. The count of 4 is Existing, A, B and Empty.
  const wchar_t block[] = L"A=1\0B=x=y\0=C:=C:\\dir\0EXISTING=new\0NOEQUALS\0Empty=\0\0Late=never\0";
  SetEnvironmentVariables(store, block);
  EXPECT_EQ(store.GetText(L"A"), L"1");
  EXPECT_EQ(store.GetText(L"B"), L"x=y");
  EXPECT_EQ(store.GetText(L"Existing"), L"old");
  EXPECT_TRUE(store.Exists(L"Empty"));
  EXPECT_FALSE(store.Exists(L""));
  EXPECT_FALSE(store.Exists(L"NOEQUALS"));
  EXPECT_FALSE(store.Exists(L"Late")) << "the block ends at the first empty entry";
  EXPECT_EQ(store.Count(), 4u);
}

TEST(PathsVariables, FolderVariablesOfA32BitWindows) {
  TtlVariables store;
  store.SetValue(L"SystemRoot", Variant(L"C:\\Windows"));
  store.SetValue(L"PROGRAMFILES", Variant(L"C:\\Program Files"));
  store.SetValue(L"CommonProgramFiles", Variant(L"C:\\Program Files\\Common Files"));
  // False describes a 32-bit Windows: both ProgramFiles variables name the one Program Files
  // folder, and no 64 variables exist.
  SetFolderVariables(store, false);
  EXPECT_EQ(store.Expand(L"$(System32)"), L"C:\\Windows\\System32");
  EXPECT_EQ(store.Expand(L"$(ProgramFiles64)|$(ProgramFiles32)"), L"C:\\Program Files|C:\\Program Files");
  EXPECT_EQ(store.Expand(L"$(CommonProgramFiles32)"), L"C:\\Program Files\\Common Files");
  EXPECT_FALSE(store.Exists(L"System64"));
  EXPECT_FALSE(store.Exists(L"CommonProgramFiles64"));
}

TEST(PathsVariables, LoadedInThe64BitPrefix) {
  // The program is 32-bit while the prefix is 64-bit, the case the expectations below describe.
  ASSERT_FALSE(Is64());
  ASSERT_TRUE(IsOS64()) << "the tests expect the 64-bit prefix";
  // A folder variable replaces an environment variable of the same name.
  SetEnvironmentVariableW(L"System32", L"from the environment");
  TtlVariables store;
  // A value already in the store is not overwritten by loading.
  store.SetValue(L"TEMP", Variant(L"kept"));
  LoadEnviromentVariables(store);
  SetEnvironmentVariableW(L"System32", nullptr);

  const std::wstring windows = Env(L"SystemRoot");
  ASSERT_FALSE(windows.empty());
  // For a 32-bit program, System32 is SysWOW64 and System64 is the SysNative alias.
  EXPECT_TRUE(SameText(store.Expand(L"$(System32)"), windows + L"\\SysWOW64"));
  EXPECT_TRUE(SameText(store.Expand(L"$(System64)"), windows + L"\\SysNative"));
  EXPECT_TRUE(SameText(store.Expand(L"$(ProgramFiles64)"), Env(L"ProgramW6432")));
  EXPECT_TRUE(SameText(store.Expand(L"$(ProgramFiles32)"), Env(L"ProgramFiles(x86)")));
  EXPECT_NE(store.Expand(L"$(ProgramFiles64)"), store.Expand(L"$(ProgramFiles32)"));
  EXPECT_TRUE(HasSuffix(store.Expand(L"$(ProgramFiles32)"), L" (x86)"));
  EXPECT_TRUE(SameText(store.Expand(L"$(CommonProgramFiles64)"), Env(L"CommonProgramW6432")));
  EXPECT_TRUE(HasSuffix(store.Expand(L"$(CommonProgramFiles32)"), L"(x86)\\Common Files"));
  EXPECT_EQ(store.GetText(L"TEMP"), L"kept");
  EXPECT_TRUE(store.GetValue(L"X64").ToBool());
  EXPECT_EQ(store.GetText(L"OsVerMajor"), std::to_wstring(GetOsVersion().major));
  EXPECT_EQ(store.GetText(L"OsVerMinor"), std::to_wstring(GetOsVersion().minor));
  EXPECT_TRUE(store.GetValue(L"WorkStation").ToBool());
}

TEST(PathsExpand, TokensAndCanonicalForm) {
  // The arguments are the path, the startup folder and whether the OS is 64-bit. Tokens match in
  // any case. An empty startup folder leaves "x" alone, as the next line shows.
  EXPECT_EQ(ExpandPathTokens(L"%startup%\\a.lnk", L"S:\\Up", true), L"S:\\Up\\a.lnk");
  EXPECT_EQ(ExpandPathTokens(L"%STARTUP%x", L"", true), L"x");
  EXPECT_EQ(ExpandPathTokens(L"%StartMenu%\\Programs", L"", false),
            L"%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(ExpandPathTokens(L"%SYSTEM32%|%System64%", L"", true), L"%SystemRoot%\\SysWOW64|%SystemRoot%\\SysNative");
  // On a 32-bit OS, %System64% has no meaning and stays as written.
  EXPECT_EQ(ExpandPathTokens(L"%System32%|%System64%", L"", false), L"%SystemRoot%\\System32|%System64%");

  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  const Case canonical[] = {
      {L"C:\\a\\..\\b", L"C:\\b"},
      {L"C:\\a\\.\\b\\", L"C:\\a\\b\\"},
      {L"C:\\a\\b\\..\\..\\..\\c", L"C:\\c"},
      {L"C:\\..", L"C:\\"},
      {L"a\\..\\b", L"b"},
      {L"\\\\server\\share\\..\\x", L"\\\\server\\share\\x"},
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {L"\\\\?\\UNC\\srv\\share\\..\\x", L"\\\\?\\UNC\\srv\\share\\x"},
      {L"C:\\a...\\b", L"C:\\a...\\b"},
      {L"C:\\", L"C:\\"},
      {L"", L""},
  };
  for (const auto& c : canonical) EXPECT_EQ(CanonicalPath(c.in), c.out) << ToUtf8(c.in);
  // A 300-character segment is longer than MAX_PATH, so the collapse is not limited by length.
  const std::wstring deep = L"C:\\" + std::wstring(300, L'x') + L"\\..\\y";
  EXPECT_EQ(CanonicalPath(deep), L"C:\\y");
}

TEST(PathsExpand, AgainstTheMachine) {
  const std::wstring windows = Env(L"SystemRoot");
  EXPECT_TRUE(SameText(ExpandPath(L"%System32%"), windows + L"\\SysWOW64"));
  EXPECT_TRUE(SameText(ExpandPath(L"%STARTMENU%\\Programs"),
                       Env(L"ALLUSERSPROFILE") + L"\\Microsoft\\Windows\\Start Menu\\Programs"));
  EXPECT_TRUE(SameText(ExpandPath(L"%SystemRoot%\\a\\..\\b.txt"), windows + L"\\b.txt"));
  // An undefined variable stays as written rather than becoming empty.
  EXPECT_EQ(ExpandPath(L"C:\\%FERRY_UNDEFINED_NAME%\\x"), L"C:\\%FERRY_UNDEFINED_NAME%\\x");
  EXPECT_EQ(ExpandPath(L"%STARTUP%"), CanonicalPath(GetPath(L"StartUp")));
  EXPECT_EQ(ExpandPath(L""), L"");

  // An 8.3 folder comes back in its long form, the file name kept as given.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "Ferry long folder name";
  std::filesystem::create_directories(folder);
  // The trailing backslash is kept in the expanded form.
  const std::wstring longFolder = ExpandPath(folder.wstring() + L"\\");
  wchar_t shortFolder[MAX_PATH];
  DWORD n = GetShortPathNameW(longFolder.c_str(), shortFolder, MAX_PATH);
  ASSERT_TRUE(n && n < MAX_PATH);
  // Without a distinct short name the next check would prove nothing; a name with spaces and over
  // eight characters normally gets one.
  ASSERT_FALSE(SameText(shortFolder, longFolder)) << "no short name for " << ToUtf8(longFolder);
  EXPECT_EQ(ExpandPath(std::wstring(shortFolder) + L"File.txt"), longFolder + L"File.txt");
  std::filesystem::remove(folder);
}

TEST(PathsDrives, SafePathsAndChecks) {
  EXPECT_EQ(GetSafePath(L"C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(GetSafePath(L"\\\\?\\C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(GetSafePath(L"\\\\server\\share"), L"\\\\server\\share");
  EXPECT_EQ(GetOrdinaryPath(L"\\\\?\\C:\\a"), L"C:\\a");
  EXPECT_EQ(GetOrdinaryPath(L"C:\\a"), L"C:\\a");
  EXPECT_EQ(GetOrdinaryPath(GetSafePath(L"D:\\x\\y")), L"D:\\x\\y");

  // The unavailable-drive case needs Q: to be absent.
  ASSERT_EQ(GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "the prefix has a drive Q";
  struct Case {
    const wchar_t* path;
    const wchar_t* message;
  };
  const Case checks[] = {
      {L"", L"Path is not specified."},
      {L"  \t ", L"Path is not specified."},
      {L"\\\\server\\share\\x", L"Drive is not specified."},
      {L"relative\\x", L"Drive is not specified."},
      {L"1:\\x", L"Drive is not specified."},
      {L"\\\\?\\C:\\x", L"Drive is not specified."},
      {L"q:\\x", L"Disk drive Q is not available."},
      {L"C:\\x", L"(no error)"},
      {L" c:\\x ", L"(no error)"},
      {L"c:", L"(no error)"},
  };
  for (const auto& c : checks) EXPECT_EQ(MessageOf([&] { CheckPath(c.path); }), c.message) << ToUtf8(c.path);
}

TEST(PathsDrives, FreeSpace) {
  // An empty path means the system drive, written upper-case with a backslash; nothing required
  // means nothing additional.
  TtlDrive system = TtlDrive::Create(L"", 0);
  EXPECT_EQ(system.Path, UpperCase(Env(L"SystemDrive")) + L"\\");
  EXPECT_GT(system.Free, 0);
  EXPECT_GE(system.Total, system.Free);
  EXPECT_EQ(system.Additional, 0);

  // The prefix is dropped and the letter upper-cased. 2^60 bytes exceeds the free space, so
  // Additional is Required minus Free.
  TtlDrive big = TtlDrive::Create(L"\\\\?\\c:\\some\\folder", int64_t{1} << 60);
  EXPECT_EQ(big.Path, L"C:\\");
  EXPECT_EQ(big.Required, int64_t{1} << 60);
  EXPECT_EQ(big.Additional, big.Required - big.Free);

  EXPECT_EQ(MessageOf([] { TtlDrive::Create(L"Q:\\x", 0); }), L"Disk drive Q is not available.");
  EXPECT_EQ(MessageOf([] { TtlDrive::Create(L"\\\\server\\share", 0); }), L"Drive is not specified.");
}

TEST(PathsSystem, ComputerName) {
  EXPECT_FALSE(ComputerName(TComputerNameFormat::cnDnsHostname).empty());
  EXPECT_FALSE(ComputerName(TComputerNameFormat::cnNetBIOS).empty());
  // An unknown format gives an empty name rather than an error.
  EXPECT_EQ(ComputerName(static_cast<TComputerNameFormat>(99)), L"");
}

// A file written to the system folder from a worker must land in the real (64-bit) System32 once the
// redirection is off, not in SysWOW64: threads, tasks and task sets all start with the switch.
TEST(PathsSystem, WorkerThreadsFollowTheRedirectionSwitch) {
  ASSERT_TRUE(IsOS64());
  const std::wstring windows = Env(L"SystemRoot");
  const std::wstring name = L"ferry-wow-" + std::to_wstring(GetCurrentProcessId());
  auto exists = [](const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  // Writes a file to System32 on the calling thread and tells where it landed.
  auto probe = [&](const std::wstring& file, bool& inSystem32, bool& inSysWow64) {
    // On a redirected thread this write lands in SysWOW64. Both copies are deleted afterwards, so
    // the next probe starts clean.
    std::ofstream(std::filesystem::path(windows + L"\\System32\\" + file)) << "x";
    inSystem32 = exists(windows + L"\\System32\\" + file);
    inSysWow64 = exists(windows + L"\\SysWOW64\\" + file);
    DeleteFileW((windows + L"\\System32\\" + file).c_str());
    DeleteFileW((windows + L"\\SysWOW64\\" + file).c_str());
  };

  // Before the switch a worker is redirected: that is what the test must be able to see.
  bool system32 = false, sysWow64 = false;
  { TtlThread([&] { probe(name + L"-before.txt", system32, sysWow64); }, L"Before", false, 0).WaitFor(); }
  ASSERT_TRUE(sysWow64);

  // The switch happens on another thread than the workers', as the run sequence does it on the main one.
  std::thread([] { DisableWowRedirection(); }).join();
  ASSERT_TRUE(WowRedirectionDisabled());

  struct Where {
    // Starting with sysWow64 true makes a probe that never ran fail the checks.
    bool system32 = false, sysWow64 = true;
  } thread, task, set;
  { TtlThread([&] { probe(name + L"-thread.txt", thread.system32, thread.sysWow64); }, L"Worker", false, 0).WaitFor(); }
  auto started = TtlTask::Create([&] { probe(name + L"-task.txt", task.system32, task.sysWow64); }, L"Task");
  TtlTasks tasks;
  tasks.Add([&] { probe(name + L"-set.txt", set.system32, set.sysWow64); });
  tasks.Start();
  tasks.WaitFor();
  while (!started->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(started->Error(), L"");
  for (const Where* where : {&thread, &task, &set}) {
    EXPECT_TRUE(where->system32);
    EXPECT_FALSE(where->sysWow64);
  }
}
