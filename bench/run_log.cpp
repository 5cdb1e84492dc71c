// Run-log throughput: lines per second written by one thread and by several at once (every operation
// and the player log their descriptions, so a large installation writes tens of thousands of lines).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/process_args.h"
#include "installer/installer.h"
#include "platform/file_system.h"

using namespace ferry;

namespace {

class BenchInstaller : public TInstaller {
 public:
  explicit BenchInstaller(const std::wstring& folder) {
    FSetupFileName = L"bench.exe";
    HideInLog(L"not-in-the-log");
    InitLogFile(folder);
  }
};

}  // namespace

int main() {
  platform::InstallFileSystem();
  SetProcessArguments({L"bench.exe"});
  auto folder = std::filesystem::temp_directory_path() / L"ferry-bench-run-log";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::wstring line(100, L'x');
  for (int threads : {1, 4}) {
    constexpr int total = 40000;
    std::filesystem::remove_all(folder);
    BenchInstaller installer(folder.wstring());
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (int i = 0; i < total / threads; ++i) installer.Log(line);
      });
    for (auto& w : workers) w.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("run log, %d thread(s): %d lines of 100 characters in %.3f s = %.0f lines/s\n", threads, total,
                seconds, total / seconds);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
