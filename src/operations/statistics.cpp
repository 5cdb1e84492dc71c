/*
 * Reports one installation event to a usage-statistics library in the background. Parse stores the
 * library path, the action and an identifier; Execute maps the action to a counter, adds the
 * product version from the player's variables and queues a task. The task runs Report on its own
 * thread and waits at most thirty seconds. Report loads the library, initialises it once per path
 * for the life of this object and registers the counter, logging negative result codes instead of
 * throwing.
 */
#include "operations/statistics.h"

#include <memory>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "operations/probe_services.h"
#include "operations/product_services.h"

namespace ferry {

namespace {

struct TCounter {
  const wchar_t* Action;
  const wchar_t* Name;
  const wchar_t* Id;
};
// Each action maps to one counter name and id; an action not listed leaves both empty in Execute.
const TCounter c_Counters[] = {
    {L"Install", L"New Installation Started", L"{8EFA46ED-D80C-44D7-B42D-624C3CFE5AA3}"},
    {L"UnInstall", L"Uninstallation Started", L"{A1F3BA63-FD8F-4481-B752-02290A46D765}"},
    {L"Update", L"Installation Update Started", L"{5083F3CB-4D1C-457C-916E-657B4952E9CC}"},
    {L"AfterInstall", L"Installation", L"{074A823B-2109-4F35-967C-3ECC6A3A49C5}"},
    {L"AfterInstall_KRV", L"Installation_KRV", L"{925D6D4D-C13C-4042-8156-290089A4341F}"},
    {L"AfterUnInstall", L"Uninstallation", L"{BBDF593C-C3D2-4140-9BE9-7DC247866E32}"},
};

// A library that does not answer must not hold the installation: its call is left behind after this.
constexpr int c_AnswerTimeMs = 30000;

// Reads a version part from the player's variables as an integer.
uint32_t Number(ItlVariables& vars, const wchar_t* name) {
  return static_cast<uint32_t>(ToInteger(vars.GetValue(name).ToString()));
}

}  // namespace

struct TStatistics::TCall {
  std::wstring DllPath, Id, CounterName, CounterId, Service;
  uint32_t Major = 0, Minor = 0, Build = 0, Release = 0;
};

void TStatistics::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall", L"Update", L"AfterInstall",
                                                      L"AfterUnInstall", L"AfterInstall_KRV"})
                            .ToString();
  Msg(action, TMessageType::mtNormal, true);
  stream->WriteWideStr(info.GetValueDef(L"Target", Variant(L""), false, false).ToString());
  stream->WriteWideStr(action);
  stream->WriteWideStr(info.GetValueDef(L"ID", Variant::Null(), false, false).ToString());
}

void TStatistics::Report(const TCall& call) {
  auto products = ProductServices();
  std::shared_ptr<IimStatisticsLibrary> library;
  {
    std::lock_guard guard(FLock);
    library = ProbeServices()->LoadStatistics(call.DllPath);
    // Paths are compared lower-cased, so "C:\Stats.dll" and "c:\stats.dll" initialise the library
    // only once.
    std::wstring key = LowerCase(call.DllPath);
    if (!FInitializedLibs.count(key)) {
      int32_t hr = library->InitStatistic(call.Service, call.Id, call.Major, call.Minor, call.Build, call.Release);
      if (hr < 0) {
        products->Log(Format(L"Failed to initialize the statistics. Error code: %d", {static_cast<int64_t>(hr)}));
        // A failed initialisation is not recorded, so the next call for that library tries again.
        return;
      }
      FInitializedLibs.insert(key);
    }
  }
  // Registering happens outside the lock, so a slow counter does not hold up loading or
  // initialising other libraries.
  int32_t hr = library->RegisterCounter(call.CounterId, call.CounterName);
  if (hr < 0) products->Log(Format(L"Failed to register the counter. Error code: %d", {static_cast<int64_t>(hr)}));
}

void TStatistics::Execute(IimScenarioPlayer& player) {
  auto call = std::make_shared<TCall>();
  call->DllPath = player.ReadExpandedStr();
  std::wstring action = player.ReadExpandedStr();
  call->Id = player.ReadExpandedStr();
  for (const auto& counter : c_Counters)
    if (SameText(action, counter.Action)) {
      call->CounterName = counter.Name;
      call->CounterId = counter.Id;
    }
  // With an unknown action the description shows empty parentheses.
  player.SetDescription(Format(L"Collect usage data (%s)", {call->CounterName}));
  ItlVariables& vars = player.Vars();
  call->Major = Number(vars, L"Major");
  call->Minor = Number(vars, L"Minor");
  call->Release = Number(vars, L"Release");
  call->Build = Number(vars, L"Build");
  call->Service = vars.GetValueDef(L"StatisticsService", Variant(L"https://localhost/support/product_info.aspx"), true)
                      .ToString();
  player.AddTask(
      [this, call] {
        // The library's calls run apart, so that one that never answers costs this run 30 seconds at most;
        // its thread is left to end with the process.
        auto done = std::make_shared<TtlCountDown>(1);
        auto error = std::make_shared<std::wstring>();
        TtlTask::Create(
            [this, call, done, error] {
              try {
                Report(*call);
              } catch (const std::exception& e) {
                *error = ExceptionMessage(e);
              }
              done->Signal();
            },
            L"Statistics");
        if (!done->WaitFor(c_AnswerTimeMs)) {
          ProductServices()->Log(Format(L"The statistics library \"%s\" did not answer in %d seconds.",
                                        {call->DllPath, static_cast<int64_t>(c_AnswerTimeMs / 1000)}));
          return;
        }
        // An exception from the library comes back as text and is thrown here, on the task's side.
        if (!error->empty()) throw Error(*error);
      },
      player.Description());
}

}  // namespace ferry
