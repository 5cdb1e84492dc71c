/*
 * Tests threads, tasks, task sets, countdowns and main-thread calls against a RecordingPlatform
 * that the Threads fixture installs for each test and that counts names, component-model inits,
 * message pumps and main-thread wakes. Gate holds procedures back until a test opens it, and
 * WaitUntil polls for an outcome through NOP with a time limit.
 */
#include "foundation/threads.h"

#include <gtest/gtest.h>

#include "support/message_of.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "foundation/errors.h"

using namespace ferry;

namespace {

// A one-way gate: threads wait until it is opened.
class Gate {
 public:
  // open_ is set under the mutex before notifying, so a waiter cannot miss it; once open, the gate
  // stays open.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate covers spurious wakeups and a Wait that begins after Open.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Runs the idle step until the condition holds; the bound only keeps a broken build from hanging.
template <class Pred>
bool WaitUntil(Pred pred) {
  // Sixty seconds only; a false result lets the callers fail the assertion instead of hanging.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    NOP();
  }
  return true;
}

// Set by the start hook on every thread that ran it.
thread_local bool t_hookRan = false;
// Runs during static initialisation, so the hook is registered before any test starts a thread.
const bool g_hookAdded = [] {
  AddThreadStartHook([] { t_hookRan = true; });
  return true;
}();

// Records what the threads asked of the platform; Wake counts the wakes of the main thread.
class RecordingPlatform : public IThreadingPlatform {
 public:
  // Starting threads call this concurrently, so the set is guarded, just as the counters are
  // atomic.
  void ThreadStarting(const std::wstring& name) override {
    std::lock_guard<std::mutex> lock(m);
    names.insert(name);
  }
  void InitComponentModel() override { ++comInits; }
  bool MainWindowVisible() override { return visible; }
  void PumpMessages(unsigned) override { ++pumps; }
  void WakeMainThread() override { ++wakes; }

  std::mutex m;
  std::set<std::wstring> names;
  std::atomic<int> comInits{0}, pumps{0}, wakes{0};
  std::atomic<bool> visible{false};
};

class Threads : public ::testing::Test {
 protected:
  // Each test gets a fresh platform; TearDown also clears the error callback that one test sets.
  void SetUp() override { SetThreadingPlatform(platform); }
  void TearDown() override {
    SetThreadingPlatform(nullptr);
    LibraryCFG.OnCatastroficError = nullptr;
  }
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
};

using ferry::test::MessageOf;

}  // namespace

TEST_F(Threads, EveryKindOfThreadRunsTheStartHooksFirst) {
  ASSERT_TRUE(g_hookAdded);
  // The main thread is not started by the library, so the hook never ran on it.
  EXPECT_FALSE(t_hookRan) << "the main thread is not made here";

  std::atomic<int> seen{0};
  auto check = [&seen] {
    if (t_hookRan) ++seen;
  };
  {
    TtlThread thread(check, L"", false, 0);
    thread.WaitFor();
  }
  auto task = TtlTask::Create(check, L"task");
  ASSERT_TRUE(WaitUntil([&] { return task->Done(); }));
  TtlTasks tasks;
  tasks.Add(check);
  tasks.Add(check);
  tasks.WaitFor();
  // One thread, one task and two set procedures give four.
  EXPECT_EQ(seen, 4);
}

TEST_F(Threads, ThreadsAreNamedAndStartedThroughThePlatform) {
  TtlThread unnamed([] {}, L"", false, 0);
  // An empty name falls back to "TtlThread".
  EXPECT_EQ(unnamed.Name(), L"TtlThread");
  unnamed.WaitFor();
  TtlTasks::WaitFor([] {}, {});
  auto task = TtlTask::Create([] {}, L"Copying files");
  ASSERT_TRUE(WaitUntil([&] { return task->Done(); }));
  std::lock_guard<std::mutex> lock(platform->m);
  // Set threads are named "TtlTasks", and the set merges duplicate names.
  EXPECT_EQ(platform->names, (std::set<std::wstring>{L"TtlThread", L"TtlTasks", L"Copying files"}));
  EXPECT_EQ(platform->comInits, 1) << "only task-set threads initialise the component model";
}

// The worker calls ExecInMainThread while the main thread is blocked in WaitFor, so the test
// finishes only if that wait serves main-thread calls.
TEST_F(Threads, WaitingForAThreadOnTheMainThreadKeepsRunningMainThreadCalls) {
  std::atomic<bool> ran{false};
  auto thread = std::make_unique<TtlThread>([&] { ExecInMainThread([&] { ran = IsMainThread(); }); }, L"worker",
                                            false, 0);
  thread->WaitFor();  // the thread waits for the main thread in turn
  thread.reset();
  EXPECT_TRUE(ran);
}

