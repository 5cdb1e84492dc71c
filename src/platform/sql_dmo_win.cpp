/*
 * Drives SQL Server's management objects by late-bound automation. Create makes the server object
 * from its ProgID. Invoke looks up a member by name and calls it. Object moves the interface out
 * of a result into a ComPtr. ListSqlServers walks from the server to Application, then to
 * ListAvailableSQLServers, then reads Count and each Item of that list.
 */
#include "platform/sql_dmo.h"

#include <windows.h>
#include <oleauto.h>

#include "foundation/errors.h"
#include "platform/com_win.h"

namespace ferry::platform {

namespace {

// An automation call by member name; the result in `result` (VT_EMPTY when the member returns nothing).
void Invoke(IDispatch* object, const wchar_t* member, WORD kind, VARIANT* args, UINT count, VARIANT& result) {
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  // A name that is not found, or a failing call, raises through CheckHr before `result` is read.
  CheckHr(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
  // Positional arguments only. `args` is in the reverse order of the parameters, which does not
  // matter for the single index used here.
  DISPPARAMS params{args, nullptr, count, 0};
  // `result` is initialized and never cleared here, so it must hold nothing that needs freeing.
  // Callers take it over through Object, or clear it.
  VariantInit(&result);
  CheckHr(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, &result, nullptr, nullptr));
}

// Takes over the interface a result holds.
IDispatch* Object(VARIANT& value) {
  if (value.vt != VT_DISPATCH || !value.pdispVal) throw Error(L"SQL-DMO answered without an object.");
  IDispatch* object = value.pdispVal;
  // Marking the variant empty moves ownership to the caller, so clearing or reusing `result` does
  // not release the interface.
  value.vt = VT_EMPTY;
  return object;
}

bool Create(ComPtr<IDispatch>& server) {
  CLSID clsid;
  // An unregistered ProgID or a failed creation gives false rather than an error, so
  // SqlDmoAvailable can ask.
  if (FAILED(CLSIDFromProgID(L"SQLDMO.SQLServer", &clsid))) return false;
  return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, server.put_void()));
}

}  // namespace

bool SqlDmoAvailable() {
  ComScope com;
  ComPtr<IDispatch> server;
  return Create(server);
}

std::vector<std::wstring> ListSqlServers() {
  ComScope com;
  ComPtr<IDispatch> server;
  if (!Create(server)) throw Error(L"The SQL-DMO object \"SQLDMO.SQLServer\" cannot be created.");
  VARIANT result;
  Invoke(server.get(), L"Application", DISPATCH_PROPERTYGET, nullptr, 0, result);
  ComPtr<IDispatch> application;
  *application.put() = Object(result);
  Invoke(application.get(), L"ListAvailableSQLServers", DISPATCH_METHOD, nullptr, 0, result);
  ComPtr<IDispatch> list;
  *list.put() = Object(result);
  Invoke(list.get(), L"Count", DISPATCH_PROPERTYGET, nullptr, 0, result);
  // Count is converted in place to a 4-byte integer, whatever variant type the object returned.
  CheckHr(VariantChangeType(&result, &result, 0, VT_I4));
  long count = result.lVal;
  std::vector<std::wstring> names;
  // Items are numbered from 1 to count inclusive. A count of 0 or less gives an empty list.
  for (long i = 1; i <= count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    // Both flags are passed, so Item answers whether the object exposes it as a method or as a
    // property.
    Invoke(list.get(), L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &index, 1, result);
    CheckHr(VariantChangeType(&result, &result, 0, VT_BSTR));
    // A null BSTR is read as an empty name.
    names.emplace_back(result.bstrVal ? result.bstrVal : L"");
    // Frees the converted BSTR before the next Invoke reinitializes `result`.
    VariantClear(&result);
  }
  return names;
}

}  // namespace ferry::platform
