/*
 * Plays the children once for each item of parallel lists. Parse stores the source and divider
 * texts unchanged. Execute splits the source at "|" into lists and splits each list at the
 * divider. With source "a;b|x;y" and divider ";", the first pass sets it=a and it#1=x, and the
 * second sets it=b and it#1=y.
 */
#include "operations/list.h"

#include <algorithm>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/text.h"

namespace ferry {

void TList::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring source = info.GetValueDef(L"Source", Variant::Null(), false, false).ToString();
  std::wstring divider = info.GetValueDef(L"Divider", Variant(L";"), true, false).ToString();
  // The console shows only the first item, so "a; b" prints "a ...".
  Msg(Trim(Split(source, divider).front()) + L" ...");
  stream->WriteWideStr(source);
  stream->WriteWideStr(divider);
}

void TList::Execute(IimScenarioPlayer& player) {
  std::wstring source = Trim(player.ReadExpandedStr());
  std::wstring divider = player.ReadExpandedStr();
  // An empty source or a lone "|" plays nothing.
  if (source.empty() || source == L"|") return;
  std::vector<std::vector<std::wstring>> lists;
  for (const std::wstring& list : Split(source, L"|")) lists.push_back(Split(list, divider));
  ItlVariables& vars = player.Vars();
  // The first list alone decides the number of passes, so extra items in later lists are never
  // played.
  const size_t count = lists.front().size();
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < lists.size(); ++j) {
      // A shorter later list has no item here: its variable is empty rather than the previous item.
      std::wstring item = i < lists[j].size() ? vars.Expand(Trim(lists[j][i])) : std::wstring();
      vars.SetValue(j == 0 ? std::wstring(L"it") : L"it#" + std::to_wstring(j), Variant(item));
    }
    player.ExecuteChildOperations(false);
    if (player.IsCancelled()) return;
  }
}

}  // namespace ferry
