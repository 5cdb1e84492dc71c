#pragma once
// The threading kit: threads, background tasks, task sets waited for as a whole, the idle step that keeps
// the main thread's windows alive, running code on the main thread and a retry loop.
//
// Everything here is portable. What needs the operating system (thread priority and names, the component
// model per thread, the main thread's message pump) goes through IThreadingPlatform, which the platform
// layer installs at start; the default does without.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferry {

// A procedure without arguments or result; whoever holds it keeps what it captured alive.
using TtlProc = std::function<void()>;

// A re-entrant lock private to the object that carries it.
class TtlLockable {
 public:
  void Enter() { FLock.lock(); }
  void Leave() { FLock.unlock(); }
  // For std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex FLock;
};

// Operating-system services the threads need. Every operation has a harmless default, so a program that
// installs nothing (the builder, the tests of portable code) runs without windows and without COM.
class IThreadingPlatform {
 public:
  virtual ~IThreadingPlatform() = default;
  // Runs first on every thread made here: lowers its priority and names it for debuggers.
  virtual void ThreadStarting(const std::wstring& name) {}
  // Initialises the component model for the calling thread (task-set threads call it).
  virtual void InitComponentModel() {}
  // Whether the application's main window is visible; only then the main thread pumps window messages.
  virtual bool MainWindowVisible() { return false; }
  // On the main thread: handles every pending window message, then one more, waiting for it at most
  // maxWaitMs or until WakeMainThread.
  virtual void PumpMessages(unsigned maxWaitMs) {}
  // From any thread: the main thread should stop waiting for window messages (a call is queued for it,
  // or something it waits for has happened).
  virtual void WakeMainThread() {}
};

void SetThreadingPlatform(std::shared_ptr<IThreadingPlatform> platform);
std::shared_ptr<IThreadingPlatform> GetThreadingPlatform();

// Start hooks run first on every thread the system creates, before its procedure, in the order added.
// Per-thread OS state (such as the file-system redirection of a 32-bit process) is set up here.
void AddThreadStartHook(std::function<void()> hook);
// Runs the start hooks on the calling thread; for code that has to create a thread of its own.
void RunThreadStartHooks();

// The thread that started the program.
bool IsMainThread();

// The library's configuration: the handler of the last-resort error report (none by default).
struct TtlLibraryCFG {
  std::function<void(const std::wstring&)> OnCatastroficError;
};
extern TtlLibraryCFG LibraryCFG;

// Last-resort report of an error nobody can handle (one that escaped a thread's procedure): the configured
// handler, or else a fatal internal error that ends the process.
void CatastroficError(const std::wstring& message);

// One platform thread running one procedure at the lowest priority. An object that frees itself on
// termination must be created with `new` and is never touched again by its creator; any other object
// belongs to its creator, whose release of it waits for the thread's end.
class TtlThread {
 public:
  TtlThread(TtlProc proc, std::wstring name, bool freeOnTerminate, unsigned stackSize);
  ~TtlThread();
  TtlThread(const TtlThread&) = delete;
  TtlThread& operator=(const TtlThread&) = delete;

  void Terminate() { Terminated = true; }
  // Waits until the thread has ended. On the main thread the wait keeps the idle step going, so that
  // windows stay alive and calls queued for the main thread run.
  void WaitFor();

  const std::wstring& Name() const { return FName; }
  std::thread::id ThreadID() const { return FThreadID; }
  unsigned StackSize() const { return FStackSize; }

  std::atomic<bool> Terminated{false};

 private:
  void Body();

  bool FFreeOnTerminate;
  std::thread FHandle;
  std::thread::id FThreadID;
  TtlProc FProc;
  // Kept for the platform's thread creation; std::thread uses the executable's default stack (on Windows
  // a requested size only sets the initially committed part anyway).
  unsigned FStackSize;
  std::wstring FName;

  std::mutex FStartLock;  // held by the constructor until every field is set
  std::mutex FEndLock;
  std::condition_variable FEnded;
  bool FFinished = false;
};

// Stack size of the threads of tasks and task sets.
constexpr unsigned c_TaskStackSize = 131072;

