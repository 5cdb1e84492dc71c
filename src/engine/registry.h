#pragma once
// The registry of operation kinds and variable sources: one shared object per kind, found by its
// lower-case name. Filled once when the program starts, only read afterwards.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/operation.h"

namespace ferry {

// A kind to register: its class name (`TFile`) and how to make its one object.
struct TOperationClass {
  std::wstring ClassName;
  std::function<std::shared_ptr<IimUnknown>()> Create;
};

template <class T>
TOperationClass OperationClass(std::wstring className) {
  return {std::move(className), [] { return std::static_pointer_cast<IimUnknown>(std::make_shared<T>()); }};
}

// A dictionary from lower-case key to object that remembers the order of registration.
template <class I>
class TRegistryTable {
 public:
  void Add(const std::wstring& key, std::shared_ptr<I> object);
  // None when the key is absent.
  std::shared_ptr<I> Find(const std::wstring& key) const {
    auto it = FIndex.find(key);
    return it == FIndex.end() ? nullptr : FItems[it->second].second;
  }
  const std::vector<std::pair<std::wstring, std::shared_ptr<I>>>& Items() const { return FItems; }
  size_t Count() const { return FItems.size(); }
  void Clear() {
    FItems.clear();
    FIndex.clear();
  }

 private:
  std::vector<std::pair<std::wstring, std::shared_ptr<I>>> FItems;
  std::map<std::wstring, size_t> FIndex;
};

// For each class in order: makes its object; the key is the class name without its first letter,
// lower-cased; adds it to Operations when it is an operation and to VariableSources when it is a data
// source. A key registered twice raises.
void RegisterOperations(const std::vector<TOperationClass>& classes);
// The kind registered under lower-case(name); raises `Unknown operation "<name>".` when there is none.
std::shared_ptr<IimOperation> OperationByName(const std::wstring& name);

TRegistryTable<IimOperation>& Operations();
// The registered kind's name as its class spells it (`SharedResource`), from its lower-case key.
std::wstring OperationKindName(const std::wstring& key);
TRegistryTable<IimDataSource>& VariableSources();
// Drops every registered object (the end of the program; tests that register kinds of their own).
void ReleaseOperations();

}  // namespace ferry
