// Plays scenarios of no-op records and prints records per second and the player's cost per record,
// for 10,000 and 100,000 records: the cost per record should stay the same (linear growth).
#include <chrono>
#include <cstdio>

#include "engine/operation_info.h"
#include "engine/player.h"
#include "engine/record.h"
#include "engine/registry.h"

using namespace ferry;

namespace {

class TNop : public IimOperation {
 public:
  void Execute(IimScenarioPlayer&) override {}
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

// Takes the log lines and drops them, as a log that is switched off would.
class TQuietController : public IimController {
 public:
  long Lines = 0;
  void Log(const std::wstring&) override { ++Lines; }
  void LogError(const std::wstring&) override { ++Lines; }
  void OnError(const std::wstring&, TInstallErrorType) override {}
  bool IsSilent() override { return true; }
  void LockMainWindow() override {}
  void UnLockMainWindow() override {}
  bool AsyncUnPack(const ItlStreamPtr&) override { return false; }
  void ContinueAfterReboot() override {}
  void InitStage(const TStageDesc&) override {}
  void AddStageControl(const TimControlInfo&) override {}
  TtlDirection WaitForStage() override { return TtlDirection::tldForward; }
};

ItlStreamPtr Scenario(int records) {
  ItlStreamPtr s = TtlStream::Create();
  for (int i = 0; i < records; ++i) FinishRecord(*s, StartRecord(*s, L"", L"Nop : 1"));
  s->SetPos(0);
  return s;
}

double Play(int records, bool forward) {
  auto root = TOperationInfo::Create(nullptr, nullptr);
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  root->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  TQuietController controller;
  TScenarioPlayer player(root, &controller);
  player.Init(Scenario(records), nullptr, forward);
  auto start = std::chrono::steady_clock::now();
  player.Start();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  RegisterOperations({OperationClass<TNop>(L"TNop")});
  std::printf("%-10s %-9s %12s %14s %14s\n", "records", "direction", "seconds", "records/s", "us/record");
  for (bool forward : {true, false}) {
    for (int records : {10000, 100000}) {
      double seconds = Play(records, forward);
      std::printf("%-10d %-9s %12.3f %14.0f %14.2f\n", records, forward ? "forward" : "backward", seconds,
                  records / seconds, seconds * 1e6 / records);
    }
  }
  return 0;
}
