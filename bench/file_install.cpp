// Install throughput of the file operation from an in-memory scenario: (a) one large file, (b) 20,000
// small files of mixed size. Beside each, the same bytes written by a plain open/write/close loop
// through the platform's file layer, the ceiling the operation is measured against.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/operation_info.h"
#include "engine/player.h"
#include "engine/record.h"
#include "engine/registry.h"
#include "foundation/file_system.h"
#include "installer/engine_services.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

using namespace ferry;

namespace {

// A controller that keeps the last error and stops the player, so a failed run ends early and its
// message is printed; log lines are printed only when BENCH_LOG is set.
class TQuietController : public IimController {
 public:
  std::wstring LastError;
  void Log(const std::wstring& text) override { if (std::getenv("BENCH_LOG")) std::printf("%ls\n", text.c_str()); }
  void LogError(const std::wstring&) override {}
  // Set once the player exists; while it is null, OnError only records the text.
  IimProgress* Player = nullptr;
  void OnError(const std::wstring& text, TInstallErrorType) override {
    LastError = text;
    if (Player) Player->Stop();
  }
  bool IsSilent() override { return true; }
  void LockMainWindow() override {}
  void UnLockMainWindow() override {}
  bool AsyncUnPack(const ItlStreamPtr&) override { return false; }
  void ContinueAfterReboot() override {}
  void InitStage(const TStageDesc&) override {}
  void AddStageControl(const TimControlInfo&) override {}
  TtlDirection WaitForStage() override { return TtlDirection::tldForward; }
};

struct TFileSpec {
  std::wstring Target;
  int64_t Size;
  // Filled in by Scenario and used by PlainLoop to read the same bytes the operation installs.
  int64_t Payload = 0;  // where the file's bytes start in the scenario
};

// A linear congruential generator with a fixed seed gives the same byte pattern on every run.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// One Install record per file, written as the builder writes them.
ItlStreamPtr Scenario(std::vector<TFileSpec>& files, const std::vector<uint8_t>& pattern) {
  ItlStreamPtr s = TtlStream::Create();
  for (TFileSpec& file : files) {
    // The fields follow in the order the file operation reads them, with the content last and a
    // closing zero byte.
    int64_t start = StartRecord(*s, L"", L"File : 1");
    s->WriteWideStr(L"Install");
    s->WriteBln(false);
    s->WriteByte(1);
    s->WriteWideStr(file.Target);
    s->WriteWideStr(L"");
    // The size is written as a 32-bit value, so a file spec's size must fit in it.
    s->WriteInt(static_cast<int32_t>(file.Size));
    file.Payload = s->GetPos();
    // The 1 MiB pattern is repeated to fill the file: 2.5 MiB gets the pattern twice and then its
    // first half.
    for (int64_t left = file.Size; left > 0;) {
      int64_t n = std::min<int64_t>(left, static_cast<int64_t>(pattern.size()));
      s->WriteBuf(pattern.data(), n);
      left -= n;
    }
    s->WriteByte(0);
    FinishRecord(*s, start);
  }
  // Rewound so the player starts reading at the first record.
  s->SetPos(0);
  return s;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PlayScenario(const ItlStreamPtr& scenario) {
  auto root = TOperationInfo::Create(nullptr, nullptr);
  // One try and no delay between tries, so a failing file stops the run quickly.
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  root->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  TQuietController controller;
  TScenarioPlayer player(root, &controller);
  // Linked before Start, so an error reported during playing can stop it.
  controller.Player = &player;
  player.Init(scenario, nullptr, true);
  auto start = std::chrono::steady_clock::now();
  player.Start();
  double seconds = Seconds(start);
  // The error is printed after the timing, so printing it does not add to the operation's time.
  if (!controller.LastError.empty()) std::printf("  error: %ls\n", controller.LastError.c_str());
  return seconds;
}

// The same copy, from the scenario's bytes into the files, with nothing else around it.
double PlainLoop(const ItlStreamPtr& scenario, const std::vector<TFileSpec>& files) {
  std::vector<uint8_t> buffer(256 << 10);
  auto start = std::chrono::steady_clock::now();
  for (const TFileSpec& file : files) {
    // Creating the folders is part of the plain loop's time.
    std::filesystem::create_directories(std::filesystem::path(file.Target).parent_path());
    auto out = FileSystem().Open(file.Target, TtlFileDisposition::fdCreateAlways, TtlFileAccess::faReadWrite);
    // Each file's bytes are read from where Scenario recorded them, skipping the record fields
    // around them.
    scenario->SetPos(file.Payload);
    for (int64_t left = file.Size; left > 0;) {
      uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
      scenario->ReadBuf(buffer.data(), n);
      uint32_t error = 0;
      out->Write(buffer.data(), n, error);
      left -= n;
    }
  }
  return Seconds(start);
}

void Measure(const char* title, std::vector<TFileSpec> files, const std::wstring& folder,
             const std::vector<uint8_t>& pattern) {
  int64_t total = 0;
  for (const TFileSpec& file : files) total += file.Size;
  double mb = static_cast<double>(total) / (1 << 20);

  std::error_code ec;
  // The folder is emptied before each run, so both runs write new files and the disk is not left
  // full.
  std::filesystem::remove_all(folder, ec);
  auto built = std::chrono::steady_clock::now();
  ItlStreamPtr scenario = Scenario(files, pattern);
  std::printf("%s: %zu files, %.0f MiB\n", title, files.size(), mb);
  std::printf("  scenario of %.0f MiB built in %.1f s, held in %s\n",
              static_cast<double>(scenario->Get_Size()) / (1 << 20), Seconds(built),
              scenario->IsFileHeld() ? "a file" : "memory");
  std::fflush(stdout);
  double plain = PlainLoop(scenario, files);
  std::filesystem::remove_all(folder, ec);
  // PlainLoop left the position at the last file's content, so the scenario is rewound before the
  // player reads it.
  scenario->SetPos(0);
  double operation = PlayScenario(scenario);
  std::filesystem::remove_all(folder, ec);

  std::printf("  file operation   %8.1f MB/s\n", mb / operation);
  std::printf("  plain write loop %8.1f MB/s\n", mb / plain);
  // Plain time over operation time: 2 s against 4 s prints 0.50, which means the operation ran at
  // half the loop's speed.
  std::printf("  ratio            %8.2f\n", plain / operation);
}

}  // namespace

// Arguments: the large file's size in MiB (1024) and the number of small files (20000).
int main(int argc, char** argv) {
  // With no arguments the defaults are 1024 MiB for the large file and 20000 small files.
  int64_t largeMiB = argc > 1 ? std::atoll(argv[1]) : 1024;
  int smallCount = argc > 2 ? std::atoi(argv[2]) : 20000;
  platform::InstallFileSystem();
  platform::InstallCodePage();
  StartEngine();
  std::wstring folder = (std::filesystem::temp_directory_path() / L"ferry-bench-file").wstring();
  std::vector<uint8_t> pattern = Pattern(1 << 20);

  // A 32-bit process may not find a gigabyte of room for the scenario: halve until it does.
  for (int64_t size = largeMiB << 20; size >= (int64_t(1) << 20); size /= 2) {
    // Sizes halve from the requested size, 1024, 512, 256 MiB and so on, down to 1 MiB; the first
    // size that measures without throwing ends the loop.
    try {
      Measure(size == (largeMiB << 20) ? "(a) one large file" : "(a) one large file (the size asked for did not fit)",
              {{folder + L"\\big.bin", size}}, folder, pattern);
      break;
    } catch (const std::exception& e) {
      std::printf("  %lld bytes: %s\n", static_cast<long long>(size), e.what());
    }
  }

  std::vector<TFileSpec> small;
  uint32_t x = 99;
  for (int i = 0; i < smallCount; ++i) {
    x = x * 1664525u + 1013904223u;
    // Mostly a few KiB, some up to 256 KiB.
    int64_t size = (x >> 8) % 8 == 0 ? (x >> 12) % (256 << 10) : (x >> 12) % (8 << 10);
    // Files are spread over 100 subfolders by index, so no single folder holds all of them.
    small.push_back({folder + L"\\d" + std::to_wstring(i % 100) + L"\\f" + std::to_wstring(i) + L".bin", size});
  }
  Measure("(b) small files", small, folder, pattern);
  return 0;
}
