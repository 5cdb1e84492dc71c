/*
 * Parse checks Count and DelayBetweenTries and writes them with ActionAfterFail, in that order.
 * Execute reads them back expanded, in the same order, logs the policy when more than one try is
 * asked for, and sets three variables for as long as its children play.
 */
#include "operations/retry.h"

#include "engine/player.h"
#include "foundation/text.h"
#include "operations/flow_services.h"
#include "operations/scoped_variables.h"

namespace ferry {

void TRetry::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring count = info.GetValueDef(L"Count", Variant(L"1"), true, false).ToString();
  std::wstring delay = info.GetValueDef(L"DelayBetweenTries", Variant(L"1000"), true, false).ToString();
  std::wstring afterFail = info.GetValueDef(L"ActionAfterFail", Variant(L""), true, false).ToString();
  // Both are final here: a text that is no number fails the build rather than the installation.
  ToInteger(count);
  ToInteger(delay);
  stream->WriteWideStr(count);
  stream->WriteWideStr(delay);
  stream->WriteWideStr(afterFail);
}

void TRetry::Execute(IimScenarioPlayer& player) {
  // Converted again because expansion at play time can change the text that was checked at build
  // time.
  int32_t count = ToInteger(player.ReadExpandedStr());
  int32_t delay = ToInteger(player.ReadExpandedStr());
  std::wstring afterFail = player.ReadExpandedStr();
  if (count > 1)
    FlowServices()->Log(L"Try the following operation(s) " + std::to_wstring(count) + L" times with the " +
                        std::to_wstring(delay) + L"-millisecond interval.");
  TScopedVariables scope(player.Vars());
  // With Count 3 nested inside a retry of Count 5, _Var_RetryCount reads "3" for these children
  // and "5" again once they are done.
  scope.Set(L"_Var_RetryCount", Variant(std::to_wstring(count)), Variant(L"1"));
  scope.Set(L"_Var_RetryDelay", Variant(std::to_wstring(delay)), Variant(L"0"));
  scope.Set(L"_Var_AfterFail", Variant(afterFail), Variant(L""));
  player.ExecuteChildOperations(false);
}

}  // namespace ferry