// A described background procedure whose failure is kept as text.
class ItlTask {
 public:
  virtual ~ItlTask() = default;
  virtual std::wstring Description() = 0;
  virtual bool Done() = 0;
  // Empty unless the procedure failed: the description, ":", CR LF and the error's message.
  virtual std::wstring Error() = 0;
};

class TtlTask : public ItlTask, public std::enable_shared_from_this<TtlTask> {
 public:
  // Starts the procedure at once on a thread of its own. The thread keeps the task alive until it has
  // ended, so the owner may release the task at any time.
  static std::shared_ptr<ItlTask> Create(TtlProc proc, std::wstring description);

  std::wstring Description() override { return FDescription; }
  bool Done() override { return FDone.load(std::memory_order_acquire); }
  std::wstring Error() override;

  explicit TtlTask(std::wstring description) : FDescription(std::move(description)) {}

 private:
  std::wstring FDescription;
  std::mutex FLock;
  std::wstring FError;
  std::atomic<bool> FDone{false};
};

// A counter set by Reset, lowered by Signal, signalled while it stands at 0.
class ItlCountDown {
 public:
  virtual ~ItlCountDown() = default;
  virtual void Reset(unsigned count) = 0;
  virtual void Signal() = 0;
  // Waits up to timeoutMs; true when the counter reached 0.
  virtual bool WaitFor(unsigned timeoutMs) = 0;
  virtual bool Done() = 0;
};

class TtlCountDown : public ItlCountDown {
 public:
  explicit TtlCountDown(unsigned count = 0) : FCount(count) {}
  void Reset(unsigned count) override;
  void Signal() override;
  bool WaitFor(unsigned timeoutMs) override;
  bool Done() override { return WaitFor(0); }

 private:
  std::mutex FLock;
  std::condition_variable FZero;
  unsigned FCount;
};

// A set of procedures started together, each on its own thread, and waited for as a whole; the first
// error of one of them is raised again in the waiting thread, a cancellation is dropped.
class ItlTasks {
 public:
  virtual ~ItlTasks() = default;
  virtual int Count() = 0;
  virtual void Add(TtlProc proc) = 0;
  virtual void WaitFor(TtlProc tickProc = {}) = 0;
  virtual void Start() = 0;
  virtual bool Done() = 0;
  virtual void Reset() = 0;
};

class TtlTasks : public ItlTasks, public TtlLockable {
 public:
  TtlTasks();
  // Does not wait: threads still running keep what they share with the set alive themselves.
  ~TtlTasks() override = default;

  int Count() override { return static_cast<int>(FProcs.size()); }
  // Adding is done before Start, by the set's owner alone.
  void Add(TtlProc proc) override { FProcs.push_back(std::move(proc)); }
  void WaitFor(TtlProc tickProc = {}) override;
  void Start() override;
  bool Done() override { return FShared->CountDown.Done(); }
  void Reset() override;

  // Runs one procedure on a set of its own and waits for it.
  static void WaitFor(TtlProc proc, TtlProc tickProc);

 private:
  // What the set's threads and the waiting thread share; each thread holds it until it has signalled.
  struct Shared {
    TtlCountDown CountDown;
    std::mutex ErrorLock;
    std::exception_ptr Error;  // the first error caught, or none
  };
  std::vector<TtlProc> FProcs;
  std::shared_ptr<Shared> FShared;
  bool FStarted = false;
};

// One idle step: on the main thread it runs the calls queued for it and keeps the windows alive
// (ProcessGUI while the main window is visible); on any other thread it sleeps 1 ms.
void NOP();
// On the main thread only: runs the queued calls and, while the main window is visible, handles every
// pending window message and then one more, waiting for it a short while when none is pending.
void ProcessGUI();
// On the main thread: calls proc. On another thread: has the main thread run it and blocks until it has
// run; an error proc raises is raised again in the caller.
void ExecInMainThread(const TtlProc& proc);
// Runs the calls other threads queued for the main thread; to be called on the main thread (the
// platform's window procedure calls it too, so that modal message loops run them).
void RunMainThreadCalls();
// Runs proc until it succeeds; once more than timeoutMs have passed since the first try, its error is
// raised again. Between tries: the idle step, then a pause of delayMs.
void TryProc(const TtlProc& proc, unsigned timeoutMs, unsigned delayMs);

}  // namespace ferry
