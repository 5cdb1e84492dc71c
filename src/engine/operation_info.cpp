/*
 * Resolves named properties for the operation tree. A read checks the record's own variables
 * first, then the non-object children of its JSON item (expanded, with a per-thread depth limit),
 * and then the enclosing records, ending at the parentless root store. Writes are passed up the
 * parent chain to that root. The read hook, the design-time hook and the replaceable path services
 * are process-wide, and each has its own mutex. `Path` resolves relative paths against
 * `SuiteSource` through those path services.
 */
#include "engine/operation_info.h"

#include <mutex>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "platform/path_ops.h"

namespace ferry {

namespace {

std::mutex g_readHookLock;
TPropertyReadHook g_readHook;

// The hook runs while the lock is held, so a hook that calls SetPropertyReadHook on the same
// thread would block on this non-recursive mutex.
void NotifyRead(const ItlJSONPtr& item, const std::wstring& name) {
  std::lock_guard guard(g_readHookLock);
  if (g_readHook) g_readHook(item, name);
}

std::mutex g_designHookLock;
TDesignTimeHook g_designHook;

std::mutex g_pathServicesLock;
std::shared_ptr<IimPathServices> g_pathServices;

// Wraps each object child of `record` and searches it; deeper levels only when allowed.
IOperationInfoPtr DoFind(const IOperationInfoPtr& record, const std::wstring& name, bool deeper, bool onlyRoot) {
  ItlJSONPtr item = record->Item();
  if (!item) return nullptr;
  if (SameText(item->Name(), name)) return record;
  if (!deeper) return nullptr;
  // With onlyRoot, the children are searched with deeper false, so only this record and its direct
  // object children are compared. Otherwise the whole subtree is searched depth-first.
  for (const ItlJSONPtr& child : item->List()) {
    if (!child || child->GetType() != ltjtObject) continue;
    // Each search builds fresh wrappers whose parent is `record`, so a hit reads its properties
    // through the same chain as the record it was found under.
    IOperationInfoPtr wrapped = TOperationInfo::Create(child, record, nullptr);
    if (IOperationInfoPtr hit = DoFind(wrapped, name, !onlyRoot, onlyRoot)) return hit;
  }
  return nullptr;
}

// Nesting of property expansions on this thread: a property whose value refers to itself would
// otherwise recurse until the stack is gone.
thread_local int t_propertyDepth = 0;

struct PropertyDepthGuard {
  explicit PropertyDepthGuard(const std::wstring& name) {
    if (++t_propertyDepth > TtlVariables::c_MaxExpandDepth) {
      // Resetting to zero keeps the destructors of the outer guards, which run while the exception
      // unwinds, from driving the count below zero. The guard that throws has no destructor call.
      t_propertyDepth = 0;
      throw Error(Format(L"The variable \"%s\" refers to itself (expansion nested too deeply).", {name}));
    }
  }
  ~PropertyDepthGuard() {
    if (t_propertyDepth > 0) --t_propertyDepth;
  }
};

}  // namespace

std::wstring IimPathServices::Combine(const std::wstring& folder, const std::wstring& relative) {
  // Only `relative` is checked; `folder` passes as given. Example: "C:\app" and "\bin\x.dll" give
  // "C:\app\bin\x.dll".
  for (wchar_t c : relative)
    if (c < 32 || c == L'<' || c == L'>' || c == L'"' || c == L'|')
      throw Error(Format(L"Illegal characters in path \"%s\".", {relative}));
  if (folder.empty()) return relative;
  std::wstring base = folder;
  if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
  std::wstring rest = relative;
  while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.erase(0, 1);
  return base + rest;
}

bool IimPathServices::FolderExists(const std::wstring& path) { return platform::IsFolderPath(path); }

bool IimPathServices::FileExists(const std::wstring& path) { return platform::IsFilePath(path); }

void SetPropertyReadHook(TPropertyReadHook hook) {
  std::lock_guard guard(g_readHookLock);
  g_readHook = std::move(hook);
}

void SetDesignTimeHook(TDesignTimeHook hook) {
  std::lock_guard guard(g_designHookLock);
  g_designHook = std::move(hook);
}

// The value goes to the root store through SetValue before the hook hears of it.
void SetDesignTimeValue(IimOperationInfo& info, const std::wstring& name, const std::wstring& value) {
  info.SetValue(name, Variant(value));
  std::lock_guard guard(g_designHookLock);
  if (g_designHook) g_designHook(name, value);
}

void SetPathServices(std::shared_ptr<IimPathServices> services) {
  std::lock_guard guard(g_pathServicesLock);
  g_pathServices = std::move(services);
}

IimPathServices& PathServices() {
  std::lock_guard guard(g_pathServicesLock);
  // The default is created on first use when nothing is installed.
  if (!g_pathServices) g_pathServices = std::make_shared<IimPathServices>();
  return *g_pathServices;
}

TOperationInfo::TOperationInfo(ItlJSONPtr item, IOperationInfoPtr parent, ItlVariableSource* source)
    : TtlVariables(source), FParent(std::move(parent)), FItem(std::move(item)) {}

Variant TOperationInfo::GetValueDef(const std::wstring& name, const Variant& def, bool expandValues,
                                    bool onlyLocal) {
  // This runs before any lookup, so the hook sees names that resolve locally and names that
  // resolve nowhere.
  if (FItem) NotifyRead(FItem, name);
  // Variables set on this record hide its item's children. A record without an item behaves as a
  // plain store.
  if (!FItem || TtlVariables::Exists(name)) return TtlVariables::GetValueDef(name, def, expandValues);
  ItlJSONPtr child = FItem->GetChild(name);
  // Object children are nested records, not values, so their names fall through to the parent.
  if (child && child->GetType() != ltjtObject) {
    std::wstring text = child->Value().ToString();
    if (!expandValues) return Variant(std::move(text));
    PropertyDepthGuard depth(name);
    return Variant(Expand(text));
  }
  if (FParent) {
    // Skipping the enclosing operations still reads the project variables, which the root holds.
    if (onlyLocal) return Root()->GetValueDef(name, def, expandValues, true);
    return FParent->GetValueDef(name, def, expandValues, false);
  }
  return TtlVariables::GetValueDef(name, def, expandValues);
}

Variant TOperationInfo::GetValue(const std::wstring& name) { return GetValueDef(name, Variant::Null(), true, false); }

Variant TOperationInfo::GetEnumValue(const std::wstring& name, const std::vector<Variant>& items) {
  FERRY_ASSERT(!items.empty());
  Variant value = GetValueDef(name, items[0], true, false);
  std::wstring text = value.ToString();
  for (const Variant& item : items) {
    std::wstring candidate = item.ToString();
    // The value is returned as read, not as the matching item. A missing property yields items[0].
    if (text == candidate || (!text.empty() && !candidate.empty() && SameText(text, candidate))) return value;
  }
  std::wstring list;
  for (const Variant& item : items) {
    if (!list.empty()) list += L", ";
    list += item.ToString();
  }
  throw Error(Format(L"Invalid enum value \"%s\" of property \"%s\". Valid items: [%s]", {text, name, list}));
}

std::wstring TOperationInfo::Path(const std::wstring& path, bool checkExists) {
  IimPathServices& services = PathServices();
  std::wstring result = path;
  // A ':' or "\\" anywhere counts as absolute, so "C:\x" and "\\server\share" both stay
  // uncombined.
  bool absolute = path.find(L':') != std::wstring::npos || path.find(L"\\\\") != std::wstring::npos;
#ifndef _WIN32
  // A native builder is also given its own system's absolute paths.
  absolute = absolute || (!path.empty() && path[0] == L'/');
#endif
  if (!absolute) result = services.Combine(GetValue(L"SuiteSource").ToString(), path);
  result = services.ExpandPath(ExpandNetDrive(result));
  if (checkExists) {
    bool found;
    // For a wildcard only the folder before the last backslash must exist: "D:\in\*.dll" checks
    // "D:\in". A wildcard path without a backslash is reported missing.
    if (result.find(L'*') != std::wstring::npos) {
      size_t slash = result.rfind(L'\\');
      found = slash != std::wstring::npos && services.FolderExists(result.substr(0, slash));
    } else {
      found = services.FolderExists(result) || services.FileExists(result);
    }
    if (!found) throw Error(Format(L"Path \"%s\" does not exist.", {result}));
  }
  return result;
}

void TOperationInfo::SetValue(const std::wstring& name, const Variant& value) {
  if (FParent) FParent->SetValue(name, value);
  else TtlVariables::SetValue(name, value);
}

IOperationInfoPtr TOperationInfo::Root() {
  if (FParent) return FParent->Root();
  // shared_from_this needs the record to be owned by a shared_ptr, as Create ensures; otherwise it
  // throws std::bad_weak_ptr.
  return shared_from_this();
}

IOperationInfoPtr TOperationInfo::Find(const std::wstring& name, bool onlyRoot) {
  return DoFind(shared_from_this(), name, true, onlyRoot);
}

std::wstring TOperationInfo::NamePath() {
  // The root adds no name. Root → "Setup" → "Copy" gives "Setup - Copy", and a parent path already
  // ending in " - " is not given a second separator.
  if (!FParent) return L"";
  std::wstring parentPath = FParent->NamePath();
  std::wstring own = FItem ? FItem->Name() : L"";
  if (parentPath.empty()) return own;
  if (HasSuffix(parentPath, L" - ")) return parentPath + own;
  return parentPath + L" - " + own;
}

}  // namespace ferry
