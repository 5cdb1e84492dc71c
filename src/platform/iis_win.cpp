/*
 * Wraps the IIS application-host configuration interfaces behind IIISAdmin and IIISElement, and
 * grants the IUSR account read and execute rights over a site's files. OpenIISAdmin creates one
 * writable admin manager per process. Its Section returns a TComElement, through which properties,
 * children and collection items are read or changed, and Commit writes the pending changes. Every
 * interface pointer is held in a shared_ptr whose deleter calls Release. GrantWebAccess walks a
 * folder tree, adding one access entry and stamping one shared time on each path, and reports
 * whether every grant succeeded.
 */
#include <windows.h>
#include <aclapi.h>
#include <oleauto.h>

#include <mutex>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/com_win.h"
#include "platform/folder_list.h"
#include "platform/iis.h"
#include "platform/paths.h"

namespace ferry::platform {

namespace {

// The application-host administration interfaces, declared here in their vtable order because the
// compiler's headers do not carry them. Slots this code never calls keep a placeholder signature.
struct IAppHostElement;
struct IAppHostElementCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddElement(IAppHostElement* element, INT position) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteElement(VARIANT index) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNewElement(BSTR name, IAppHostElement** element) = 0;
};
struct IAppHostProperty : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StringValue(BSTR* value) = 0;
};
struct IAppHostElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Collection(IAppHostElementCollection** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IUnknown** properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ChildElements(IUnknown** children) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Schema(IUnknown** schema) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElementByName(BSTR name, IAppHostElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyByName(BSTR name, IAppHostProperty** property) = 0;
};
struct IAppHostWritableAdminManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAdminSection(BSTR section, BSTR path, IAppHostElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConfigManager(IUnknown** manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommitChanges() = 0;
};

// The class and interface identifiers handed to CoCreateInstance in OpenIISAdmin.
const CLSID c_AdminManagerClass = {0x2B72133B, 0x3F5B, 0x4602, {0x89, 0x52, 0x80, 0x35, 0x46, 0xCE, 0x33, 0x44}};
const IID c_WritableAdminManager = {0xFA7660F6, 0x7B3F, 0x4237, {0xA8, 0xBF, 0xED, 0x0A, 0xD0, 0xDC, 0xBB, 0xD9}};

// Shares one reference of the interface pointer.
template <typename T>
std::shared_ptr<T> Share(T* pointer) {
  // Takes over the single reference the caller already holds, with no AddRef, so the last copy
  // releases it exactly once. A null pointer yields an owner whose deleter does nothing.
  return std::shared_ptr<T>(pointer, [](T* p) {
    if (p) p->Release();
  });
}

// A by-value 32-bit integer index for the collection calls. It owns no memory, so callers pass it
// without VariantClear.
VARIANT IndexVariant(size_t index) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<LONG>(index);
  return v;
}

class TComElement final : public IIISElement {
 public:
  explicit TComElement(std::shared_ptr<IAppHostElement> element) : FElement(std::move(element)) {}

  std::optional<std::wstring> GetProp(const std::wstring& name) override {
    ComPtr<IAppHostProperty> property;
    // A failed lookup and a null property both mean the element has no such attribute, and give
    // nullopt rather than an error.
    if (FAILED(FElement->GetPropertyByName(Bstr(name).get(), property.put())) || !property.get()) return std::nullopt;
    BSTR text = nullptr;
    CheckHr(property->get_StringValue(&text));
    // SysStringLen keeps the whole BSTR. A null BSTR reads as empty, so an existing but empty
    // property returns "" and not nullopt.
    std::wstring value = text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return value;
  }
  void SetProp(const std::wstring& name, const Variant& value) override {
    ComPtr<IAppHostProperty> property;
    // Unlike GetProp, a missing property is an error here: SetProp only changes attributes the
    // element already has.
    if (FAILED(FElement->GetPropertyByName(Bstr(name).get(), property.put())) || !property.get())
      throw Error(L"Unknown property name \"" + name + L"\"");
    VARIANT v;
    VariantInit(&v);
    // The VARIANT type follows the value. True becomes VT_BOOL with VARIANT_TRUE, 80 becomes VT_I4
    // 80 (narrowed to 32 bits), and anything else is sent as its text in a BSTR.
    if (value.Type() == VarType::Bool) {
      v.vt = VT_BOOL;
      v.boolVal = value.ToBool() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (value.IsInteger()) {
      v.vt = VT_I4;
      v.lVal = static_cast<LONG>(value.ToInt64());
    } else {
      std::wstring text = value.ToString();
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    HRESULT hr = property->put_Value(v);
    // Cleared before the result is checked, so the BSTR allocated above is freed even when
    // put_Value fails.
    VariantClear(&v);
    CheckHr(hr);
  }
  std::shared_ptr<IIISElement> Child(const std::wstring& name) override {
    IAppHostElement* child = nullptr;
    CheckHr(FElement->GetElementByName(Bstr(name).get(), &child));
    // The child gets its own wrapper, with its own collection fetched on first use.
    return std::make_shared<TComElement>(Share(child));
  }
  // Count, Item, NewElement, Add and Delete all act on this element's collection, not on its child
  // elements.
  size_t Count() override {
    DWORD count = 0;
    CheckHr(Collection()->get_Count(&count));
    return count;
  }
  std::shared_ptr<IIISElement> Item(size_t index) override {
    IAppHostElement* item = nullptr;
    CheckHr(Collection()->get_Item(IndexVariant(index), &item));
    return std::make_shared<TComElement>(Share(item));
  }
  // The new element is not yet in the collection; a later Add puts it there at a chosen position.
  std::shared_ptr<IIISElement> NewElement(const std::wstring& kind) override {
    IAppHostElement* item = nullptr;
    CheckHr(Collection()->CreateNewElement(Bstr(kind).get(), &item));
    return std::make_shared<TComElement>(Share(item));
  }
  void Add(const std::shared_ptr<IIISElement>& element, int position) override {
    // Only wrappers made here carry an IAppHostElement the collection can take, so any other
    // IIISElement is refused.
    auto* com = dynamic_cast<TComElement*>(element.get());
    if (!com) throw Error(L"An element of another configuration cannot be added here.");
    CheckHr(Collection()->AddElement(com->FElement.get(), position));
  }
  void Delete(size_t index) override { CheckHr(Collection()->DeleteElement(IndexVariant(index))); }

 private:
  // Fetched once and kept in FCollection; later calls reuse the same pointer.
  std::shared_ptr<IAppHostElementCollection> Collection() {
    if (!FCollection) {
      IAppHostElementCollection* collection = nullptr;
      CheckHr(FElement->get_Collection(&collection));
      FCollection = Share(collection);
    }
    return FCollection;
  }

  std::shared_ptr<IAppHostElement> FElement;
  std::shared_ptr<IAppHostElementCollection> FCollection;
};

class TComAdmin final : public IIISAdmin {
 public:
  explicit TComAdmin(std::shared_ptr<IAppHostWritableAdminManager> manager) : FManager(std::move(manager)) {}
  std::shared_ptr<IIISElement> Section(const std::wstring& name) override {
    IAppHostElement* section = nullptr;
    // Every section is opened at the server-wide application-host path, not at the level of one
    // site.
    CheckHr(FManager->GetAdminSection(Bstr(name).get(), Bstr(L"MACHINE/WEBROOT/APPHOST").get(), &section));
    return std::make_shared<TComElement>(Share(section));
  }
  // Changes made through any element of this manager stay pending until this call writes them.
  void Commit() override {
    HRESULT hr = FManager->CommitChanges();
    CheckHr(hr);
  }

 private:
  std::shared_ptr<IAppHostWritableAdminManager> FManager;
};

// Guards the one admin object the process shares; g_Admin stays null until a creation succeeds.
std::mutex g_AdminLock;
std::shared_ptr<IIISAdmin> g_Admin;

// Reads the object's current access list, merges in one grant of `mask` for `user` that subfolders
// and files inherit, and writes the result back. The return is false when any step fails.
bool SetFileAccessRights(const std::wstring& file, const std::wstring& user, DWORD mask) {
  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldAcl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = mask;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.ptstrName = const_cast<wchar_t*>(user.c_str());
  PACL newAcl = nullptr;
  // SetNamedSecurityInfoW runs only when the merged list was built.
  bool done = SetEntriesInAclW(1, &access, oldAcl, &newAcl) == ERROR_SUCCESS &&
              SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, newAcl, nullptr) == ERROR_SUCCESS;
  if (newAcl) LocalFree(newAcl);
  // Freeing the descriptor also frees oldAcl, which points inside it.
  LocalFree(descriptor);
  return done;
}

// The path is in its long-path form already.
void SetTimes(const std::wstring& path, const FILETIME& time) {
  // FILE_FLAG_BACKUP_SEMANTICS lets the same call open folders as well as files.
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that cannot be opened keeps its times, and the caller is not told.
  if (file == INVALID_HANDLE_VALUE) return;
  // Creation, last-access and last-write times all get the same value.
  SetFileTime(file, &time, &time, &time);
  CloseHandle(file);
}

}  // namespace

std::shared_ptr<IIISAdmin> OpenIISAdmin() {
  std::lock_guard guard(g_AdminLock);
  if (!g_Admin) {
    IAppHostWritableAdminManager* manager = nullptr;
    // A failed creation returns null without caching anything, so a later call tries again.
    if (FAILED(CoCreateInstance(c_AdminManagerClass, nullptr, CLSCTX_INPROC_SERVER, c_WritableAdminManager,
                                reinterpret_cast<void**>(&manager))) ||
        !manager)
      return nullptr;
    g_Admin = std::make_shared<TComAdmin>(Share(manager));
  }
  return g_Admin;
}

namespace {

// Every file and folder below `folder`, links left out: the rights go to what the site serves, never
// through a link to somewhere else.
void GrantBelow(const std::wstring& folder, DWORD rights, const FILETIME& now, bool& granted) {
  for (const auto& entry : ListFolderEntries(folder)) {
    const std::wstring path = folder + L"\\" + entry.Name;
    // The grant runs before `granted` is read, so one failure does not stop the rights being set
    // on later entries. `granted` only ever goes from true to false.
    granted = SetFileAccessRights(path, L"IUSR", rights) && granted;
    SetTimes(path, now);
    // Recursion goes only into entries reported as folders, depth first.
    if (entry.IsFolder) GrantBelow(path, rights, now, granted);
  }
}

}  // namespace

bool GrantWebAccess(const std::wstring& APath) {
  FILETIME now;
  // Taken once, so the root and every entry below carry the same time.
  GetSystemTimeAsFileTime(&now);
  const DWORD c_ReadExecute = GENERIC_READ | GENERIC_EXECUTE;
  // The folder itself is granted through the path as given; its entries are granted one by one in
  // GrantBelow.
  bool granted = SetFileAccessRights(APath, L"IUSR", c_ReadExecute);
  // The long-path form is used for the timestamps and the walk. If it ends in a backslash, as
  // "D:\web\" does, it is trimmed before the walk so that children become "D:\web\a" and not
  // "D:\web\\a".
  const std::wstring root = GetSafePath(APath);
  SetTimes(root, now);
  // The site's folder itself may be a link the scenario named on purpose; what lies below it is walked
  // without following links.
  GrantBelow(TrimRight(root, L"\\"), c_ReadExecute, now, granted);
  // True only when the root and every entry below got the grant; timestamp failures do not count.
  return granted;
}

}  // namespace ferry::platform