TEST_F(Threads, AnErrorEscapingAThreadGoesToTheLastResortReport) {
  Gate reported;
  std::wstring message;
  LibraryCFG.OnCatastroficError = [&](const std::wstring& text) {
    message = text;
    reported.Open();
  };
  // The report arrives from the worker thread, so the test blocks on the gate until it has been
  // made.
  new TtlThread([] { throw Error(L"disk gone"); }, L"", true, 0);
  reported.Wait();
  EXPECT_EQ(message, L"disk gone");
}

TEST_F(Threads, TaskKeepsItsFailureAsText) {
  auto ok = TtlTask::Create([] {}, L"Fine");
  auto failed = TtlTask::Create([] { throw NonFatalError(L"Access denied"); }, L"Register \"a.dll\"");
  ASSERT_TRUE(WaitUntil([&] { return ok->Done() && failed->Done(); }));
  EXPECT_EQ(ok->Error(), L"");
  // A failed task's Error is its description, then "\r\n", then the message; a successful task's
  // Error is empty.
  EXPECT_EQ(failed->Error(), L"Register \"a.dll\":\r\nAccess denied");
  EXPECT_EQ(failed->Description(), L"Register \"a.dll\"");
}

TEST_F(Threads, ATaskReleasedByItsOwnerLivesUntilItsProcedureEnds) {
  Gate go;
  std::atomic<bool> finished{false};
  auto task = TtlTask::Create(
      [&] {
        go.Wait();
        finished = true;
      },
      L"slow");
  // After its only owner lets go, the task stays alive until its procedure returns.
  std::weak_ptr<ItlTask> watch = task;
  task.reset();
  EXPECT_FALSE(watch.expired());
  go.Open();
  ASSERT_TRUE(WaitUntil([&] { return watch.expired(); }));
  EXPECT_TRUE(finished);
}

TEST_F(Threads, CountDownIsSignalledAtZero) {
  TtlCountDown countDown;
  // A new countdown is already at zero.
  EXPECT_TRUE(countDown.Done());
  countDown.Reset(2);
  countDown.Signal();
  // With one signal still owed, a zero wait returns false at once.
  EXPECT_FALSE(countDown.WaitFor(0));
  countDown.Signal();
  EXPECT_TRUE(countDown.Done());
  // Signalling below zero raises an AssertionError.
  EXPECT_THROW(countDown.Signal(), AssertionError);
}

TEST_F(Threads, EmptySetReturnsAtOnce) {
  TtlTasks tasks;
  tasks.WaitFor();
  EXPECT_TRUE(tasks.Done());
  EXPECT_EQ(tasks.Count(), 0);
}

TEST_F(Threads, SetRaisesTheFirstErrorAgainWithItsKind) {
  // The second procedure fails only once the first one has kept its error and signalled: the platform
  // hears of every signalling thread through WakeMainThread.
  TtlTasks tasks;
  tasks.Add([] { throw NonFatalError(L"first"); });
  tasks.Add([this] {
    while (platform->wakes == 0) std::this_thread::yield();
    throw FatalError(L"second");
  });
  // Only the first kept error is raised, and as its own kind, NonFatalError, not the later
  // FatalError.
  try {
    tasks.WaitFor();
    FAIL() << "nothing raised";
  } catch (const NonFatalError& e) {
    EXPECT_EQ(e.Message(), L"first");
  }
  EXPECT_TRUE(tasks.Done());
  // Reset raises the kept error again and leaves the set as it was.
  EXPECT_THROW(tasks.Reset(), NonFatalError);
  EXPECT_EQ(tasks.Count(), 2);
}

// CancelError is swallowed by both a set and the static WaitFor, while any other Error passes
// through with its message.
TEST_F(Threads, CancellationPassesSilently) {
  TtlTasks tasks;
  tasks.Add([] { throw CancelError(); });
  EXPECT_NO_THROW(tasks.WaitFor());
  EXPECT_NO_THROW(TtlTasks::WaitFor([] { throw CancelError(); }, {}));
  EXPECT_EQ(MessageOf([] { TtlTasks::WaitFor([] { throw Error(L"broken"); }, {}); }), L"broken");
}

