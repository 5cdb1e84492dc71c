/*
 * Starts, finds, waits for and stops the helper programs built beside the tests, and checks what
 * those operations report. Exec's fourth argument chooses between waiting for the exit code and
 * returning the process id at once. Its fifth argument starts the program through the desktop
 * shell. WaitForProgramm waits for a program to start when its second argument is true and to stop
 * when it is false, and it throws once its time-out runs out. The tests also cover the
 * single-instance check, the elevated run that passes its arguments through a pipe, and file
 * removal.
 */
#include <gtest/gtest.h>

#include "support/message_of.h"

#include <chrono>
#include <optional>
#include <thread>

#include <io.h>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/elevation.h"
#include "platform/process.h"
#include "platform/restart_manager.h"
#include "platform/single_instance.h"
#include "proc_test_support.h"

using namespace ferry;
using namespace ferry::platform;
using ferry::test::Helper;

namespace {
using ferry::test::MessageOf;
}  // namespace

TEST(Process, ExecWaitsAndGivesTheExitCode) {
  EXPECT_EQ(Exec(Helper(L"proc_helper"), L"exit 42", false, true, false), 42u);
  int calls = 0;
  // The helper sleeps for 400 ms, so the wait lasts long enough for the callback to run at least
  // once before exit code 0 comes back.
  EXPECT_EQ(Exec(Helper(L"proc_helper"), L"sleep 400", false, true, false, [&] { ++calls; }), 0u);
  EXPECT_GT(calls, 0) << "the while-waiting callback runs during a wait";
}

TEST(Process, ExecWithoutWaitGivesTheProcessId) {
  uint32_t id = Exec(Helper(L"proc_helper"), L"sleep 300", false, false, false);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, CurrentProcessId());
  // A time-out of 0 only looks at the process: false while the 300 ms sleep is still running, true
  // once it has ended.
  EXPECT_FALSE(WaitForProcess(id, 0)) << "still running";
  EXPECT_TRUE(WaitForProcess(id, 10000));
  EXPECT_TRUE(WaitForProcess(id, 0)) << "an ended process is not waited for";
}

TEST(Process, ExecOfAMissingProgram) {
  std::wstring missing = ferry::test::TestFolder() + L"\\no such program.exe";
  // The message quotes the program, adds the parameters unquoted and ends with the system error
  // number, here 2 for a missing file.
  EXPECT_EQ(MessageOf([&] { Exec(missing, L"/a b", false, true, false); }),
            L"Unable to execute \"" + missing + L"\" /a b. Error : 2.");
}

TEST(Process, FindsProcessesByNameOrPathInAnyCase) {
  const std::wstring helper = Helper(L"proc_helper");
  uint32_t id = Exec(helper, L"sleep 3000", false, false, false);
  // The search below only makes sense once the helper is running, so the test first waits for it
  // to start.
  WaitForProgramm(L"proc_helper.exe", true, 10);
  // The full path, the same path in upper case, and the bare file name in mixed case must all
  // match the one helper.
  for (const std::wstring& query : {helper, UpperCase(helper), std::wstring(L"PROC_helper.EXE")}) {
    UniqueHandle process = GetProcess(query, true);
    ASSERT_TRUE(process) << ToUtf8(query);
    // Either of the two ways of reading a process's image path is accepted as long as it names the
    // helper.
    EXPECT_TRUE(SameText(ModulePath(process), helper) || SameText(ModulePathEx(process), helper));
  }
  EXPECT_FALSE(GetProcess(L"proc_helper", true)) << "a name without its extension is not the file name";
  EXPECT_FALSE(IsCritical(GetProcess(helper, true)));
  // The helper sleeps for 3000 ms. Waiting for it to stop leaves no helper behind for later tests,
  // which also look processes up by name.
  WaitForProgramm(helper, false, 10);
  EXPECT_TRUE(WaitForProcess(id, 0));
}

TEST(Process, CurrentProcessIsSkippedOnRequest) {
  const std::wstring self = ferry::test::TestFolder() + L"\\test_platform_proc.exe";
  EXPECT_TRUE(GetProcess(self, false));
  // The second argument set to true skips the calling process, so searching for the test program's
  // own path finds nothing.
  EXPECT_FALSE(GetProcess(self, true));
  // With "parent", the helper's exit code is the id of the process that started it, which must be
  // this test process.
  EXPECT_EQ(Exec(Helper(L"proc_helper"), L"parent", false, true, false), CurrentProcessId());
}

