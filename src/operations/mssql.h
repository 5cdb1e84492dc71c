#pragma once
// The SQL Server instances visible on the network, as variables; as an operation it is compiled and
// does nothing when played.
#include <mutex>
#include <string>

#include "engine/operation.h"

namespace ferry {

class TMSSQL final : public IimOperation, public IimDataSource {
 public:
  void Execute(IimScenarioPlayer& player) override {}
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
  void CollectData(ItlVariables& vars) override;

 private:
  void EnumSQLServers(ItlVariables& vars, std::wstring& servers);
  std::mutex FLock;
  std::wstring FServers;
  std::wstring FErrors;
};

// Appends an item to a ;-list, adding the separator only where the list does not end with one.
void AppendListItem(std::wstring& list, const std::wstring& item);

}  // namespace ferry
