#include "foundation/threads.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <system_error>

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

namespace {

using namespace std::chrono_literals;

// Static initialisation runs on the thread that started the program.
const std::thread::id g_mainThread = std::this_thread::get_id();

std::mutex g_platformLock;
std::shared_ptr<IThreadingPlatform>& PlatformSlot() {
  static std::shared_ptr<IThreadingPlatform> platform = std::make_shared<IThreadingPlatform>();
  return platform;
}

std::mutex g_hookLock;
std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

// Calls other threads queued for the main thread; each caller waits for its own call to be marked done.
struct MainCall {
  const TtlProc* proc;
  std::exception_ptr error;
  bool done = false;
};
std::mutex g_callLock;
std::condition_variable g_callQueued;
std::condition_variable g_callDone;
std::deque<MainCall*> g_calls;

// Longest wait of the main thread for a window message. Everything the waiting operations wait for wakes
// the main thread early; the bound keeps other polling loops going when no message comes.
constexpr unsigned c_PumpWaitMs = 100;

}  // namespace

TtlLibraryCFG LibraryCFG;

void SetThreadingPlatform(std::shared_ptr<IThreadingPlatform> platform) {
  std::lock_guard<std::mutex> lock(g_platformLock);
  PlatformSlot() = platform ? std::move(platform) : std::make_shared<IThreadingPlatform>();
}

std::shared_ptr<IThreadingPlatform> GetThreadingPlatform() {
  std::lock_guard<std::mutex> lock(g_platformLock);
  return PlatformSlot();
}

void AddThreadStartHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  Hooks().push_back(std::move(hook));
}

void RunThreadStartHooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    hooks = Hooks();
  }
  for (auto& hook : hooks) hook();
}

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread; }

void CatastroficError(const std::wstring& message) {
  if (LibraryCFG.OnCatastroficError) {
    LibraryCFG.OnCatastroficError(message);
    return;
  }
  std::string text = "Fatal internal error: " + ToUtf8(message) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// ---- TtlThread

TtlThread::TtlThread(TtlProc proc, std::wstring name, bool freeOnTerminate, unsigned stackSize)
    : FFreeOnTerminate(freeOnTerminate),
      FProc(std::move(proc)),
      FStackSize(stackSize),
      FName(name.empty() ? L"TtlThread" : std::move(name)) {
  // The thread waits at the gate until the fields are set: an object that frees itself may be gone as
  // soon as the gate opens, so opening it is the last thing done here.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  try {
    FHandle = std::thread([this, open] {
      open.wait();
      Body();
    });
  } catch (const std::system_error& e) {
    throw ThreadError(Format(L"Thread creation error: %s", {FromUtf8(e.what())}));
  }
  FThreadID = FHandle.get_id();
  if (FFreeOnTerminate) FHandle.detach();
  gate.set_value();
}

TtlThread::~TtlThread() {
  Terminate();
  if (!FHandle.joinable()) return;
  if (std::this_thread::get_id() == FThreadID) {
    FHandle.detach();  // released by its own procedure: it cannot wait for itself
    return;
  }
  WaitFor();
}

void TtlThread::WaitFor() {
  if (!FHandle.joinable() || std::this_thread::get_id() == FThreadID) return;
  if (IsMainThread()) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(FEndLock);
        if (FFinished) break;
      }
      NOP();
    }
  }
  FHandle.join();
}

void TtlThread::Body() {
  try {
    RunThreadStartHooks();
    GetThreadingPlatform()->ThreadStarting(FName);
    if (!Terminated) FProc();
  } catch (...) {
    CatastroficError(CurrentExceptionMessage());
  }
  if (FFreeOnTerminate) {
    delete this;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(FEndLock);
    FFinished = true;
  }
  FEnded.notify_all();
  GetThreadingPlatform()->WakeMainThread();
}

// ---- TtlTask

std::shared_ptr<ItlTask> TtlTask::Create(TtlProc proc, std::wstring description) {
  auto task = std::make_shared<TtlTask>(description);
  new TtlThread(
      [task, proc = std::move(proc)] {
        try {
          proc();
        } catch (...) {
          std::lock_guard<std::mutex> lock(task->FLock);
          task->FError = task->FDescription + L":\r\n" + CurrentExceptionMessage();
        }
        task->FDone.store(true, std::memory_order_release);
      },
      std::move(description), true, c_TaskStackSize);
  return task;
}

std::wstring TtlTask::Error() {
  std::lock_guard<std::mutex> lock(FLock);
  return FError;
}

// ---- TtlCountDown

void TtlCountDown::Reset(unsigned count) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCount = count;
  }
  FZero.notify_all();
}