TEST(Process, WaitForProgramTimeouts) {
  auto start = std::chrono::steady_clock::now();
  // Waiting for a program that is not running to stop has nothing to wait for.
  WaitForProgramm(L"no_such_program.exe", false, 5);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "returns at once";
  EXPECT_EQ(MessageOf([] { WaitForProgramm(L"no_such_program.exe", true, 0); }),
            L"Process no_such_program.exe start timeout expired.");
  Exec(Helper(L"proc_helper"), L"sleep 2500", false, false, false);
  WaitForProgramm(L"proc_helper.exe", true, 10);
  // The helper's 2500 ms sleep is still running, so a zero time-out for its stop throws. The next
  // line then waits for the real stop.
  EXPECT_EQ(MessageOf([] { WaitForProgramm(L"proc_helper.exe", false, 0); }),
            L"Process proc_helper.exe stop timeout expired.");
  WaitForProgramm(L"proc_helper.exe", false, 10);
}

TEST(Process, SingleInstanceAcrossProcesses) {
  // A fresh GUID in the name keeps other runs and earlier tests from already holding the instance.
  const std::wstring name = L"FerryTest" + NewGuidText();
  EXPECT_TRUE(CheckSingleInstance(name));
  // The test expects exit code 0 from a helper that finds the name already taken by this process,
  // and 1 from one that gets a name of its own.
  EXPECT_EQ(Exec(Helper(L"proc_helper"), L"instance " + name, false, true, false), 0u) << "second instance";
  EXPECT_EQ(Exec(Helper(L"proc_helper"), L"instance Other" + name, false, true, false), 1u) << "another name";
}

TEST(Process, UnElevatedStartThroughTheDesktopShell) {
  const std::wstring marker = ferry::test::TestFolder() + L"\\started-by-shell.tmp";
  RemoveFile(marker);
  try {
    // A shell start returns 0 instead of a process id. The only sign that the helper ran is the
    // marker file it creates.
    EXPECT_EQ(Exec(Helper(L"proc_helper"), L"touch \"" + marker + L"\"", false, false, true), 0u);
  } catch (const Error& e) {
    GTEST_SKIP() << "No desktop shell window to start through here: " << e.what();
  }
  bool started = false;
  // The test polls at most 100 times, 100 ms apart, which gives the shell start about 10 seconds.
  for (int i = 0; i < 100 && !started; ++i) {
    started = _waccess(marker.c_str(), 0) == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(started);
  RemoveFile(marker);
}

TEST(Process, WindowsOfAProcess) {
  uint32_t id = Exec(Helper(L"proc_helper"), L"sleep 1000", false, false, false);
  WaitForProgramm(L"proc_helper.exe", true, 10);
  // An empty handle also yields false instead of an error.
  EXPECT_FALSE(ActivateApp(GetProcess(L"proc_helper.exe", true))) << "a console program without windows";
  EXPECT_FALSE(ActivateApp(UniqueHandle()));
  // Sends_WM_NULL is only required to return without throwing.
  Sends_WM_NULL();
  WaitForProcess(id, 10000);
}

TEST(Process, RemoveFile) {
  const std::wstring path = ferry::test::TestFolder() + L"\\remove-me.tmp";
  EXPECT_NO_THROW(RemoveFile(path)) << "nothing to do for a missing file";
  FILE* f = _wfopen(path.c_str(), L"w");
  ASSERT_TRUE(f);
  fclose(f);
  RemoveFile(path);
  EXPECT_EQ(_wfopen(path.c_str(), L"r"), nullptr);
}

// The run for all users hands its command line to the copy it starts through the pipe, password and all;
// Wine shows no consent prompt (every program is an administrator there), so the copy starts at once.
TEST(Elevation, TheCopyReadsItsArgumentsFromThePipe) {
  const std::wstring out = ferry::test::TestFolder() + L"\\elevated_args.txt";
  // A file left over from an earlier run could otherwise pass the comparison below.
  _wremove(out.c_str());
  std::optional<uint32_t> code = platform::Elevation().RunElevated(
      Helper(L"proc_helper"), {out, L"/SilentInstall", L"-SetupPassword=p \u00e4ss \"w\"", L"-InstallPath=C:\\A B\\"});
  ASSERT_TRUE(code.has_value());
  // The test expects exit code 4 from the helper after it writes the arguments it received, one
  // per line, to the file named by its first argument.
  EXPECT_EQ(*code, 4u);
  std::string text;
  if (FILE* f = _wfopen(out.c_str(), L"rb")) {
    // 512 bytes is far more than the expected text, so a single read gets all of it.
    char buffer[512];
    size_t n = fread(buffer, 1, sizeof buffer, f);
    text.assign(buffer, n);
    fclose(f);
  }
  // The umlaut arrives as UTF-8, and the embedded quotes and the trailing backslash survive the
  // pipe unchanged.
  EXPECT_EQ(text, "/SilentInstall\n-SetupPassword=p \xC3\xA4ss \"w\"\n-InstallPath=C:\\A B\\\n");
  _wremove(out.c_str());
  // A channel that is no setup's is refused.
  EXPECT_THROW(platform::Elevation().ReceiveArguments(L"\\\\.\\pipe\\other"), Error);
}
