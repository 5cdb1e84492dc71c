#pragma once
// Inbound allow rules for programs in the system firewall, through its COM policy object. A rule is
// known by its name and program together: other rules may carry the same name. Plain C++
// declarations; COM stays in firewall_win.cpp.
#include <string>

namespace ferry::platform {

// Whether an inbound allow rule with this name (ignoring case) exists for this program.
bool FirewallRuleExists(const std::wstring& name, const std::wstring& program);
// Adds an enabled inbound allow rule for the program in every profile.
void AddFirewallRule(const std::wstring& name, const std::wstring& program);
// Removes every inbound allow rule with this name for this program; answers how many went.
int RemoveFirewallRules(const std::wstring& name, const std::wstring& program);

}  // namespace ferry::platform
