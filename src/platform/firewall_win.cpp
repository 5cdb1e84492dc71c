/*
 * Manages inbound allow rules through the firewall's COM policy object. Each public call opens a
 * ComScope and gets the rule collection from a newly created policy. It then either adds a rule or
 * walks the collection with ForEachMatch, which keeps only inbound allow rules whose name and
 * program match the given ones, ignoring case. Results of the required COM steps go through
 * CheckHr with one fixed message.
 */
#include "platform/firewall.h"

#include <windows.h>
#include <netfw.h>

#include <functional>
#include <vector>

#include "foundation/text.h"
#include "platform/com_win.h"

namespace ferry::platform {

namespace {

const wchar_t c_Failure[] = L"The Windows Defender Firewall could not be configured";

// Resolves the ProgID to a class id, then creates an in-process instance; both results are
// checked.
void Create(const wchar_t* progId, REFIID iid, void** out) {
  CLSID clsid;
  CheckHr(CLSIDFromProgID(progId, &clsid), c_Failure);
  CheckHr(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out), c_Failure);
}

// A failed getter or a null string gives an empty text; the returned BSTR is freed here.
std::wstring Text(const std::function<HRESULT(BSTR*)>& get) {
  BSTR value = nullptr;
  if (FAILED(get(&value))) return L"";
  std::wstring text(value ? value : L"", value ? SysStringLen(value) : 0);
  SysFreeString(value);
  return text;
}

// The policy's rule list.
void Rules(ComPtr<INetFwRules>& rules) {
  ComPtr<INetFwPolicy2> policy;
  Create(L"HNetCfg.FwPolicy2", __uuidof(INetFwPolicy2), policy.put_void());
  CheckHr(policy->get_Rules(rules.put()), c_Failure);
}

bool Matches(INetFwRule* rule, const std::wstring& name, const std::wstring& program) {
  NET_FW_RULE_DIRECTION direction{};
  NET_FW_ACTION action{};
  // Rules whose direction or action can't be read never match.
  if (FAILED(rule->get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN) return false;
  if (FAILED(rule->get_Action(&action)) || action != NET_FW_ACTION_ALLOW) return false;
  return SameText(Text([&](BSTR* b) { return rule->get_Name(b); }), name) &&
         SameText(Text([&](BSTR* b) { return rule->get_ApplicationName(b); }), program);
}

// Calls `visit` for every rule that matches, until it answers false.
void ForEachMatch(INetFwRules* rules, const std::wstring& name, const std::wstring& program,
                  const std::function<bool(INetFwRule*)>& visit) {
  ComPtr<IUnknown> unknown;
  CheckHr(rules->get__NewEnum(unknown.put()), c_Failure);
  ComPtr<IEnumVARIANT> items;
  CheckHr(unknown->QueryInterface(IID_IEnumVARIANT, items.put_void()), c_Failure);
  // Renaming a rule changes the list; the matches are collected first.
  std::vector<INetFwRule*> found;
  VARIANT item;
  VariantInit(&item);
  // Each match keeps the reference from its QueryInterface until it is visited; VariantClear drops
  // the enumerator's own reference to the item.
  while (items->Next(1, &item, nullptr) == S_OK) {
    INetFwRule* rule = nullptr;
    if (item.vt == VT_DISPATCH && item.pdispVal &&
        SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void**>(&rule)))) {
      if (Matches(rule, name, program)) found.push_back(rule);
      else rule->Release();
    }
    VariantClear(&item);
  }
  bool more = true;
  // Once visit answers false, the remaining matches are only released, not visited.
  for (INetFwRule* rule : found) {
    if (more) more = visit(rule);
    rule->Release();
  }
}

}  // namespace

bool FirewallRuleExists(const std::wstring& name, const std::wstring& program) {
  ComScope com;
  ComPtr<INetFwRules> rules;
  Rules(rules);
  bool exists = false;
  // The callback records a match and returns false, so the walk stops at the first one.
  ForEachMatch(rules.get(), name, program, [&](INetFwRule*) { return !(exists = true); });
  return exists;
}

void AddFirewallRule(const std::wstring& name, const std::wstring& program) {
  ComScope com;
  ComPtr<INetFwRules> rules;
  Rules(rules);
  ComPtr<INetFwRule> rule;
  // Adds without looking for an existing match, so two calls leave two identical rules.
  Create(L"HNetCfg.FWRule", __uuidof(INetFwRule), rule.put_void());
  Bstr bname(name), bprogram(program);
  CheckHr(rule->put_Name(bname.get()), c_Failure);
  CheckHr(rule->put_ApplicationName(bprogram.get()), c_Failure);
  CheckHr(rule->put_Direction(NET_FW_RULE_DIR_IN), c_Failure);
  CheckHr(rule->put_Action(NET_FW_ACTION_ALLOW), c_Failure);
  CheckHr(rule->put_Profiles(NET_FW_PROFILE2_ALL), c_Failure);
  CheckHr(rule->put_Enabled(VARIANT_TRUE), c_Failure);
  CheckHr(rules->Add(rule.get()), c_Failure);
}

int RemoveFirewallRules(const std::wstring& name, const std::wstring& program) {
  ComScope com;
  ComPtr<INetFwRules> rules;
  Rules(rules);
  int removed = 0;
  // The list removes by name only, and a name may be shared with rules for other programs: each match
  // gets a name of its own first.
  ForEachMatch(rules.get(), name, program, [&](INetFwRule* rule) {
    GUID guid;
    CheckHr(CoCreateGuid(&guid), c_Failure);
    wchar_t unique[64];
    StringFromGUID2(guid, unique, 64);
    // The temporary name is the rule's name, a space and a newly created braced GUID, so Remove
    // can't reach another rule.
    Bstr temporary(name + L" " + unique);
    CheckHr(rule->put_Name(temporary.get()), c_Failure);
    CheckHr(rules->Remove(temporary.get()), c_Failure);
    ++removed;
    return true;
  });
  return removed;
}

}  // namespace ferry::platform
