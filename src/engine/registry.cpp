#include "engine/registry.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

template <class I>
void TRegistryTable<I>::Add(const std::wstring& key, std::shared_ptr<I> object) {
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

void RegisterOperations(const std::vector<TOperationClass>& classes) {
  for (const TOperationClass& cls : classes) {
    std::shared_ptr<IimUnknown> object = cls.Create();
    std::wstring key = LowerCase(cls.ClassName.size() > 1 ? cls.ClassName.substr(1) : std::wstring());
    if (auto operation = std::dynamic_pointer_cast<IimOperation>(object)) Operations().Add(key, operation);
    if (auto source = std::dynamic_pointer_cast<IimDataSource>(object)) VariableSources().Add(key, source);
  }
}

std::shared_ptr<IimOperation> OperationByName(const std::wstring& name) {
  if (auto operation = Operations().Find(LowerCase(name))) return operation;
  throw Error(Format(L"Unknown operation \"%s\".", {name}));
}

void ReleaseOperations() {
  Operations().Clear();
  VariableSources().Clear();
}

}  // namespace ferry
