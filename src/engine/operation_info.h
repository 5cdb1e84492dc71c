#pragma once
// The property record: a node of the operation tree whose reads fall through to the enclosing records
// and finally to the project variables. The root record (no item, no parent) is the project store.
#include <functional>
#include <memory>

#include "engine/operation.h"
#include "foundation/variables.h"

namespace ferry {

class TOperationInfo : public TtlVariables,
                       public IOperationInfoInt,
                       public std::enable_shared_from_this<TOperationInfo> {
 public:
  // `source` is not owned (see TtlVariables).
  TOperationInfo(ItlJSONPtr item, IOperationInfoPtr parent, ItlVariableSource* source);
  static std::shared_ptr<TOperationInfo> Create(ItlJSONPtr item, IOperationInfoPtr parent,
                                                ItlVariableSource* source = nullptr) {
    return std::make_shared<TOperationInfo>(std::move(item), std::move(parent), source);
  }

  Variant GetValueDef(const std::wstring& name, const Variant& def, bool expandValues, bool onlyLocal) override;
  // The store's own reading goes through the property chain too.
  Variant GetValueDef(const std::wstring& name, const Variant& def, bool expandValues = true) override {
    return GetValueDef(name, def, expandValues, false);
  }
  Variant GetValue(const std::wstring& name) override;
  Variant GetEnumValue(const std::wstring& name, const std::vector<Variant>& items) override;
  std::wstring Path(const std::wstring& path, bool checkExists) override;
  std::wstring Expand(std::wstring_view text) override { return TtlVariables::Expand(text); }
  void SetValue(const std::wstring& name, const Variant& value) override;

  ItlJSONPtr Item() override { return FItem; }
  IOperationInfoPtr Parent() override { return FParent; }
  IOperationInfoPtr Root() override;
  IOperationInfoPtr Find(const std::wstring& name, bool onlyRoot) override;
  std::wstring NamePath() override;
  ItlVariables& Variables() override { return *this; }

 private:
  IOperationInfoPtr FParent;
  ItlJSONPtr FItem;
};

// Told of every property a record is asked for, found or not, so that a builder can tell the names the
// kinds read from names no kind knows. An empty function removes the hook.
using TPropertyReadHook = std::function<void(const ItlJSONPtr& item, const std::wstring& name)>;
void SetPropertyReadHook(TPropertyReadHook hook);

// Told of every project variable a record sets while it is compiled (Eval SetOnDesignTime), so that a
// builder stores the variable with the value the build gave it. An empty function removes the hook.
using TDesignTimeHook = std::function<void(const std::wstring& name, const std::wstring& value)>;
void SetDesignTimeHook(TDesignTimeHook hook);
// Sets `name` in the project store of `info` and tells the hook.
void SetDesignTimeValue(IimOperationInfo& info, const std::wstring& name, const std::wstring& value);

// File services behind `Path`: the platform installs its own (system-folder placeholders, long-path
// existence checks); the default keeps paths as they are and checks with the standard library.
class IimPathServices {
 public:
  virtual ~IimPathServices() = default;
  // `relative` below `folder`; raises on characters a path cannot hold.
  virtual std::wstring Combine(const std::wstring& folder, const std::wstring& relative);
  // System-folder placeholders replaced.
  virtual std::wstring ExpandPath(const std::wstring& path) { return path; }
  virtual bool FolderExists(const std::wstring& path);
  virtual bool FileExists(const std::wstring& path);
};

// An empty pointer restores the default.
void SetPathServices(std::shared_ptr<IimPathServices> services);
IimPathServices& PathServices();

}  // namespace ferry