void TtlCountDown::Signal() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FERRY_ASSERT(FCount > 0);
    if (--FCount != 0) return;
  }
  FZero.notify_all();
}

bool TtlCountDown::WaitFor(unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(FLock);
  return FZero.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FCount == 0; });
}

// ---- TtlTasks

TtlTasks::TtlTasks() : FShared(std::make_shared<Shared>()) { Reset(); }

void TtlTasks::Start() {
  std::lock_guard<TtlLockable> lock(*this);
  if (FStarted || FProcs.empty()) return;
  FStarted = true;
  FShared->CountDown.Reset(static_cast<unsigned>(FProcs.size()));
  for (size_t i = 0; i < FProcs.size(); ++i) {
    try {
      new TtlThread(
          [shared = FShared, proc = FProcs[i]] {
            // Once the count reaches zero the waiter may return and the program end, its statics with
            // it: from then on this thread touches only what it holds itself.
            std::shared_ptr<IThreadingPlatform> platform = GetThreadingPlatform();
            platform->InitComponentModel();
            try {
              proc();
            } catch (const CancelError&) {
              // the user cancelled: nothing to report
            } catch (...) {
              std::lock_guard<std::mutex> lock(shared->ErrorLock);
              if (!shared->Error) shared->Error = std::current_exception();
            }
            shared->CountDown.Signal();
            platform->WakeMainThread();
          },
          L"TtlTasks", true, c_TaskStackSize);
    } catch (...) {
      // The procedures that never started must not keep a waiter waiting.
      for (size_t j = i; j < FProcs.size(); ++j) FShared->CountDown.Signal();
      throw;
    }
  }
}

void TtlTasks::WaitFor(TtlProc tickProc) {
  Start();
  while (!FShared->CountDown.WaitFor(50)) {
    if (tickProc) tickProc();
    NOP();
  }
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(FShared->ErrorLock);
    error = FShared->Error;
  }
  if (error) std::rethrow_exception(error);
}

void TtlTasks::Reset() {
  std::lock_guard<TtlLockable> lock(*this);
  WaitFor();
  FStarted = false;
  FShared->CountDown.Reset(0);
  FProcs.clear();
}

void TtlTasks::WaitFor(TtlProc proc, TtlProc tickProc) {
  TtlTasks tasks;
  tasks.Add(std::move(proc));
  tasks.WaitFor(std::move(tickProc));
}

// ---- the main thread

void RunMainThreadCalls() {
  FERRY_ASSERT(IsMainThread());
  for (;;) {
    MainCall* call;
    {
      std::lock_guard<std::mutex> lock(g_callLock);
      if (g_calls.empty()) return;
      call = g_calls.front();
      g_calls.pop_front();
    }
    try {
      (*call->proc)();
    } catch (...) {
      call->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(g_callLock);
      call->done = true;
    }
    g_callDone.notify_all();
  }
}

void ExecInMainThread(const TtlProc& proc) {
  if (IsMainThread()) {
    proc();
    return;
  }
  MainCall call{&proc, nullptr, false};
  {
    std::lock_guard<std::mutex> lock(g_callLock);
    g_calls.push_back(&call);
  }
  g_callQueued.notify_all();
  GetThreadingPlatform()->WakeMainThread();
  {
    std::unique_lock<std::mutex> lock(g_callLock);
    g_callDone.wait(lock, [&call] { return call.done; });
  }
  if (call.error) std::rethrow_exception(call.error);
}

void ProcessGUI() {
  FERRY_ASSERT(IsMainThread());
  RunMainThreadCalls();
  auto platform = GetThreadingPlatform();
  if (!platform->MainWindowVisible()) return;
  platform->PumpMessages(c_PumpWaitMs);
  RunMainThreadCalls();
}

void NOP() {
  if (!IsMainThread()) {
    std::this_thread::sleep_for(1ms);
    return;
  }
  if (GetThreadingPlatform()->MainWindowVisible()) {
    ProcessGUI();
    return;
  }
  // Without a visible window the step is a 1 ms pause, cut short by a call queued for the main thread:
  // those calls run whatever the window does, or a worker waiting on one would wait for ever.
  RunMainThreadCalls();
  {
    std::unique_lock<std::mutex> lock(g_callLock);
    g_callQueued.wait_for(lock, 1ms, [] { return !g_calls.empty(); });
  }
  RunMainThreadCalls();
}

void TryProc(const TtlProc& proc, unsigned timeoutMs, unsigned delayMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    try {
      proc();
      return;
    } catch (...) {
      auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (passed.count() > static_cast<long long>(timeoutMs)) throw;
    }
    NOP();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
}

}  // namespace ferry
