#pragma once
// SQL Server's distributed management objects, late bound through automation.
#include <string>
#include <vector>

namespace ferry::platform {

// Whether the "SQLDMO.SQLServer" object can be made.
bool SqlDmoAvailable();
// The server names that the object's application lists; fails with the automation's message.
std::vector<std::wstring> ListSqlServers();

}  // namespace ferry::platform
