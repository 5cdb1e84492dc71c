/*
 * Fills and queries the two process-wide tables of kinds and data sources, each a function-local
 * static built on first use. RegisterOperations creates one object per class and files it under
 * its derived key in either table or both; OperationByName and OperationKindName then only read
 * them, and ReleaseOperations empties all three maps together.
 */
#include "engine/registry.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

template <class I>
void TRegistryTable<I>::Add(const std::wstring& key, std::shared_ptr<I> object) {
  // A duplicate is refused before either container changes, so FIndex and FItems never disagree;
  // the index records the slot the item is about to take.
  if (FIndex.count(key)) throw Error(Format(L"Duplicates not allowed: \"%s\" is registered already.", {key}));
  FIndex.emplace(key, FItems.size());
  FItems.emplace_back(key, std::move(object));
}

template class TRegistryTable<IimOperation>;
template class TRegistryTable<IimDataSource>;

TRegistryTable<IimOperation>& Operations() {
  static TRegistryTable<IimOperation> table;
  return table;
}

TRegistryTable<IimDataSource>& VariableSources() {
  static TRegistryTable<IimDataSource> table;
  return table;
}

namespace {

// The kinds' names as their classes spell them, for messages.
std::map<std::wstring, std::wstring>& KindNames() {
  static std::map<std::wstring, std::wstring> names;
  return names;
}

}  // namespace

void RegisterOperations(const std::vector<TOperationClass>& classes) {
  for (const TOperationClass& cls : classes) {
    std::shared_ptr<IimUnknown> object = cls.Create();
    // `TFile` gives `File` and the key `file`; a one-letter or empty class name gives an empty
    // key.
    std::wstring name = cls.ClassName.size() > 1 ? cls.ClassName.substr(1) : std::wstring();
    std::wstring key = LowerCase(name);
    if (auto operation = std::dynamic_pointer_cast<IimOperation>(object)) {
      Operations().Add(key, operation);
      KindNames()[key] = name;
    }
    if (auto source = std::dynamic_pointer_cast<IimDataSource>(object)) VariableSources().Add(key, source);
  }
}

std::shared_ptr<IimOperation> OperationByName(const std::wstring& name) {
  if (auto operation = Operations().Find(LowerCase(name))) return operation;
  throw Error(Format(L"Unknown operation \"%s\".", {name}));
}

std::wstring OperationKindName(const std::wstring& key) {
  auto it = KindNames().find(key);
  return it == KindNames().end() ? key : it->second;
}

void ReleaseOperations() {
  Operations().Clear();
  VariableSources().Clear();
  KindNames().clear();
}

}  // namespace ferry