TEST_F(Threads, ProcedureAddedAfterStartWaitsForTheNextStart) {
  Gate go;
  std::atomic<int> first{0}, late{0};
  TtlTasks tasks;
  tasks.Add([&] {
    go.Wait();
    ++first;
  });
  tasks.Start();
  tasks.Start();  // a second start does nothing
  // Added after Start, this procedure does not run in the current round but is still counted.
  tasks.Add([&] { ++late; });
  EXPECT_FALSE(tasks.Done());
  go.Open();
  tasks.WaitFor();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(tasks.Count(), 2);

  // Reset empties the set, so the next WaitFor starts a round with only the late procedure.
  tasks.Reset();
  EXPECT_EQ(tasks.Count(), 0);
  tasks.Add([&] { ++late; });
  tasks.WaitFor();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(late, 1);
}

// The procedure spins until the first tick, so the wait would never end unless the tick procedure
// ran during it.
TEST_F(Threads, WaitingCallsTheTickProcedure) {
  std::atomic<int> ticks{0};
  TtlTasks::WaitFor(
      [&] {
        while (ticks == 0) std::this_thread::yield();
      },
      [&] { ++ticks; });
  EXPECT_GE(ticks, 1);
}

TEST_F(Threads, ASetReleasedWhileItsProceduresRunIsSafe) {
  // The procedures hold the token; it expires once their threads have signalled and ended.
  auto go = std::make_shared<Gate>();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    TtlTasks tasks;
    tasks.Add([go, token] { go->Wait(); });
    tasks.Add([go, token] {
      go->Wait();
      throw Error(L"late failure");
    });
    tasks.Start();
  }
  // The closures still hold copies of the token, so it expires only after both procedures,
  // including the one that throws, have finished with the set already gone.
  token.reset();
  EXPECT_FALSE(watch.expired());
  go->Open();
  EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));
}

// On the main thread the call runs directly; from a task it runs on the main thread and its error
// is raised in the calling task with its kind kept.
TEST_F(Threads, ExecInMainThreadRunsOnTheMainThreadAndRaisesErrorsInTheCaller) {
  std::atomic<bool> onMain{false};
  ExecInMainThread([&] { onMain = IsMainThread(); });
  EXPECT_TRUE(onMain);

  onMain = false;
  std::wstring caught;
  TtlTasks tasks;
  tasks.Add([&] {
    ExecInMainThread([&] { onMain = IsMainThread(); });
    try {
      ExecInMainThread([] { throw NonFatalError(L"window gone"); });
    } catch (const NonFatalError& e) {
      caught = e.Message();
    }
    ExecInMainThread([] { throw FatalError(L"again"); });
  });
  // The FatalError escapes the task, and WaitFor raises it again.
  EXPECT_EQ(MessageOf([&] { tasks.WaitFor(); }), L"again");
  EXPECT_TRUE(onMain);
  EXPECT_EQ(caught, L"window gone");
  EXPECT_GE(platform->wakes, 3) << "each queued call wakes the main thread";
}

// Each ProcessGUI and NOP call pumps once, but only while the window is visible: 0 pumps before, 2
// after.
TEST_F(Threads, MessagesArePumpedOnlyOnTheMainThreadWithAVisibleWindow) {
  ProcessGUI();
  NOP();
  EXPECT_EQ(platform->pumps, 0);
  platform->visible = true;
  ProcessGUI();
  NOP();
  EXPECT_EQ(platform->pumps, 2);

  std::wstring offMain;
  TtlTasks::WaitFor(
      [&] {
        NOP();  // only sleeps
        offMain = MessageOf([] { ProcessGUI(); });
      },
      {});
  // Off the main thread NOP only sleeps, while ProcessGUI raises an assertion from threads.cpp.
  EXPECT_EQ(offMain.rfind(L"Assertion failure (threads.cpp", 0), 0u) << offMain;
}

// Runs the procedure until it succeeds, here on the fourth run within the 60000 time-out.
TEST_F(Threads, TryProcRetriesUntilSuccessOrTimeOut) {
  int runs = 0;
  TryProc(
      [&] {
        if (++runs < 4) throw Error(L"busy");
      },
      60000, 1);
  EXPECT_EQ(runs, 4);

  runs = 0;
  auto start = std::chrono::steady_clock::now();
  std::wstring last = MessageOf([&] {
    TryProc([&] { throw Error(L"try " + std::to_wstring(++runs)); }, 30, 1);
  });
  // A procedure that always fails keeps being retried past the 30 time-out, and the error of the
  // last run is the one raised.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(last, L"try " + std::to_wstring(runs)) << "the last error is raised";

  runs = 0;
  // Even a time-out of 0 runs the procedure at least once before raising.
  EXPECT_THROW(TryProc([&] { ++runs, throw Error(L"no"); }, 0, 0), Error);
  EXPECT_GE(runs, 1);
}
