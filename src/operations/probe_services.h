#pragma once
// What the environment probes and the statistics operation need from the machine: SQL Server's
// management objects, the Visual Studio setup configuration and a usage-statistics library. The
// installer installs the platform's set at start; until then every call fails.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ferry {

// One Visual Studio installation as its setup configuration describes it.
struct TVsInstance {
  std::wstring Version;  // "16.11.5"
  std::wstring Path;
};

// The two entries of a statistics library; negative results are failures.
class IimStatisticsLibrary {
 public:
  virtual ~IimStatisticsLibrary() = default;
  virtual int32_t InitStatistic(const std::wstring& service, const std::wstring& id, uint32_t major, uint32_t minor,
                                uint32_t build, uint32_t release) = 0;
  virtual int32_t RegisterCounter(const std::wstring& counterId, const std::wstring& counterName) = 0;
};

class IimProbeServices {
 public:
  virtual ~IimProbeServices() = default;
  // Whether the SQL Server management object can be made (its library is registered).
  virtual bool SqlDmoAvailable();
  // The SQL Server names visible on the network; fails with the automation's message.
  virtual std::vector<std::wstring> ListSqlServers();
  // The installations the setup configuration knows; fails when it is not available.
  virtual std::vector<TVsInstance> VsInstances();
  // The library with both entries looked up; fails naming the library or the missing entry.
  virtual std::shared_ptr<IimStatisticsLibrary> LoadStatistics(const std::wstring& path);
};

std::shared_ptr<IimProbeServices> ProbeServices();
// An empty pointer restores the set that fails every call.
void SetProbeServices(std::shared_ptr<IimProbeServices> services);

}  // namespace ferry
